// SPDX-License-Identifier: MIT
// The event loop's contract: posting order, turns, deferred handles, timers,
// prepare hooks, descriptor dispatch, the cross-thread link.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/PollLoop.h"

using namespace std::chrono_literals;
using platform::DeferredCall;
using platform::EventLoop;
using platform::MonotonicTime;
using platform::PollLoop;
using platform::Timer;

namespace {

// Runs n turns, one RunUntil each: done() fails only its entry check, so
// each runs exactly one turn, and an idle one returns before it would wait.
void RunTurns(EventLoop& loop, int n) {
    for (int i = 0; i < n; ++i) {
        int calls = 0;
        loop.RunUntil([&] { return calls++ >= 1; }, 20ms);
    }
}

// Checks at teardown that nothing is left behind in the loop.
void ExpectNothingLeft(const EventLoop& loop) {
    EXPECT_EQ(loop.WatchCount(), 0u);
    EXPECT_EQ(loop.PendingCalls(), 0u);
    EXPECT_EQ(loop.ArmedTimers(), 0u);
}

class EventLoopTest : public ::testing::Test {
protected:
    void TearDown() override { ExpectNothingLeft(loop); }
    void Turns(int n) { RunTurns(loop, n); }
    // Runs the loop until no call is pending and it has been through prepare
    // hooks, a look at the descriptors and the hooks again: what was queued
    // or already in the kernel has then been dispatched.
    void Settle() {
        int passes = 0;
        int id = loop.AddPrepareHook([&] {
            if (++passes < 2) loop.Post([] {});  // no wait before the next pass
        });
        EXPECT_TRUE(loop.RunUntil([&] { return passes >= 2 && loop.PendingCalls() == 0; }, 10s));
        loop.RemovePrepareHook(id);
    }
    PollLoop loop;
};

struct Counter final : DeferredCall {
    int runs = 0;
    std::function<void()> then;
    void RunDeferred() override {
        ++runs;
        if (then) then();
    }
};

// Catches a loop that runs a call inside Post, or out of order.
TEST_F(EventLoopTest, PostedCallsRunInOrderNeverInsidePost) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) loop.Post([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(loop.PendingCalls(), 5u);
    Turns(1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Catches a batch that also runs what it posts: a self-reposting chain would
// then starve the descriptors.
TEST_F(EventLoopTest, CallsPostedDuringBatchWaitForNextTurn) {
    std::vector<std::string> seen;
    loop.Post([&] {
        seen.push_back("a");
        loop.Post([&] { seen.push_back("c"); });
    });
    loop.Post([&] { seen.push_back("b"); });
    Turns(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loop.PendingCalls(), 1u);
    Turns(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

// Catches a deferred handle queued twice, or run after Cancel, including a
// cancel from an earlier call of the same batch.
TEST_F(EventLoopTest, DeferredCallIsPendingOnceAndCancellable) {
    Counter c;
    loop.Schedule(c);
    loop.Schedule(c);
    EXPECT_EQ(loop.PendingCalls(), 1u);
    Turns(1);
    EXPECT_EQ(c.runs, 1);

    loop.Schedule(c);
    loop.Cancel(c);
    EXPECT_EQ(loop.PendingCalls(), 0u);
    Turns(1);
    EXPECT_EQ(c.runs, 1);

    Counter victim;
    loop.Post([&] { loop.Cancel(victim); });
    loop.Schedule(victim);
    Turns(1);
    EXPECT_EQ(victim.runs, 0);

    // Rescheduling itself from RunDeferred runs again on the next turn only.
    int limit = 3;
    c.runs = 0;
    c.then = [&] {
        if (c.runs < limit) loop.Schedule(c);
    };
    loop.Schedule(c);
    Turns(1);
    EXPECT_EQ(c.runs, 1);
    Turns(5);
    EXPECT_EQ(c.runs, 3);
}

// Catches a throwing call that loses the calls behind it.
TEST_F(EventLoopTest, ThrowingCallKeepsTheRestQueued) {
    std::vector<int> order;
    loop.Post([&] { order.push_back(1); });
    loop.Post([] { throw std::runtime_error("boom"); });
    loop.Post([&] { order.push_back(3); });
    EXPECT_THROW(Turns(1), std::runtime_error);
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_EQ(loop.PendingCalls(), 1u);
    Turns(1);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

// Catches prepare hooks that run while calls are pending, or a removal during
// the pass that leaves a dangling hook.
TEST_F(EventLoopTest, PrepareHooksRunOnlyBeforeWaiting) {
    int first = 0, second = 0;
    int idSecond = 0;
    int idFirst = loop.AddPrepareHook([&] {
        ++first;
        loop.RemovePrepareHook(idSecond);  // removes the other one mid-pass
    });
    idSecond = loop.AddPrepareHook([&] { ++second; });
    loop.Post([] {});
    loop.Post([&] { loop.Post([] {}); });
    Turns(1);  // calls still pending afterwards: no hooks
    EXPECT_EQ(first, 0);
    Turns(1);  // queue empty: hooks run
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    loop.RemovePrepareHook(idFirst);
}

TEST_F(EventLoopTest, WatchReportsReadableAndHangUpAsBoth) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::vector<unsigned> seen;
    loop.Watch(sv[0], EventLoop::kRead, [&](unsigned ready) {
        seen.push_back(ready);
        char buf[16];
        EXPECT_GE(::read(sv[0], buf, sizeof buf), 0);
    });
    ASSERT_EQ(::write(sv[1], "x", 1), 1);
    EXPECT_TRUE(loop.RunUntil([&] { return !seen.empty(); }, 2s));
    EXPECT_EQ(seen.back(), unsigned(EventLoop::kRead));

    // Hang-up: a handler watching both hears both.
    seen.clear();
    loop.Watch(sv[0], EventLoop::kRead | EventLoop::kWrite, [&](unsigned ready) {
        seen.push_back(ready);
        loop.ChangeEvents(sv[0], 0);  // keeps the handler, waits for nothing
    });
    ::shutdown(sv[0], SHUT_WR);
    ::close(sv[1]);
    EXPECT_TRUE(loop.RunUntil([&] { return !seen.empty(); }, 2s));
    EXPECT_EQ(seen.back(), unsigned(EventLoop::kRead | EventLoop::kWrite));
    // Waiting for nothing: never called again, not even for the hang-up,
    // which is already in the kernel when the loop next looks.
    Settle();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(loop.WatchCount(), 1u);
    loop.Unwatch(sv[0]);
    ::close(sv[0]);
}

// Catches a change of events that silently watches a descriptor nobody
// handles (a stale one after Unwatch, for instance).
TEST_F(EventLoopTest, ChangingEventsOfAnUnwatchedDescriptorIsRefused) {
    EXPECT_THROW(loop.ChangeEvents(12345, EventLoop::kRead), std::invalid_argument);
    EXPECT_THROW(loop.Watch(12345, EventLoop::kRead, {}), std::invalid_argument);
    EXPECT_EQ(loop.WatchCount(), 0u);
}

// Catches dispatch to a handler that an earlier handler of the same pass
// unwatched (its descriptor may already be closed or reused).
TEST_F(EventLoopTest, NoCallToHandlerUnwatchedEarlierInThePass) {
    int a[2], b[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    int calls = 0;
    loop.Watch(a[0], EventLoop::kRead, [&](unsigned) {
        ++calls;
        loop.Unwatch(a[0]);
        loop.Unwatch(b[0]);
    });
    loop.Watch(b[0], EventLoop::kRead, [&](unsigned) {
        ++calls;
        loop.Unwatch(a[0]);
        loop.Unwatch(b[0]);
    });
    ASSERT_EQ(::write(a[1], "x", 1), 1);
    ASSERT_EQ(::write(b[1], "x", 1), 1);
    EXPECT_TRUE(loop.RunUntil([&] { return calls > 0; }, 10s));
    EXPECT_EQ(loop.WatchCount(), 0u);
    Settle();
    EXPECT_EQ(calls, 1);
    for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

// Catches a handler replaced during dispatch being called with the old
// handler's readiness.
TEST_F(EventLoopTest, ReplacedHandlerIsNotCalledInTheSamePass) {
    int a[2], b[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    int oldCalls = 0, newCalls = 0;
    auto replaceOther = [&](int self, int other) {
        ++oldCalls;
        loop.Watch(other, EventLoop::kRead, [&, other](unsigned) {
            ++newCalls;
            char c;
            EXPECT_GE(::read(other, &c, 1), 0);
        });
        char c;
        EXPECT_GE(::read(self, &c, 1), 0);
        loop.Unwatch(self);
    };
    loop.Watch(a[0], EventLoop::kRead, [&](unsigned) { replaceOther(a[0], b[0]); });
    loop.Watch(b[0], EventLoop::kRead, [&](unsigned) { replaceOther(b[0], a[0]); });
    ASSERT_EQ(::write(a[1], "x", 1), 1);
    ASSERT_EQ(::write(b[1], "x", 1), 1);
    loop.RunUntil([&] { return oldCalls + newCalls >= 2; }, 2s);
    EXPECT_EQ(oldCalls, 1);
    EXPECT_EQ(newCalls, 1);  // the replacement runs, but on a later pass
    loop.Unwatch(a[0]);
    loop.Unwatch(b[0]);
    for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

// Catches a loop that polls only when idle: a busy chain must not starve
// descriptors.
TEST_F(EventLoopTest, BusyChainStillServesDescriptors) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    bool readable = false;
    loop.Watch(sv[0], EventLoop::kRead, [&](unsigned) {
        readable = true;
        loop.Unwatch(sv[0]);
    });
    ASSERT_EQ(::write(sv[1], "x", 1), 1);
    int links = 0;
    std::function<void()> chain = [&] {
        ++links;
        if (!readable) loop.Post(chain);
    };
    loop.Post(chain);
    EXPECT_TRUE(loop.RunUntil([&] { return readable; }, 2s));
    // The loop polls every 512 turns of a busy chain: a poll per line of a
    // message would cost more than the line.
    EXPECT_LE(links, 520);
    Turns(2);
    ::close(sv[0]);
    ::close(sv[1]);
}

// Lets another thread wait until the loop is about to block: set by a
// prepare hook, which runs just before the loop waits.
struct AboutToBlock {
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false;
    void Signal() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            reached = true;
        }
        cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return reached; });
    }
};

// Runs the loop until another thread sets a flag once the loop is about to
// wait; returns what RunUntil returned.
bool RunUntilAnotherThreadSetsAFlag(EventLoop& loop) {
    std::atomic<bool> flag{false};
    AboutToBlock blocking;
    int hook = loop.AddPrepareHook([&] { blocking.Signal(); });
    std::thread t([&] {
        blocking.Wait();
        flag = true;
    });
    bool seen = loop.RunUntil([&] { return flag.load(); }, 10s);
    blocking.Signal();  // frees the thread should the loop never have waited
    t.join();
    loop.RemovePrepareHook(hook);
    return seen;
}

// Catches a RunUntil that ignores its limit or Quit. How long the limit
// takes is not checked here: that is timing.
TEST_F(EventLoopTest, RunUntilHonoursTheLimitAndQuit) {
    int hookRuns = 0;
    int id = loop.AddPrepareHook([&] { ++hookRuns; });
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 20ms));
    EXPECT_GT(hookRuns, 0);  // it did run the loop
    hookRuns = 0;
    EXPECT_TRUE(loop.RunUntil([] { return true; }, 10s));
    EXPECT_EQ(hookRuns, 0);  // done at entry: no turn

    // Quit ends the turn it is called in: no hooks, no wait for the limit.
    loop.Post([&] { loop.Quit(); });
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 10s));
    ASSERT_EQ(hookRuns, 0);  // else Run() below would never return
    loop.Post([&] { loop.Quit(); });
    loop.Run();
    EXPECT_EQ(hookRuns, 0);
    loop.RemovePrepareHook(id);
}

