// SPDX-License-Identifier: MIT
// Postfix's smtp-sink of the test's own on 127.0.0.1: a real server that
// offers PIPELINING, accepts every command and throws the messages away,
// counting them. Its running counters ("sess=N quit=N mesg=N", written at
// each "." it accepts and at each end of a session) tell how many messages
// it took, and when a session has ended on its side.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

class SinkServer {
public:
    // Starts smtp-sink on a free port and waits until it listens; Started()
    // says whether it does.
    SinkServer();
    ~SinkServer();
    SinkServer(const SinkServer&) = delete;
    SinkServer& operator=(const SinkServer&) = delete;

    bool Started() const { return port_ != 0; }
    std::string PortText() const { return std::to_string(port_); }

    struct Counters {
        int Sessions = 0;  // sessions ended
        int Messages = 0;  // messages whose "." was accepted
    };
    Counters Read() const;
    // Waits until the server has seen `sessions` sessions end; false past the limit.
    bool WaitForSessions(int sessions, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace testsupport
