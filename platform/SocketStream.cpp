// SPDX-License-Identifier: MIT
// recv(2) and send(2) on the descriptor for PlainStream and the TLS session,
// errno mapped to socket error numbers here.
#include "platform/SocketStream.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/SocketErrors.h"

namespace platform {

namespace {

// n is what recv() or send() returned, errno still untouched.
StreamResult Outcome(ssize_t n) {
    if (n > 0) return {StreamResult::kDone, static_cast<size_t>(n), 0};
    if (n == 0) return {StreamResult::kEnd, 0, 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {StreamResult::kWouldBlock, 0, 0};
    return {StreamResult::kFailed, 0, SocketErrorFromErrno(errno)};
}

}  // namespace

StreamResult ReceiveBytes(int fd, void* buffer, size_t count, int flags) {
    ssize_t n;
    do {
        n = ::recv(fd, buffer, count, flags);
    } while (n < 0 && errno == EINTR);
    return Outcome(n);
}

StreamResult SendBytes(int fd, const void* data, size_t count) {
    ssize_t n;
    do {
        n = ::send(fd, data, count, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return {StreamResult::kFailed, 0, socket_error::kConnectionAborted};
    return Outcome(n);
}

StreamResult PlainStream::Peek() {
    char byte;
    return ReceiveBytes(fd_, &byte, 1, MSG_PEEK);
}

StreamResult PlainStream::Read(void* buffer, size_t count) { return ReceiveBytes(fd_, buffer, count); }

StreamResult PlainStream::Write(const void* data, size_t count) { return SendBytes(fd_, data, count); }

void PlainStream::ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

}  // namespace platform
