// SPDX-License-Identifier: MIT
// The three ways a loopback address meets a connection, with plain sockets.
// A backlog of 0 holds one connection that nobody accepts; the kernel then
// drops the SYNs of every later one (it counts them as listen overflows).
#include "tests/support/LoopbackAddresses.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace testsupport {

namespace {

// Tries the text as an IPv4 literal first, then as IPv6. inet_pton resolves no names, so
// "localhost" gives false.
bool Endpoint(const std::string& address, uint16_t port, sockaddr_storage& out, socklen_t& length) {
    out = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        return true;
    }
    return false;
}

// Reads errno, so call it straight after the call that failed.
std::string Failure(const char* what, const std::string& address, uint16_t port) {
    return std::string(what) + " " + address + " port " + std::to_string(port) + ": " + std::strerror(errno);
}

}  // namespace

// Returns a bound socket that does not listen yet and that the caller must close, or -1 with errno
// set. Port 0 lets the kernel choose.
int BindTcp(const std::string& address, uint16_t port) {
    sockaddr_storage endpoint;
    socklen_t length = 0;
    if (!Endpoint(address, port, endpoint, length)) {
        // inet_pton sets no errno for malformed text; without this, Failure would print a stale
        // reason.
        errno = EINVAL;
        return -1;
    }
    const int fd = ::socket(endpoint.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&endpoint), length) != 0) {
        // close may overwrite the errno that bind left for the caller.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

uint16_t LocalPort(int fd) {
    sockaddr_storage endpoint{};
    socklen_t length = sizeof endpoint;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint), &length) != 0) return 0;
    return ntohs(endpoint.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&endpoint)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&endpoint)->sin_port);
}

uint16_t FreePortOn(const std::vector<std::string>& addresses) {
    for (int round = 0; round < 20 && !addresses.empty(); ++round) {
        std::vector<int> bound;
        uint16_t port = 0;
        for (const std::string& address : addresses) {
            const int fd = BindTcp(address, port);
            if (fd < 0) break;
            bound.push_back(fd);
            port = LocalPort(fd);
        }
        for (int fd : bound) ::close(fd);
        if (bound.size() == addresses.size()) return port;
    }
    return 0;
}

size_t OpenDescriptors() {
    size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        ::closedir(dir);
        --n;  // the directory's own
    }
    return n;
}

LoopbackAddress::LoopbackAddress(const std::string& address, uint16_t port, Role role) {
    fd_ = BindTcp(address, port);
    if (fd_ < 0) {
        problem_ = Failure("cannot bind", address, port);
        return;
    }
    // Bound without listening, the socket keeps the port taken while connections to it are
    // refused.
    if (role == Refuses) return;
    if (::listen(fd_, role == Silent ? 0 : 16) != 0) {
        problem_ = Failure("cannot listen on", address, port);
        return;
    }
    if (role == Answers) return;
    sockaddr_storage endpoint;
    socklen_t length = 0;
    // Asks the socket for its port, since the port argument may be 0.
    Endpoint(address, LocalPort(fd_), endpoint, length);
    // The kernel completes this connect without an accept, so it takes the one place in the
    // backlog. It must stay open as long as the listener.
    filler_ = ::socket(endpoint.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&endpoint), length) != 0)
        problem_ = Failure("cannot fill the backlog of", address, port);
}

// The source is left with -1 in both descriptors, so its destructor closes nothing.
LoopbackAddress::LoopbackAddress(LoopbackAddress&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), filler_(std::exchange(other.filler_, -1)),
      problem_(std::move(other.problem_)) {}

LoopbackAddress::~LoopbackAddress() {
    for (int fd : {filler_, fd_})
        if (fd >= 0) ::close(fd);
}

// Returns at once and accepts nothing, so a waiting connection stays queued. In the Silent role
// the filler itself counts as waiting. POLLIN is tested because poll also reports errors and
// hangups unasked.
bool LoopbackAddress::ConnectionWaiting() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace testsupport
