// PlainStream: recv(2) and send(2) on the descriptor, errno mapped to
// socket error numbers here.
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

StreamResult PlainStream::Peek() {
    char byte;
    ssize_t n;
    do {
        n = ::recv(fd_, &byte, 1, MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    return Outcome(n);
}

StreamResult PlainStream::Read(void* buffer, size_t count) {
    ssize_t n;
    do {
        n = ::recv(fd_, buffer, count, 0);
    } while (n < 0 && errno == EINTR);
    return Outcome(n);
}

StreamResult PlainStream::Write(const void* data, size_t count) {
    ssize_t n;
    do {
        n = ::send(fd_, data, count, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A send that takes nothing of a non-empty buffer: the connection is gone.
    if (n == 0) return {StreamResult::kFailed, 0, socket_error::kConnectionAborted};
    return Outcome(n);
}

void PlainStream::ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

}  // namespace platform
