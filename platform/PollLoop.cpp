// SPDX-License-Identifier: MIT
// The poll(2) backend: a turn runs the due timers and the deferred calls,
// then the prepare hooks when nothing is left to run, then one poll over the
// watched descriptors and the eventfd that other threads write to wake it,
// for no longer than the earliest timer is away.
#include "platform/PollLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace platform {

namespace {
// With calls pending, poll (timeout 0) only every this many turns.
constexpr unsigned kPollEvery = 512;
// RunUntil waits at most this long before it looks at done() again.
constexpr int kRunUntilSliceMs = 10;
}

PollLoop::PollLoop() : PollLoop(std::function<MonotonicTime()>{}) {}

PollLoop::PollLoop(std::function<MonotonicTime()> clock) : EventLoop(std::move(clock)) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

PollLoop::~PollLoop() {
    DetachLink();
    ::close(wakeFd_);
}

PollLoop::WatchEntry* PollLoop::Find(int fd) {
    for (auto& w : watches_)
        if (w.fd == fd) return &w;
    return nullptr;
}

void PollLoop::Watch(int fd, unsigned events, IoHandler handler) {
    if (!handler) throw std::invalid_argument("PollLoop::Watch: no handler");
    WatchEntry* w = Find(fd);
    auto h = std::make_shared<IoHandler>(std::move(handler));
    if (w) {
        w->events = events;
        w->handler = std::move(h);
    } else {
        watches_.push_back(WatchEntry{fd, events, std::move(h)});
    }
}

void PollLoop::ChangeEvents(int fd, unsigned events) {
    WatchEntry* w = Find(fd);
    if (!w) throw std::invalid_argument("PollLoop::ChangeEvents: descriptor not watched");
    w->events = events;
}

void PollLoop::Unwatch(int fd) {
    watches_.erase(std::remove_if(watches_.begin(), watches_.end(), [fd](const WatchEntry& w) { return w.fd == fd; }),
                   watches_.end());
}

void PollLoop::WakeUp(bool fromOtherThread) {
    // The loop thread never sleeps with calls queued; only foreign posts
    // need the eventfd.
    if (!fromOtherThread) return;
    uint64_t one = 1;
    ssize_t r;
    do {
        r = ::write(wakeFd_, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
    // EAGAIN: the counter is saturated, the loop is woken anyway.
}

void PollLoop::Run() {
    quit_ = false;
    while (!quit_) Turn(-1);
}

bool PollLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    quit_ = false;
    if (done()) return true;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return done();
        // Round up so that a sub-millisecond rest does not spin.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        Turn(static_cast<int>(std::min<decltype(ms)>(ms, kRunUntilSliceMs)), &done);
        if (done()) return true;
        if (quit_) return false;
    }
}

void PollLoop::Turn(int timeoutMs, const std::function<bool()>* done) {
    RunDueTimers();
    if (quit_) return;
    bool pending = RunPosted();
    if (quit_) return;
    int timeout = 0;
    if (pending) {
        // A busy chain of deferred calls costs no system call per call, yet
        // descriptors are looked at every kPollEvery turns.
        if (++turnsWithoutPoll_ < kPollEvery) return;
    } else {
        RunPrepareHooks();
        if (quit_) return;
        if (!HasPosted()) {
            // RunUntil returns as soon as done() holds: no wait once it does.
            if (done && (*done)()) return;
            timeout = TimerWait(timeoutMs);
        }
    }
    turnsWithoutPoll_ = 0;
    PollOnce(timeout);
}

// timeoutMs, shortened to when the earliest timer is due.
int PollLoop::TimerWait(int timeoutMs) const {
    std::optional<MonotonicTime> due = NextTimerDue();
    if (!due) return timeoutMs;
    int wait = MillisecondsUntil(*due);
    return timeoutMs < 0 ? wait : std::min(wait, timeoutMs);
}

void PollLoop::PollOnce(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<IoHandler>> handlers;
    fds.reserve(watches_.size() + 1);
    handlers.reserve(watches_.size() + 1);
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    handlers.push_back(nullptr);
    for (const auto& w : watches_) {
        // A descriptor waiting for nothing stays out: poll would still report
        // its hang-up and the loop would spin.
        if (w.events == 0) continue;
        short ev = 0;
        if (w.events & kRead) ev |= POLLIN;
        if (w.events & kWrite) ev |= POLLOUT;
        fds.push_back(pollfd{w.fd, ev, 0});
        handlers.push_back(w.handler);
    }
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return;  // timeout, or EINTR: the next turn tries again

    if (fds[0].revents) {
        uint64_t count;
        while (::read(wakeFd_, &count, sizeof count) > 0) {
        }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
        short re = fds[i].revents;
        if (!re) continue;
        unsigned ready = 0;
        if (re & POLLIN) ready |= kRead;
        if (re & POLLOUT) ready |= kWrite;
        if (re & (POLLHUP | POLLERR | POLLNVAL)) ready |= kRead | kWrite;
        // An earlier handler of this pass may have unwatched or replaced this
        // watch: only the handler that was polled is called, and only for
        // what it still waits for.
        WatchEntry* w = Find(fds[i].fd);
        if (!w || w->handler != handlers[i]) continue;
        ready &= w->events;
        if (!ready) continue;
        auto h = handlers[i];
        (*h)(ready);
    }
}

}  // namespace platform
