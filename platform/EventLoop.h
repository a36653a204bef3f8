// SPDX-License-Identifier: MIT
// The single-thread event loop that every event of the program comes from:
// descriptors watched for reading or writing, deferred calls run in posting
// order from the loop (never inside the posting call), one-shot timers, and
// hooks that run just before the loop would wait. This file holds the
// interface, and the call queue and timer heap that every backend shares;
// the backends are PollLoop (PollLoop.h) and QtEventLoop (qt/QtEventLoop.h).
// A backend for another loop (GLib, libuv, asio) implements the pure
// virtual functions below and calls RunPosted, RunDueTimers and
// RunPrepareHooks from its loop; docs/component.md shows how.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class EventLoop;

// Timers are measured by the monotonic clock: a change of the wall clock
// neither fires nor delays them.
using MonotonicTime = std::chrono::steady_clock::time_point;

// A call that an object schedules again and again without allocating: the
// transport's "data sent" report, for example. Pending at most once.
class DeferredCall {
public:
    virtual ~DeferredCall() = default;
    virtual void RunDeferred() = 0;

private:
    friend class EventLoop;
    bool pending_ = false;
};

// A one-shot timer, held by the object whose handler it calls: a timeout that
// the owner arms, re-arms or stops as its work goes on. The handler runs
// from the loop, once per arming, never inside Start. Destroying the timer
// stops it. Arming and stopping allocate nothing once the loop's heap has
// room for the timers in use, so a timer can be re-armed for every line.
// Loop thread only; the loop must outlive a timer unless the timer is
// unarmed and stays so.
class Timer {
public:
    Timer(EventLoop& loop, std::function<void()> onExpired);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Arms the timer to expire once delay from now (a negative delay counts
    // as none), replacing an earlier arming that has not expired. Timers
    // expire in the order of their due times; timers due at the same time,
    // in the order they were armed. One armed by a timer handler, with no
    // delay even, waits for the loop's next turn.
    void Start(std::chrono::milliseconds delay);
    void Stop();
    bool IsArmed() const { return slot_ != kUnarmed; }

private:
    friend class EventLoop;
    static constexpr size_t kUnarmed = static_cast<size_t>(-1);
    EventLoop* loop_;
    std::function<void()> onExpired_;
    MonotonicTime due_{};
    uint64_t armedAs_ = 0;  // arming order: breaks ties between equal due times
    size_t slot_ = kUnarmed;  // place in the loop's heap
};

// Lets another thread post to a loop that may already be gone.
class LoopLink {
public:
    // Returns false when the loop no longer exists; the call is then dropped.
    bool Post(std::function<void()> call);

private:
    friend class EventLoop;
    std::mutex mutex_;
    EventLoop* loop_ = nullptr;
};

class EventLoop {
public:
    enum : unsigned { kRead = 1, kWrite = 2 };
    // Told which of kRead and kWrite are ready; a hang-up or error on the
    // descriptor reports both, so the owner finds out by reading or writing.
    using IoHandler = std::function<void(unsigned ready)>;

    virtual ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Starts watching fd, or replaces the events and the handler of a
    // descriptor already watched. The handler runs from the loop, never
    // inside this call; events may be 0 (watched, waiting for nothing yet).
    virtual void Watch(int fd, unsigned events, IoHandler handler) = 0;
    // Changes what a watched descriptor waits for and keeps its handler (no
    // allocation: the transport calls it whenever its output backs up or
    // drains); 0 waits for nothing.
    virtual void ChangeEvents(int fd, unsigned events) = 0;
    // Stops watching fd: its handler is not called after this returns, not
    // even for readiness the backend has already collected in this turn.
    virtual void Unwatch(int fd) = 0;
    // Descriptors watched now; 0 once every owner has let go.
    virtual size_t WatchCount() const = 0;

    // The call runs from the loop, after the current call has returned, in
    // posting order. Meant for the loop thread; a call from another thread
    // is routed through Link().
    void Post(std::function<void()> call);
    // Like Post for an object's DeferredCall: queued at most once, without
    // allocating; Cancel takes it out of the queue again.
    void Schedule(DeferredCall& call);
    void Cancel(DeferredCall& call);
    // Calls posted or scheduled and not yet run.
    size_t PendingCalls() const;

