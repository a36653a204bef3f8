// SPDX-License-Identifier: MIT
// ConnectRace: one TCP connection to a host that has several addresses,
// made as RFC 8305 ("Happy Eyeballs") section 5 says: the addresses are
// tried in their order, the next one as soon as the attempt before it fails
// or once it has gone unanswered for the attempt delay (the earlier attempts
// go on meanwhile), and the first connection made wins; every other attempt
// is closed. With one address it is a plain non-blocking connect. The
// socket's Connect runs one; TAsyncSocket.h says what its caller sees.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Resolver.h"

namespace platform {

class ConnectRace {
public:
    // A line for a trace, only when there are several addresses: the first
    // attempt, each failure and why the next attempt starts, the winner.
    using Progress = std::function<void(const std::string& text)>;
    // The end of the race, from the loop: fd, the connection made to the
    // address at index, handed over unwatched; or fd -1 and error, the most
    // telling failure of all the attempts, none of which is left open.
    using Outcome = std::function<void(int fd, size_t index, int error)>;

    ConnectRace(EventLoop& loop, Progress progress, Outcome outcome);
    // Closes every attempt; nothing is reported.
    ~ConnectRace();
    ConnectRace(const ConnectRace&) = delete;
    ConnectRace& operator=(const ConnectRace&) = delete;

    // Starts the first address whose attempt can start and returns 0; the
    // outcome follows from the loop, never inside this call. When no
    // address's attempt can start, returns the most telling error
    // (FailureText says more) and nothing is left open. names[i] is how
    // address i is shown. Progress may be reported inside the call; a
    // handler that stops or restarts the race ends the call with 0.
    int Start(std::vector<SocketAddress> addresses, std::vector<std::string> names, uint16_t port,
              std::chrono::milliseconds delay);
    // Closes every attempt under way; no outcome follows.
    void Stop();
    bool Running() const { return running_; }
    // "Connection refused (error #10061)", or with "cannot create socket: "
    // before it: the most telling failure so far.
    const std::string& FailureText() const { return failure_; }

private:
    struct Attempt {
        size_t index;  // into addresses_
        int fd;
        int early;  // the outcome connect() gave at once, reported from the loop; else 0
    };
    struct EarlyOutcome final : DeferredCall {
        explicit EarlyOutcome(ConnectRace* owner) : race(owner) {}
        void RunDeferred() override { race->ReportEarlyOutcome(); }
        ConnectRace* race;
    };

    // False when a handler stopped, restarted or destroyed the race.
    bool Report(const std::string& text);
    // Tells why (for the first attempt, nothing), then starts the next
    // addresses until one is under way; tells the last failure alone when
    // none is left. False as Report.
    bool StartNext(std::string why, const char* also = "");
    // 0 when the attempt is under way, else why it could not start.
    int Launch(size_t index);
    void Ready(int fd);
    void Won(size_t attempt);
    void Failed(size_t attempt, int error);
    void DelayPassed();
    void ReportEarlyOutcome();
    void Note(int error, std::string description);
    void Close(const Attempt& attempt);

    EventLoop& loop_;
    Progress progress_;
    Outcome outcome_;
    std::vector<SocketAddress> addresses_;
    std::vector<std::string> names_;
    uint16_t port_ = 0;
    std::chrono::milliseconds delay_{0};
    std::vector<Attempt> attempts_;  // under way
    size_t next_ = 0;                // the next address to try; all before it have been
    bool running_ = false;
    uint64_t run_ = 0;  // changes with every Start and Stop
    int error_ = 0;     // the most telling failure so far
    std::string failure_;
    Timer delayTimer_;
    EarlyOutcome early_{this};
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);  // expires with the race
};

}  // namespace platform
