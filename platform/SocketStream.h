// SPDX-License-Identifier: MIT
// Where the socket's byte buffers meet the connection. PlainStream reads and
// writes the descriptor itself; TlsSession (TlsSession.h) implements the
// same calls over the descriptor (ciphertext on the wire, plain bytes to and
// from the buffers), so that the socket's batching, its events and the
// client above stay as they are. Would-block is not an error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct StreamResult {
    enum Status : uint8_t {
        kDone,        // bytes moved (Peek: some wait to be read)
        kWouldBlock,  // nothing now; the loop says when to try again
        kEnd,         // the peer closed its sending side
        kFailed,      // the connection failed; error says why
    };
    Status status = kDone;
    size_t bytes = 0;
    int error = 0;  // a socket error number
};

// recv(2) and send(2) on a non-blocking descriptor, again when a signal
// interrupts them, errno mapped to a socket error number. A send that takes
// nothing of a non-empty buffer means the connection is gone.
StreamResult ReceiveBytes(int fd, void* buffer, size_t count, int flags = 0);
StreamResult SendBytes(int fd, const void* data, size_t count);

class SocketStream {
public:
    virtual ~SocketStream() = default;
    // Whether bytes wait to be read, without taking any.
    virtual StreamResult Peek() = 0;
    virtual StreamResult Read(void* buffer, size_t count) = 0;
    virtual StreamResult Write(const void* data, size_t count) = 0;
    // Nothing more will be written: the peer sees the end of the stream
    // once what was written has arrived. Best effort.
    virtual void ShutdownWrite() = 0;

    // A stream that keeps bytes of its own (a TLS session's records) tells
    // the socket here, since the descriptor's readiness no longer shows them.
    // Bytes written earlier that the kernel has not taken yet.
    virtual size_t HeldBytes() const { return 0; }
    // Hands the kernel what HeldBytes() counts, until it refuses.
    virtual StreamResult SendHeld() { return {}; }
    // Bytes taken from the descriptor that Read has not returned yet.
    virtual bool HoldsUnread() const { return false; }
};

// The connection's bytes as they are, on a non-blocking descriptor that the
// socket owns.
class PlainStream final : public SocketStream {
public:
    explicit PlainStream(int fd) : fd_(fd) {}
    StreamResult Peek() override;
    StreamResult Read(void* buffer, size_t count) override;
    StreamResult Write(const void* data, size_t count) override;
    void ShutdownWrite() override;

private:
    int fd_;
};

}  // namespace platform