    // For other threads.
    std::shared_ptr<LoopLink> Link() const { return link_; }

    size_t ArmedTimers() const { return timers_.size(); }

    // Run just before the loop waits for descriptors, so that buffered output
    // leaves in large writes instead of one write per small piece.
    int AddPrepareHook(std::function<void()> hook);
    void RemovePrepareHook(int id);

    // Serves descriptors, timers and posted calls until Quit().
    virtual void Run() = 0;
    // Makes the innermost Run() (or RunUntil) return once the current
    // handler has returned.
    virtual void Quit() = 0;
    // Runs the loop until done() holds or the limit has passed; returns done().
    // done() is checked after every turn and at least every 10 ms while the
    // loop waits, so it may also watch state that another thread changes.
    virtual bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;

protected:
    // clock replaces the monotonic clock for timers (tests); empty, it is
    // std::chrono::steady_clock.
    explicit EventLoop(std::function<MonotonicTime()> clock = {});

    // Runs the calls pending at entry; calls posted meanwhile wait for the
    // next turn. Returns true when calls are pending afterwards. A call that
    // throws ends the batch: the exception leaves RunPosted and the calls
    // after it stay queued, in order, ahead of newer ones.
    bool RunPosted();
    void RunPrepareHooks();
    bool HasPosted() const { return !queue_.empty(); }
    // The queue went from empty to non-empty (loop thread) or a foreign call
    // arrived (any thread): make the backend run RunPosted() soon.
    // WakeUp(true) is called from other threads until the link is cut, so a
    // backend must cut it first thing in its destructor, while its WakeUp
    // still works. Idempotent; the base destructor calls it too.
    virtual void WakeUp(bool fromOtherThread) = 0;
    void DetachLink();

    // Calls the handlers of the timers due now, earliest first; timers armed
    // meanwhile wait for the next call. A handler that throws ends the run:
    // the exception leaves RunDueTimers and the other timers stay armed.
    void RunDueTimers();
    std::optional<MonotonicTime> NextTimerDue() const;
    MonotonicTime TimerNow() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
    // How long a backend waits for a timer due at `at`: whole milliseconds,
    // rounded up (waking before it is due would only spin), 0 when it is due.
    int MillisecondsUntil(MonotonicTime at) const;
    // Start just made its timer the earliest one: a backend that waits for
    // timers with a timer of its own must now wake by NextTimerDue(). Not
    // called when the earliest timer stops or moves later, so such a backend
    // may wake early, find nothing due and wait again.
    virtual void WakeForTimers() {}

private:
    friend class LoopLink;
    friend class Timer;
    struct Entry {
        DeferredCall* deferred = nullptr;  // null with an empty call: cancelled
        std::function<void()> call;
    };
    // A batch being run by RunPosted (nested loops give several).
    struct Batch {
        std::vector<Entry> entries;
        size_t next = 0;
    };
    void PostForeign(std::function<void()> call);
    void TakeForeign();
    void Enqueue(Entry entry);
    void CheckThread() const;
    void ArmTimer(Timer& timer, std::chrono::milliseconds delay);
    void DisarmTimer(Timer& timer);
    void PlaceTimer(size_t slot, Timer* timer);
    void SiftTimer(size_t slot);
    static bool ExpiresBefore(const Timer& a, const Timer& b);

    std::vector<Entry> queue_;
    std::vector<Entry> spare_;  // keeps its capacity: no allocation per turn
    std::vector<Batch*> batches_;
    mutable std::mutex foreignMutex_;
    std::atomic<bool> foreignPending_{false};
    std::vector<std::function<void()>> foreign_;
    std::vector<std::pair<int, std::shared_ptr<std::function<void()>>>> hooks_;
    int nextHookId_ = 1;
    std::shared_ptr<LoopLink> link_;
    std::thread::id owner_;
    std::function<MonotonicTime()> clock_;
    std::vector<Timer*> timers_;  // a binary heap, earliest (due_, armedAs_) first
    uint64_t armings_ = 0;
};

}  // namespace platform