// done() may watch state that another thread changes while the loop waits
// (the fake servers of the client tests). That it notices before the limit
// is timing, and not checked here.
TEST_F(EventLoopTest, RunUntilSeesStateChangedByAnotherThread) {
    EXPECT_TRUE(RunUntilAnotherThreadSetsAFlag(loop));
}

// Ends a Run() that nothing else ends, far beyond any wait a working build
// makes, so that a broken build fails instead of hanging.
class RunGuard {
public:
    explicit RunGuard(EventLoop& loop) : loop_(loop) {
        fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        EXPECT_GE(fd_, 0);
        itimerspec expiry{};
        expiry.it_value.tv_sec = 30;
        EXPECT_EQ(::timerfd_settime(fd_, 0, &expiry, nullptr), 0);
        loop_.Watch(fd_, EventLoop::kRead, [this](unsigned) {
            fired_ = true;
            loop_.Quit();
        });
    }
    ~RunGuard() {
        loop_.Unwatch(fd_);
        ::close(fd_);
    }
    bool Fired() const { return fired_; }

private:
    EventLoop& loop_;
    int fd_ = -1;
    bool fired_ = false;
};

// Catches a foreign post that does not wake a blocked loop, and a link that
// outlives its loop.
TEST_F(EventLoopTest, LinkPostsFromAnotherThreadAndDropsAfterTheLoop) {
    // Run() waits without a limit, unlike RunUntil, so only the wake-up ends
    // its wait.
    auto guard = std::make_unique<RunGuard>(loop);
    AboutToBlock blocking;
    int hook = loop.AddPrepareHook([&] { blocking.Signal(); });

    int ran = 0;
    auto link = loop.Link();
    std::thread t([&] {
        blocking.Wait();
        EXPECT_TRUE(link->Post([&] {
            ++ran;
            loop.Quit();
        }));
    });
    loop.Run();
    blocking.Signal();  // frees the thread should the loop never have waited
    t.join();
    EXPECT_FALSE(guard->Fired()) << "the foreign post did not wake the loop";
    loop.RemovePrepareHook(hook);
    guard.reset();
    EXPECT_TRUE(loop.RunUntil([&] { return ran == 1; }, 10s));

    // Post from a foreign thread through the loop itself is routed too.
    std::thread t2([&] { loop.Post([&] { ++ran; }); });
    t2.join();
    EXPECT_TRUE(loop.RunUntil([&] { return ran == 2; }, 2s));

    std::shared_ptr<platform::LoopLink> orphan;
    {
        PollLoop other;
        orphan = other.Link();
    }
    bool dropped = true;
    std::thread t3([&] { dropped = !orphan->Post([] {}); });
    t3.join();
    EXPECT_TRUE(dropped);
}

