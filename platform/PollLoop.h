// SPDX-License-Identifier: MIT
// PollLoop: the event loop on poll(2), for tests, benchmarks and headless
// programs. One thread; an eventfd wakes it when another thread posts, and
// it waits no longer than its earliest timer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/EventLoop.h"

namespace platform {

class PollLoop : public EventLoop {
public:
    PollLoop();
    // Timers measured by clock instead of the monotonic clock, so that tests
    // decide when they are due. The wait for a timer still passes in real
    // time: such a loop is driven by RunUntil, whose waits are short.
    explicit PollLoop(std::function<MonotonicTime()> clock);
    ~PollLoop() override;

    void Watch(int fd, unsigned events, IoHandler handler) override;
    void ChangeEvents(int fd, unsigned events) override;
    void Unwatch(int fd) override;
    size_t WatchCount() const override { return watches_.size(); }
    void Run() override;
    void Quit() override { quit_ = true; }
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override;

protected:
    void WakeUp(bool fromOtherThread) override;

private:
    struct WatchEntry {
        int fd;
        unsigned events;
        std::shared_ptr<IoHandler> handler;
    };
    // One turn: due timers, deferred calls, then descriptors. timeoutMs < 0
    // waits without end. A turn whose handlers, calls or hooks made *done
    // hold returns without waiting.
    void Turn(int timeoutMs, const std::function<bool()>* done = nullptr);
    int TimerWait(int timeoutMs) const;
    void PollOnce(int timeoutMs);
    WatchEntry* Find(int fd);

    std::vector<WatchEntry> watches_;
    int wakeFd_ = -1;
    bool quit_ = false;
    unsigned turnsWithoutPoll_ = 0;
};

}  // namespace platform
