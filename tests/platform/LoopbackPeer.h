// SPDX-License-Identifier: MIT
// A tiny listening socket on the loopback interface and the accepted peer,
// driven by plain blocking-with-timeout calls from the test thread (or watched
// by the loop under test), so the transport meets a real TCP stack.
#pragma once

#include <chrono>
#include <string>

namespace platform_test {

class Peer {
public:
    Peer() = default;
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer();
    Peer(Peer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Peer& operator=(Peer&& other) noexcept;

    int Fd() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Writes everything, waiting for room up to the timeout.
    bool Send(const std::string& data, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // What is there now, without waiting.
    std::string ReadAvailable();
    // Reads until the peer closes (or the limit); sets eof when it did.
    std::string ReadUntilEof(bool& eof, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until the descriptor is readable (data, end, or error).
    bool WaitReadable(std::chrono::milliseconds limit);
    void SetReceiveBuffer(int bytes);
    void Close();
    // Close with SO_LINGER {1,0}: the other side gets a reset.
    void Reset();

private:
    int fd_ = -1;
};

class Listener {
public:
    explicit Listener(bool ipv6 = false);
    ~Listener();
    bool Valid() const { return fd_ >= 0; }
    int Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    // Accepts one connection waiting in the backlog, waiting up to the limit.
    Peer Accept(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void Close();

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port on which nothing listens (bound, then closed).
int ClosedPort();

}  // namespace platform_test