// Many threads posting while the loop runs: nothing lost, nothing raced
// (meaningful under the sanitizers).
TEST_F(EventLoopTest, ManyForeignPostsAllArrive) {
    constexpr int kThreads = 4, kEach = 500;
    int ran = 0;
    std::vector<std::thread> threads;
    auto link = loop.Link();
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < kEach; ++j) link->Post([&] { ++ran; });
        });
    EXPECT_TRUE(loop.RunUntil([&] { return ran == kThreads * kEach; }, 10s));
    for (auto& t : threads) t.join();
}

// ---------------------------------------------------------------- timers

// Timers on the monotonic clock, with short real delays.

// Catches an idle wait that ignores the timers (only the timers can end
// this Run(), whose wait has no limit), a loop that spins instead of
// sleeping until a timer is due, and a timer that expires before its delay
// has passed.
TEST_F(EventLoopTest, TimersEndTheWaitsOfAnIdleLoop) {
    RunGuard guard(loop);
    int waits = 0;
    int hook = loop.AddPrepareHook([&] { ++waits; });
    const auto armedAt = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    Timer first(loop, [] {});
    Timer second(loop, [&] {
        waited = std::chrono::steady_clock::now() - armedAt;
        loop.Quit();
    });
    first.Start(20ms);
    second.Start(40ms);
    loop.Run();
    EXPECT_FALSE(guard.Fired()) << "the timers did not end the wait";
    EXPECT_GE(waited, 40ms);
    EXPECT_LE(waits, 10);
    loop.RemovePrepareHook(hook);
}

