// SPDX-License-Identifier: MIT
// The loopback listener and peer of the platform tests.
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform_test {

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait without limit". Fractions are cut
// off, so 0.9 ms left gives 0 and poll only checks the current state.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// True means poll reported something, which can be an error or hangup as well as the requested
// event, so callers learn the outcome from their next socket call.
bool WaitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}
}  // namespace

Peer::~Peer() { Close(); }

Peer& Peer::operator=(Peer&& other) noexcept {
    // Without this check, self-assignment would close the descriptor and lose the connection.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// One deadline covers the whole transfer: with a 5 s limit, 3 s spent waiting leaves 2 s for later
// waits. On false, part of the data may already have been sent.
bool Peer::Send(const std::string& data, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    size_t done = 0;
    while (done < data.size()) {
        // MSG_DONTWAIT leaves the waiting to WaitFor, which keeps the limit; MSG_NOSIGNAL makes a
        // closed connection return an error instead of raising SIGPIPE.
        ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd_, POLLOUT, MsLeft(deadline))) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::string Peer::ReadAvailable() {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // End of stream, an error and "nothing more yet" all end here, and the caller can't tell
        // them apart.
        return out;
    }
}

// The deadline matters only once the socket has run dry. Text received before a timeout or reset
// is still returned.
std::string Peer::ReadUntilEof(bool& eof, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    std::string out;
    char buf[65536];
    eof = false;
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            eof = true;
            return out;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            eof = true;  // reset counts as the end too
            return out;
        }
        if (!WaitFor(fd_, POLLIN, MsLeft(deadline))) return out;
    }
}

bool Peer::WaitReadable(std::chrono::milliseconds limit) {
    return WaitFor(fd_, POLLIN, static_cast<int>(limit.count()));
}

void Peer::SetReceiveBuffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

void Peer::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void Peer::Reset() {
    if (fd_ < 0) return;
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    // The linger option must be set before this, since close acts on it and drops unsent data.
    Close();
}

// The port stays zero in the address, so bind picks a free one. If setup fails, Valid() is false
// and the port stays 0.
Listener::Listener(bool ipv6) {
    int family = ipv6 ? AF_INET6 : AF_INET;
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd_, 16) != 0) {
        Close();
        return;
    }
    // getsockname reads this as the buffer size, then overwrites it.
    len = sizeof ss;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

Listener::~Listener() { Close(); }

void Listener::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Timeout, a closed listener and a failed accept4 (-1) all give a Peer whose Valid() is false.
Peer Listener::Accept(std::chrono::milliseconds limit) {
    if (fd_ < 0 || !WaitFor(fd_, POLLIN, static_cast<int>(limit.count()))) return Peer();
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return Peer(fd);
}

int ClosedPort() {
    Listener l;
    int port = l.Port();
    // Close clears only the descriptor.
    l.Close();
    return port;
}

}  // namespace platform_test
