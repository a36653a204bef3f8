// SPDX-License-Identifier: MIT
// From names to what connect() takes: literal IPv4 and IPv6 addresses,
// service names and port numbers, and host names looked up by getaddrinfo()
// on a helper thread so that the loop never blocks on the resolver. A name's
// addresses come in the order to try them: the system's (getaddrinfo sorts
// them as RFC 6724 section 6 says), with the two families taking turns as
// RFC 8305 section 4 says.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"

namespace platform {

// A numeric address ready for connect().
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;

    void SetPort(uint16_t port);
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// A literal IPv4 or IPv6 address; false for anything else, a host name included.
bool ParseNumericAddress(const std::string& text, SocketAddress& out);
// The canonical text of a literal address, or empty when host is not one.
std::string LiteralAddress(const std::string& host);
// Service name ("smtp") or decimal port, trimmed, to a port number; -1 when unknown.
int ResolveServicePort(const std::string& service);
// The family of the first address first, then one of the other family, and
// so on while both last; the rest in their order. Each family keeps its own
// order. Duplicates go.
std::vector<std::string> InterleaveFamilies(const std::vector<std::string>& addresses);

// One host name lookup at a time. The result comes back through the loop;
// a lookup that was forgotten or replaced, or whose HostLookup is gone, is
// dropped there. The helper thread holds only the loop's link and its own
// copies: it never touches the HostLookup or its owner.
class HostLookup {
public:
    // Every address found, in the order to try them, at least one; or, with
    // none, error, a socket error number.
    using Done = std::function<void(const std::vector<std::string>& addresses, int error)>;

    HostLookup(EventLoop& loop, Done done);
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Forgets a pending lookup first. Raises std::system_error when no
    // thread can be started; nothing is pending then.
    void Start(const std::string& host);
    bool Pending() const { return pending_; }
    // A pending lookup's result will be dropped; nothing is reported.
    void Forget();

private:
    void Finished(uint64_t generation, const std::vector<std::string>& addresses, int error);

    EventLoop& loop_;
    Done done_;
    bool pending_ = false;
    uint64_t generation_ = 0;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// Diagnostic: lookup results that came back after their lookup was forgotten
// or replaced, or their HostLookup destroyed, and were dropped.
// Process-wide; lets a test wait for a late result instead of sleeping.
uint64_t DroppedLookupResults();

}  // namespace platform