// Catches a loop that waits for its earliest timer instead of coming back
// to look at done(): a far timer must hold neither RunUntil's limit nor a
// condition that another thread makes true while the loop waits.
TEST_F(EventLoopTest, FarTimerDoesNotHoldRunUntil) {
    Timer far(loop, [] { ADD_FAILURE() << "a timer an hour away expired"; });
    far.Start(1h);
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 20ms));
    EXPECT_TRUE(RunUntilAnotherThreadSetsAFlag(loop));
    EXPECT_TRUE(far.IsArmed());
    far.Stop();
}

// Timers on a clock that only the test moves: what is due is exact, and no
// test waits for time to pass.
class TimerTest : public ::testing::Test {
protected:
    void TearDown() override { ExpectNothingLeft(loop); }
    void Turns(int n) { RunTurns(loop, n); }
    MonotonicTime now{1h};
    PollLoop loop{[this] { return now; }};
};

// An object that holds its timer, as the client holds its timeouts.
struct TimerOwner {
    explicit TimerOwner(EventLoop& loop)
        : timer(loop, [this] {
              ++runs;
              if (then) then();
          }) {}
    Timer timer;
    int runs = 0;
    std::function<void()> then;
};

// Catches a timer that expires inside Start, before it is due, or twice.
TEST_F(TimerTest, ExpiresOnceFromTheLoopWhenDue) {
    TimerOwner owner(loop);
    owner.timer.Start(0ms);
    EXPECT_EQ(owner.runs, 0);
    EXPECT_TRUE(owner.timer.IsArmed());
    Turns(1);
    EXPECT_EQ(owner.runs, 1);
    EXPECT_FALSE(owner.timer.IsArmed());

    owner.timer.Start(5min);
    now += 5min - 1ns;
    Turns(2);
    EXPECT_EQ(owner.runs, 1);
    now += 1ns;
    EXPECT_EQ(owner.runs, 1);
    Turns(1);
    EXPECT_EQ(owner.runs, 2);
    now += 1h;
    Turns(2);
    EXPECT_EQ(owner.runs, 2);

    owner.timer.Start(-5s);  // counts as no delay
    Turns(1);
    EXPECT_EQ(owner.runs, 3);
}

