// SPDX-License-Identifier: MIT
// The blocking test client; see BlockingClient.h. SMTP reply framing follows
// RFC 5321 section 4.2 ("250-" continues, "250 " ends).
#include "tests/support/BlockingClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace testsupport {
namespace {

// Returns a connected descriptor with error set to 0, or -1 with the errno in error. The errno is
// copied before close(), which could overwrite it.
int Connect(uint16_t port, int& error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINTR) continue;
        error = errno;
        close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

}  // namespace

BlockingClient::BlockingClient(uint16_t port, std::chrono::milliseconds readLimit) {
    int error = 0;
    fd_ = Connect(port, error);
    if (fd_ < 0) throw std::system_error(error, std::generic_category(), "connect to 127.0.0.1:" + std::to_string(port));
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(readLimit).count();
    // timeval wants whole seconds and the remaining microseconds apart: a limit of 1500 ms becomes
    // 1 and 500000.
    timeval limit{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

BlockingClient::~BlockingClient() { Close(); }

// Setting fd_ to -1 makes a second call harmless, so a test may close early and the destructor
// still runs.
void BlockingClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void BlockingClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the test process. send may take only part of the bytes, hence the
        // loop.
        ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "send");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Adds one chunk to buffer_ and returns true, or returns false at end of stream. An expired read
// limit throws a plain runtime_error, which ReadToEnd does not catch.
bool BlockingClient::Fill() {
    char chunk[65536];
    for (;;) {
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) throw std::runtime_error("no data from the server within the read limit");
        throw std::system_error(errno, std::generic_category(), "recv");
    }
}

std::string BlockingClient::ReadLine() {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
        if (!Fill()) throw std::runtime_error("end of stream before a line ended; got \"" + buffer_ + "\"");
    }
    // Bytes after the line stay in buffer_ for the next read: from "250 ok\r\n354" the caller gets
    // "250 ok" and "354" is kept.
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
}

std::string BlockingClient::ReadReply() {
    std::string reply;
    for (;;) {
        std::string line = ReadLine();
        reply += line + "\r\n";
        // The fourth character decides: "250-SIZE" goes on, "250 OK" ends the reply, and so does a
        // bare "250", which has no fourth character.
        if (line.size() < 4 || line[3] != '-') return reply;
    }
}

std::string BlockingClient::ReadExactly(size_t n) {
    while (buffer_.size() < n) {
        if (!Fill()) throw std::runtime_error("end of stream after " + std::to_string(buffer_.size()) + " bytes");
    }
    std::string bytes = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return bytes;
}

std::string BlockingClient::ReadPending() {
    char chunk[65536];
    ssize_t n;
    while ((n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) buffer_.append(chunk, static_cast<size_t>(n));
    // Hands out earlier leftovers together with the new bytes and leaves buffer_ empty. End of
    // stream and errors just stop the loop above and are not reported.
    return std::exchange(buffer_, {});
}

// Only socket errors become a return value; a server that stays silent past the read limit still
// throws to the caller.
int BlockingClient::ReadToEnd(std::string* rest) {
    int error = 0;
    try {
        while (Fill()) {
        }
    } catch (const std::system_error& e) {
        error = e.code().value();
    }
    if (rest) *rest = std::exchange(buffer_, {});
    return error;
}

int ConnectError(uint16_t port) {
    int error = 0;
    int fd = Connect(port, error);
    if (fd >= 0) close(fd);
    return error;
}

}  // namespace testsupport
