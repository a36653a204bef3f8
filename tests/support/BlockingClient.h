// SPDX-License-Identifier: MIT
// A plain blocking TCP client on 127.0.0.1 for tests that play the client
// side by hand: against the fake server's own tests and in the Postfix smoke
// test. Every read is bounded by a receive timeout so that a broken server
// fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

class BlockingClient {
public:
    // Throws std::system_error when the connection is refused.
    explicit BlockingClient(uint16_t port, std::chrono::milliseconds readLimit = std::chrono::seconds(20));
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    void Send(std::string_view bytes);
    // One CRLF-terminated line without its CRLF; throws on end of stream.
    std::string ReadLine();
    // A whole SMTP reply, multi-line ones included, each line with its CRLF.
    std::string ReadReply();
    // Exactly n bytes; throws on end of stream.
    std::string ReadExactly(size_t n);
    // Bytes that have arrived and not been read, without waiting for more.
    std::string ReadPending();
    // Reads to the end of the stream; 0 after an orderly close, else the errno
    // (ECONNRESET after a reset).
    int ReadToEnd(std::string* rest = nullptr);
    void Close();

private:
    bool Fill();
    int fd_ = -1;
    std::string buffer_;
};

// The errno of a connection attempt to 127.0.0.1:port; 0 when it succeeds.
int ConnectError(uint16_t port);

}  // namespace testsupport
