// SPDX-License-Identifier: MIT
// A real aiosmtpd server of the test's own on 127.0.0.1 (aiosmtpd_server.py
// under Debian's /usr/bin/python3), with SMTPUTF8 enabled or not; it keeps
// every message and its envelope as the server read them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct AiosmtpdMessage {
    std::string from;
    std::vector<std::string> rcpt;
    std::vector<std::string> options;  // the MAIL FROM parameters, "SMTPUTF8" say
    std::string content;               // the bytes of the message
};

class AiosmtpdServer {
public:
    enum class Utf8 { Enabled, Disabled };
    // Starts the server and waits until it listens; Started() says whether it does.
    explicit AiosmtpdServer(Utf8 utf8);
    ~AiosmtpdServer();
    AiosmtpdServer(const AiosmtpdServer&) = delete;
    AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

    bool Started() const { return port_ != 0; }
    uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    // Messages received so far, in order.
    std::vector<AiosmtpdMessage> Messages() const;
    // False when fewer than n have come once the limit has passed.
    bool WaitForMessages(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace testsupport
