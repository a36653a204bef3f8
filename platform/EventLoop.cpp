// The event loop: the queue of deferred calls shared by every backend, the
// cross-thread link, prepare hooks, and the poll(2) backend with an eventfd
// for wake-ups from other threads.
#include "platform/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace platform {

bool LoopLink::Post(std::function<void()> call) {
    // Held while the call is handed over, so the loop cannot be destroyed
    // between the check and WakeUp(true).
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loop_) return false;
    loop_->PostForeign(std::move(call));
    return true;
}

// ---------------------------------------------------------------- EventLoop

EventLoop::EventLoop() : link_(std::make_shared<LoopLink>()), owner_(std::this_thread::get_id()) {
    link_->loop_ = this;
}

EventLoop::~EventLoop() {
    DetachLink();
    // DeferredCall objects may outlive the loop; they must not believe
    // themselves queued.
    for (auto& e : queue_)
        if (e.deferred) e.deferred->pending_ = false;
}

void EventLoop::DetachLink() {
    std::lock_guard<std::mutex> lock(link_->mutex_);
    link_->loop_ = nullptr;
}

void EventLoop::CheckThread() const {
    assert(std::this_thread::get_id() == owner_ && "EventLoop used from a foreign thread");
}

void EventLoop::Post(std::function<void()> call) {
    if (std::this_thread::get_id() != owner_) {
        PostForeign(std::move(call));
        return;
    }
    Enqueue(Entry{nullptr, std::move(call)});
}

void EventLoop::Schedule(DeferredCall& call) {
    CheckThread();
    if (call.pending_) return;
    call.pending_ = true;
    Enqueue(Entry{&call, {}});
}

void EventLoop::Cancel(DeferredCall& call) {
    CheckThread();
    if (!call.pending_) return;
    call.pending_ = false;
    auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.deferred == &call; });
    if (it != queue_.end()) {
        queue_.erase(it);
        return;
    }
    // Not in the queue: it waits in a batch being run; leave a tombstone.
    for (auto b = batches_.rbegin(); b != batches_.rend(); ++b) {
        auto& entries = (*b)->entries;
        for (size_t i = (*b)->next; i < entries.size(); ++i) {
            if (entries[i].deferred == &call) {
                entries[i].deferred = nullptr;
                return;
            }
        }
    }
}

size_t EventLoop::PendingCalls() const {
    size_t n = queue_.size();
    for (const Batch* b : batches_)
        for (size_t i = b->next; i < b->entries.size(); ++i)
            if (b->entries[i].deferred || b->entries[i].call) ++n;
    std::lock_guard<std::mutex> lock(foreignMutex_);
    return n + foreign_.size();
}

void EventLoop::Enqueue(Entry entry) {
    bool wasEmpty = queue_.empty();
    queue_.push_back(std::move(entry));
    if (wasEmpty) WakeUp(false);
}

void EventLoop::PostForeign(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> lock(foreignMutex_);
        foreign_.push_back(std::move(call));
        foreignPending_.store(true, std::memory_order_release);
    }
    WakeUp(true);
}

void EventLoop::TakeForeign() {
    if (!foreignPending_.load(std::memory_order_acquire)) return;
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(foreignMutex_);
        calls.swap(foreign_);
        foreignPending_.store(false, std::memory_order_relaxed);
    }
    for (auto& c : calls) Enqueue(Entry{nullptr, std::move(c)});
}

bool EventLoop::RunPosted() {
    CheckThread();
    TakeForeign();
    if (queue_.empty()) return false;

    Batch batch;
    batch.entries = std::exchange(queue_, std::move(spare_));
    spare_ = {};
    queue_.clear();
    batches_.push_back(&batch);
    try {
        for (; batch.next < batch.entries.size();) {
            Entry& e = batch.entries[batch.next++];
            if (e.deferred) {
                DeferredCall* d = std::exchange(e.deferred, nullptr);
                d->pending_ = false;
                d->RunDeferred();
            } else if (e.call) {
                auto call = std::move(e.call);
                e.call = nullptr;
                call();
            }
        }
    } catch (...) {
        batches_.pop_back();
        // The calls after the one that threw keep their place, ahead of
        // anything posted meanwhile.
        std::vector<Entry> rest;
        for (size_t i = batch.next; i < batch.entries.size(); ++i) {
            Entry& e = batch.entries[i];
            if (e.deferred || e.call) rest.push_back(std::move(e));
        }
        if (!rest.empty()) {
            bool wasEmpty = queue_.empty();
            queue_.insert(queue_.begin(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
            if (wasEmpty) WakeUp(false);
        }
        throw;
    }
    batches_.pop_back();
    batch.entries.clear();
    if (batch.entries.capacity() > spare_.capacity()) spare_ = std::move(batch.entries);
    return !queue_.empty();
}

int EventLoop::AddPrepareHook(std::function<void()> hook) {
    CheckThread();
    int id = nextHookId_++;
    hooks_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(hook)));
    return id;
}

void EventLoop::RemovePrepareHook(int id) {
    CheckThread();
    hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [id](const auto& h) { return h.first == id; }),
                 hooks_.end());
}

void EventLoop::RunPrepareHooks() {
    // hooks_ stays sorted by id; a hook may add or remove hooks, so look the
    // next one up again after each call.
    int lastId = 0;
    for (;;) {
        auto it = std::upper_bound(hooks_.begin(), hooks_.end(), lastId,
                                   [](int id, const auto& h) { return id < h.first; });
        if (it == hooks_.end()) break;
        lastId = it->first;
        auto hook = it->second;
        (*hook)();
    }
}

// ----------------------------------------------------------------- PollLoop

namespace {
// With calls pending, poll (timeout 0) only every this many turns.
constexpr unsigned kPollEvery = 32;
// RunUntil waits at most this long before it looks at done() again.
constexpr int kRunUntilSliceMs = 10;
}

PollLoop::PollLoop() {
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
    WatchEntry* w = Find(fd);
    if (!handler) {
        if (!w) throw std::invalid_argument("PollLoop::Watch: no handler for a descriptor not watched");
        w->events = events;
        return;
    }
    auto h = std::make_shared<IoHandler>(std::move(handler));
    if (w) {
        w->events = events;
        w->handler = std::move(h);
    } else {
        watches_.push_back(WatchEntry{fd, events, std::move(h)});
    }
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
            timeout = timeoutMs;
        }
    }
    turnsWithoutPoll_ = 0;
    PollOnce(timeout);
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
