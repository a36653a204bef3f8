// SPDX-License-Identifier: MIT
// One port on several loopback addresses, each meeting a connection the way
// one of a host's addresses may: answering it, refusing it, or never
// answering it. "Never" is a listening socket whose backlog is full: the
// kernel drops every SYN that comes, so connect() stays under way until
// the kernel gives up minutes later, on any machine, with no filter rules.
// And a count of the process's descriptors, to see that none is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A TCP socket bound to a literal IPv4 or IPv6 address and a port (0: a free
// one); -1, errno set, when it cannot be.
int BindTcp(const std::string& address, uint16_t port);
uint16_t LocalPort(int fd);
// A port free on every one of the addresses, or 0.
uint16_t FreePortOn(const std::vector<std::string>& addresses);
// The descriptors this process has open: a connection attempt left
// behind shows as one more.
size_t OpenDescriptors();

class LoopbackAddress {
public:
    enum Role {
        Answers,  // listens: the connection is made, and waits to be accepted
        Refuses,  // bound, not listening: the SYN gets a reset
        Silent,   // listens with its backlog full: the SYN gets nothing
    };
    LoopbackAddress(const std::string& address, uint16_t port, Role role);
    ~LoopbackAddress();
    LoopbackAddress(LoopbackAddress&& other) noexcept;
    LoopbackAddress(const LoopbackAddress&) = delete;
    LoopbackAddress& operator=(const LoopbackAddress&) = delete;
    LoopbackAddress& operator=(LoopbackAddress&&) = delete;

    // Set up as asked; else Problem() says why.
    bool Valid() const { return problem_.empty(); }
    const std::string& Problem() const { return problem_; }
    // Answers: a connection has been made and waits to be accepted.
    bool ConnectionWaiting() const;

private:
    int fd_ = -1;
    int filler_ = -1;  // Silent: the connection that fills the backlog
    std::string problem_;
};

}  // namespace testsupport
