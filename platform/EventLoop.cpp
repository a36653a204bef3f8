// SPDX-License-Identifier: MIT
// The part of the event loop that every backend shares: the queue of
// deferred calls, the link that lets other threads post, the prepare hooks,
// and the timers, kept in a binary heap whose entries know their place so
// that stopping or re-arming one costs no search and no allocation.
#include "platform/EventLoop.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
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

EventLoop::EventLoop(std::function<MonotonicTime()> clock)
    : link_(std::make_shared<LoopLink>()), owner_(std::this_thread::get_id()), clock_(std::move(clock)) {
    link_->loop_ = this;
}

EventLoop::~EventLoop() {
    DetachLink();
    // DeferredCall objects and timers may outlive the loop; they must not
    // believe themselves queued or armed.
    for (auto& e : queue_)
        if (e.deferred) e.deferred->pending_ = false;
    for (Timer* t : timers_) t->slot_ = Timer::kUnarmed;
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

// ---------------------------------------------------------------- timers

Timer::Timer(EventLoop& loop, std::function<void()> onExpired) : loop_(&loop), onExpired_(std::move(onExpired)) {
    if (!onExpired_) throw std::invalid_argument("Timer: no handler");
}

Timer::~Timer() { Stop(); }

void Timer::Start(std::chrono::milliseconds delay) { loop_->ArmTimer(*this, delay); }

void Timer::Stop() {
    if (IsArmed()) loop_->DisarmTimer(*this);
}

bool EventLoop::ExpiresBefore(const Timer& a, const Timer& b) {
    return a.due_ != b.due_ ? a.due_ < b.due_ : a.armedAs_ < b.armedAs_;
}

void EventLoop::ArmTimer(Timer& timer, std::chrono::milliseconds delay) {
    CheckThread();
    timer.due_ = TimerNow() + std::max(delay, std::chrono::milliseconds::zero());
    timer.armedAs_ = ++armings_;
    if (!timer.IsArmed()) {
        timers_.push_back(&timer);
        timer.slot_ = timers_.size() - 1;
    }
    SiftTimer(timer.slot_);
    if (timers_.front() == &timer) WakeForTimers();
}

void EventLoop::DisarmTimer(Timer& timer) {
    CheckThread();
    size_t slot = std::exchange(timer.slot_, Timer::kUnarmed);
    Timer* last = timers_.back();
    timers_.pop_back();
    if (last == &timer) return;
    PlaceTimer(slot, last);
    SiftTimer(slot);
}

void EventLoop::PlaceTimer(size_t slot, Timer* timer) {
    timers_[slot] = timer;
    timer->slot_ = slot;
}

// Moves the timer at slot up or down until the heap holds again.
void EventLoop::SiftTimer(size_t slot) {
    Timer* timer = timers_[slot];
    while (slot > 0) {
        size_t parent = (slot - 1) / 2;
        if (!ExpiresBefore(*timer, *timers_[parent])) break;
        PlaceTimer(slot, timers_[parent]);
        slot = parent;
    }
    for (;;) {
        size_t child = 2 * slot + 1;
        if (child >= timers_.size()) break;
        if (child + 1 < timers_.size() && ExpiresBefore(*timers_[child + 1], *timers_[child])) ++child;
        if (!ExpiresBefore(*timers_[child], *timer)) break;
        PlaceTimer(slot, timers_[child]);
        slot = child;
    }
    PlaceTimer(slot, timer);
}

std::optional<MonotonicTime> EventLoop::NextTimerDue() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.front()->due_;
}

int EventLoop::MillisecondsUntil(MonotonicTime at) const {
    auto left = at - TimerNow();
    if (left <= left.zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, std::numeric_limits<int>::max()));
}

void EventLoop::RunDueTimers() {
    CheckThread();
    if (timers_.empty()) return;
    const MonotonicTime now = TimerNow();
    // A timer armed from here on waits for the next run, even with no delay:
    // one that re-arms itself cannot hold the loop. Such a timer is due no
    // earlier than every timer armed before, so the heap's first one tells.
    const uint64_t lastArmed = armings_;
    while (!timers_.empty()) {
        Timer& timer = *timers_.front();
        if (timer.due_ > now || timer.armedAs_ > lastArmed) break;
        DisarmTimer(timer);
        // May stop or re-arm any timer, this one too, or destroy it.
        timer.onExpired_();
    }
}

}  // namespace platform
