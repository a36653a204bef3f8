// The single-thread event loop that every event of the program comes from:
// descriptors watched for reading or writing, deferred calls run in posting
// order from the loop (never inside the posting call), and hooks that run
// just before the loop would wait. This file holds the interface and the
// queue that every backend shares; the backends are PollLoop (PollLoop.h)
// and the Qt window's own loop in app/.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class EventLoop;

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

    EventLoop();
    virtual ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Starts watching fd, or replaces the events and the handler of a
    // descriptor already watched.
    virtual void Watch(int fd, unsigned events, IoHandler handler) = 0;
    // Changes what a watched descriptor waits for and keeps its handler (no
    // allocation: the transport calls it whenever its output backs up or
    // drains); 0 waits for nothing.
    virtual void ChangeEvents(int fd, unsigned events) = 0;
    virtual void Unwatch(int fd) = 0;
    virtual size_t WatchCount() const = 0;

    // The call runs from the loop, after the current call has returned, in
    // posting order. Meant for the loop thread; a call from another thread
    // is routed through Link().
    void Post(std::function<void()> call);
    void Schedule(DeferredCall& call);
    void Cancel(DeferredCall& call);
    size_t PendingCalls() const;

    // For other threads.
    std::shared_ptr<LoopLink> Link() const { return link_; }

    // Run just before the loop waits for descriptors, so that buffered output
    // leaves in large writes instead of one write per small piece.
    int AddPrepareHook(std::function<void()> hook);
    void RemovePrepareHook(int id);

    virtual void Run() = 0;
    virtual void Quit() = 0;
    // Runs the loop until done() holds or the limit has passed; returns done().
    // done() is checked after every turn and at least every 10 ms while the
    // loop waits, so it may also watch state that another thread changes.
    virtual bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;

protected:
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

private:
    friend class LoopLink;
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
};

}  // namespace platform
