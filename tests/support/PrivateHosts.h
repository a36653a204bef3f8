// SPDX-License-Identifier: MIT
// Host names of a test program's own. The process moves into a mount
// namespace of its own, where private copies of /etc/hosts and /etc/gai.conf
// are bound over the system's: getaddrinfo() then gives a name the
// addresses a test writes, in RFC 6724's order under the precedence the test
// chooses, and no other process on the machine sees them. Programs that the
// test starts inherit them. Optionally the process gets a network of its own
// as well, with nothing but the loopback interface: no port of another
// process is in the way, and every address off the loopback is unreachable
// at once.
//
// Entering needs root and a process of one thread, so a test program
// enters from a static initializer, before main:
//     const bool kPrivateHosts = testsupport::PrivateHosts::Enter(testsupport::PrivateHosts::Network::System);
// and the tests that use it check Problem() first.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class PrivateHosts {
public:
    enum class Network {
        System,        // the machine's network: its servers, the private Postfix
        LoopbackOnly,  // a network namespace of its own, the loopback interface up
    };
    // False, with Problem() saying why, when the names cannot be had; never throws.
    static bool Enter(Network network);
    static const std::string& Problem();

    // /etc/hosts: the system's lines, then "address name" for each address,
    // in this order, after those of the names given before.
    static void Give(const std::string& name, const std::vector<std::string>& addresses);
    // RFC 6724's default precedence puts ::1 before 127.0.0.1; true raises
    // that of IPv4 addresses above every other (RFC 6724 section 10.3).
    static void PreferIpv4(bool prefer);
    // The system's files again.
    static void Reset();
};

}  // namespace testsupport