// Catches a stop that leaves the timer in the loop, and a re-arm that keeps
// the old due time or puts the timer in twice.
TEST_F(TimerTest, StopAndRearmReplaceTheDueTime) {
    TimerOwner owner(loop);
    owner.timer.Start(1min);
    now += 30s;
    owner.timer.Stop();
    owner.timer.Stop();
    EXPECT_FALSE(owner.timer.IsArmed());
    EXPECT_EQ(loop.ArmedTimers(), 0u);
    now += 1h;
    Turns(2);
    EXPECT_EQ(owner.runs, 0);

    // Later, as a reply timeout is re-armed for every line sent.
    owner.timer.Start(1min);
    now += 50s;
    owner.timer.Start(1min);
    EXPECT_EQ(loop.ArmedTimers(), 1u);
    now += 50s;
    Turns(2);
    EXPECT_EQ(owner.runs, 0);
    now += 10s;
    Turns(2);
    EXPECT_EQ(owner.runs, 1);

    // Earlier.
    owner.timer.Start(1h);
    owner.timer.Start(1s);
    now += 1s;
    Turns(2);
    EXPECT_EQ(owner.runs, 2);
}

// Catches timers that expire out of due-time order, or, when due at the same
// time, out of arming order. A long mix of arming, re-arming and stopping
// many timers with few distinct delays keeps the heap honest.
TEST_F(TimerTest, ExpireInDueOrderThenArmingOrder) {
    constexpr int kTimers = 64;
    std::vector<int> expired;
    std::vector<std::unique_ptr<Timer>> timers;
    for (int i = 0; i < kTimers; ++i)
        timers.push_back(std::make_unique<Timer>(loop, [&expired, i] { expired.push_back(i); }));

    struct Arming {
        MonotonicTime due;
        int order;
        int timer;
    };
    std::vector<std::optional<Arming>> armed(kTimers);
    uint32_t seed = 12345;
    auto pick = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % n);
    };
    int order = 0;
    for (int step = 0; step < 400; ++step) {
        int i = pick(kTimers);
        if (pick(4) == 0) {
            timers[i]->Stop();
            armed[i].reset();
        } else {
            std::chrono::seconds delay(pick(6));
            timers[i]->Start(delay);
            armed[i] = Arming{now + delay, order++, i};
        }
        if (pick(32) == 0) now += 1s;
    }
    std::vector<Arming> pending;
    for (const auto& a : armed)
        if (a) pending.push_back(*a);
    std::sort(pending.begin(), pending.end(),
              [](const Arming& a, const Arming& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    std::vector<int> expected;
    for (const auto& a : pending) expected.push_back(a.timer);
    ASSERT_EQ(loop.ArmedTimers(), expected.size());

    for (int second = 0; second < 8; ++second) {
        now += 1s;
        Turns(1);
    }
    EXPECT_EQ(expired, expected);
}

// Catches a run of due timers that still calls a handler whose timer an
// earlier handler of the same run stopped, re-armed or destroyed.
TEST_F(TimerTest, HandlerMayStopRearmOrDestroyTimersDueWithIt) {
    std::vector<std::string> expired;
    auto destroyed = std::make_unique<Timer>(loop, [&] { expired.push_back("destroyed"); });
    Timer stopped(loop, [&] { expired.push_back("stopped"); });
    Timer rearmed(loop, [&] { expired.push_back("rearmed"); });
    Timer first(loop, [&] {
        expired.push_back("first");
        stopped.Stop();
        rearmed.Start(1s);
        destroyed.reset();
    });
    first.Start(10s);
    stopped.Start(10s);
    rearmed.Start(10s);
    destroyed->Start(10s);
    now += 10s;
    Turns(2);
    EXPECT_EQ(expired, (std::vector<std::string>{"first"}));
    now += 1s;
    Turns(2);
    EXPECT_EQ(expired, (std::vector<std::string>{"first", "rearmed"}));
}

// Catches a timer re-armed by its own handler with no delay that expires
// again in the same turn: it would hold the loop for ever.
TEST_F(TimerTest, HandlerRearmingItsTimerWaitsForTheNextTurn) {
    TimerOwner owner(loop);
    int posted = 0;
    owner.then = [&] {
        loop.Post([&] { ++posted; });
        if (owner.runs < 3) owner.timer.Start(0ms);
    };
    owner.timer.Start(0ms);
    Turns(1);
    EXPECT_EQ(owner.runs, 1);
    Turns(1);
    EXPECT_EQ(owner.runs, 2);
    EXPECT_EQ(posted, 2);  // each turn also ran what the handler posted
    Turns(3);
    EXPECT_EQ(owner.runs, 3);
    EXPECT_EQ(posted, 3);
}

// Catches a timer that expires, or stays in the loop, after its owner is
// gone, including an owner destroyed by the timer's own handler (under the
// sanitizers, any touch of the freed owner fails).
TEST_F(TimerTest, DestroyedOwnerTakesItsTimerAlong) {
    auto owner = std::make_unique<TimerOwner>(loop);
    owner->timer.Start(1s);
    owner.reset();
    EXPECT_EQ(loop.ArmedTimers(), 0u);
    now += 1min;
    Turns(2);

    owner = std::make_unique<TimerOwner>(loop);
    TimerOwner other(loop);
    owner->then = [&] { owner.reset(); };
    owner->timer.Start(1s);
    other.timer.Start(1s);
    now += 1s;
    Turns(1);
    EXPECT_FALSE(owner);
    EXPECT_EQ(other.runs, 1);
}

// Catches a timer armed by a posted call that expires inside that call, or
// ahead of the calls posted with it.
TEST_F(TimerTest, TimerArmedByPostedCallExpiresFromTheLoop) {
    std::vector<std::string> order;
    Timer timer(loop, [&] { order.push_back("timer"); });
    loop.Post([&] {
        timer.Start(0ms);
        order.push_back("arming call");
    });
    loop.Post([&] { order.push_back("next call"); });
    EXPECT_TRUE(loop.RunUntil([&] { return order.size() == 3; }, 10s));
    EXPECT_EQ(order, (std::vector<std::string>{"arming call", "next call", "timer"}));
}

// Catches a throwing handler that takes the timers due after it along: they
// stay armed and expire on the next turn, as posted calls stay queued behind
// one that throws.
TEST_F(TimerTest, ThrowingHandlerLeavesTheRestArmed) {
    Timer throwing(loop, [] { throw std::runtime_error("boom"); });
    TimerOwner next(loop);
    throwing.Start(1s);
    next.timer.Start(1s);
    now += 1s;
    EXPECT_THROW(Turns(1), std::runtime_error);
    EXPECT_FALSE(throwing.IsArmed());
    EXPECT_TRUE(next.timer.IsArmed());
    EXPECT_EQ(next.runs, 0);
    Turns(1);
    EXPECT_EQ(next.runs, 1);
}

// Catches timers that cannot expire while a handler runs a loop of its own.
TEST_F(TimerTest, TimersExpireInsideALoopRunByAHandler) {
    TimerOwner inner(loop);
    bool innerSeen = false;
    Timer outer(loop, [&] {
        inner.timer.Start(1s);
        loop.Post([&] { now += 1s; });
        innerSeen = loop.RunUntil([&] { return inner.runs == 1; }, 10s);
    });
    outer.Start(0ms);
    Turns(1);
    EXPECT_TRUE(innerSeen);
}

// Catches a loop destroyed before a timer that was armed in it: the timer
// must not reach back into the freed loop when it is destroyed.
TEST(TimerOutlivingTheLoop, IsLeftUnarmed) {
    auto loop = std::make_unique<PollLoop>();
    Timer timer(*loop, [] {});
    timer.Start(1h);
    loop.reset();
    EXPECT_FALSE(timer.IsArmed());
}

}  // namespace
