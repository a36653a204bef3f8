// PollLoop: the event loop on poll(2), for tests, benchmarks and headless
// programs. One thread; an eventfd wakes it when another thread posts.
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
    // One turn: deferred calls, then descriptors. timeoutMs < 0 waits without
    // end. A turn whose calls or hooks made *done hold returns without waiting.
    void Turn(int timeoutMs, const std::function<bool()>* done = nullptr);
    void PollOnce(int timeoutMs);
    WatchEntry* Find(int fd);

    std::vector<WatchEntry> watches_;
    int wakeFd_ = -1;
    bool quit_ = false;
    unsigned turnsWithoutPoll_ = 0;
};

}  // namespace platform
