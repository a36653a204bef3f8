// SPDX-License-Identifier: MIT
// Tests of the Qt backend of the event loop: posted calls from the loop in
// order and never inside the posting call, posts from another thread,
// descriptor watches with QSocketNotifier, timers on a real Qt timer,
// prepare hooks, exceptions kept out of Qt, and the SMTP client's
// request-done event through it.
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qt/QtEventLoop.h"
#include "smtp/SmtpProt.h"
#include "tests/app/QtTestMain.h"
#include "tests/support/FakeSmtpServer.h"

using platform::QtEventLoop;
using platform::EventLoop;
using platform::Timer;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kLimit{20000};  // only a broken build waits that long

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
};

}  // namespace

class TestQtEventLoop : public QObject {
    Q_OBJECT

private slots:
    void postedCallsRunFromTheLoopInPostingOrder() {
        QtEventLoop loop;
        std::vector<int> order;
        loop.Post([&] { order.push_back(1); });
        loop.Post([&] { order.push_back(2); });
        loop.Post([&] { order.push_back(3); });
        QVERIFY(order.empty());
        QVERIFY(loop.RunUntil([&] { return order.size() == 3; }, kLimit));
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
        QCOMPARE(loop.PendingCalls(), size_t{0});
    }

    // A call that posts itself again and again leaves Qt's own events their
    // turn: the chain runs one batch per pass of the Qt loop.
    void endlessChainDoesNotStarveQt() {
        QtEventLoop loop;
        bool timerFired = false;
        int links = 0;
        std::function<void()> link = [&] {
            ++links;
            if (!timerFired) loop.Post(link);
        };
        loop.Post(link);
        QTimer::singleShot(0, [&] { timerFired = true; });
        QVERIFY(loop.RunUntil([&] { return timerFired; }, kLimit));
        QVERIFY(loop.RunUntil([&] { return loop.PendingCalls() == 0; }, kLimit));
        QVERIFY(links >= 1);
    }

    void postFromAnotherThreadWakesTheLoop() {
        QtEventLoop loop;
        std::atomic<bool> ran{false};
        std::thread::id ranOn;
        std::thread poster([link = loop.Link(), &ran, &ranOn] {
            QVERIFY(link->Post([&] {
                ranOn = std::this_thread::get_id();
                ran = true;
            }));
        });
        QVERIFY(loop.RunUntil([&] { return ran.load(); }, kLimit));
        poster.join();
        QCOMPARE(ranOn, std::this_thread::get_id());
    }

    void linkRefusesPostsOnceTheLoopIsGone() {
        auto loop = std::make_unique<QtEventLoop>();
        auto link = loop->Link();
        loop->Post([] {});  // a queued drain that must not outlive the loop
        loop.reset();
        QVERIFY(!link->Post([] {}));
    }

    void readableDescriptorCallsItsHandler() {
        QtEventLoop loop;
        SocketPair pair;
        std::string got;
        loop.Watch(pair.fd[0], EventLoop::kRead, [&](unsigned ready) {
            QVERIFY(ready & EventLoop::kRead);
            char buf[64];
            ssize_t n = read(pair.fd[0], buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        });
        QCOMPARE(loop.WatchCount(), size_t{1});
        QCOMPARE(write(pair.fd[1], "abc", 3), ssize_t{3});
        QVERIFY(loop.RunUntil([&] { return got == "abc"; }, kLimit));
        // Waiting for nothing keeps the handler; asking again brings it back.
        loop.ChangeEvents(pair.fd[0], 0);
        QCOMPARE(write(pair.fd[1], "de", 2), ssize_t{2});
        loop.ChangeEvents(pair.fd[0], EventLoop::kRead);
        QVERIFY(loop.RunUntil([&] { return got == "abcde"; }, kLimit));
        loop.Unwatch(pair.fd[0]);
        QCOMPARE(loop.WatchCount(), size_t{0});
    }

    void writableDescriptorCallsItsHandler() {
        QtEventLoop loop;
        SocketPair pair;
        unsigned seen = 0;
        loop.Watch(pair.fd[0], EventLoop::kWrite, [&](unsigned ready) {
            seen |= ready;
            loop.ChangeEvents(pair.fd[0], 0);  // once is enough
        });
        QVERIFY(loop.RunUntil([&] { return seen != 0; }, kLimit));
        QCOMPARE(seen, unsigned(EventLoop::kWrite));
        loop.Unwatch(pair.fd[0]);
    }

    // The handler drops its own watch and closes the descriptor; the number
    // comes back at once for a new pair, whose watch must work.
    void unwatchInsideTheHandlerAndReuseTheNumber() {
        QtEventLoop loop;
        auto first = std::make_unique<SocketPair>();
        const int number = first->fd[0];
        bool firstCalled = false;
        loop.Watch(number, EventLoop::kRead, [&](unsigned) {
            firstCalled = true;
            loop.Unwatch(number);
            first.reset();
        });
        QCOMPARE(write(first->fd[1], "x", 1), ssize_t{1});
        QVERIFY(loop.RunUntil([&] { return firstCalled; }, kLimit));
        QCOMPARE(loop.WatchCount(), size_t{0});

        SocketPair second;
        bool secondCalled = false;
        loop.Watch(second.fd[0], EventLoop::kRead, [&](unsigned) {
            secondCalled = true;
            loop.Unwatch(second.fd[0]);
        });
        QCOMPARE(write(second.fd[1], "y", 1), ssize_t{1});
        QVERIFY(loop.RunUntil([&] { return secondCalled; }, kLimit));
    }

    void changingEventsOfAnUnwatchedDescriptorIsRefused() {
        QtEventLoop loop;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, loop.ChangeEvents(12345, EventLoop::kRead));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, loop.Watch(12345, EventLoop::kRead, {}));
    }

    // Hooks run before the loop sleeps, not at every link of a chain of
    // posted calls (which would cost a write per line of a message).
    void prepareHooksRunBeforeWaitingOnly() {
        QtEventLoop loop;
        int hookRuns = 0;
        int id = loop.AddPrepareHook([&] { ++hookRuns; });
        QVERIFY(loop.RunUntil([&] { return hookRuns > 0; }, kLimit));

        hookRuns = 0;
        int links = 0;
        std::function<void()> link = [&] {
            if (++links < 1000) loop.Post(link);
        };
        loop.Post(link);
        QVERIFY(loop.RunUntil([&] { return links == 1000; }, kLimit));
        QVERIFY2(hookRuns <= 2, qPrintable(QString::number(hookRuns)));
        QVERIFY(loop.RunUntil([&] { return hookRuns > 0; }, kLimit));
        loop.RemovePrepareHook(id);
    }

    void exceptionsGoToTheHandlerAndTheLoopGoesOn() {
        QtEventLoop loop;
        QStringList caught;
        loop.OnException = [&](const std::exception& e) { caught << QString::fromUtf8(e.what()); };
        bool after = false;
        loop.Post([] { throw std::runtime_error("posted"); });
        loop.Post([&] { after = true; });
        QVERIFY(loop.RunUntil([&] { return after; }, kLimit));

        SocketPair pair;
        loop.Watch(pair.fd[0], EventLoop::kRead, [&](unsigned) {
            loop.Unwatch(pair.fd[0]);
            throw 42;  // not even a std::exception
        });
        QCOMPARE(write(pair.fd[1], "x", 1), ssize_t{1});
        QVERIFY(loop.RunUntil([&] { return caught.size() == 2; }, kLimit));

        // The timer due with the one that threw still expires.
        Timer throwing(loop, [] { throw std::runtime_error("timer"); });
        Timer next(loop, [] {});
        throwing.Start(0ms);
        next.Start(0ms);
        QVERIFY(loop.RunUntil([&] { return !next.IsArmed(); }, kLimit));
        QCOMPARE(caught, (QStringList{"posted", "Unknown exception", "timer"}));
    }

    // Each armed timer expires once, never before its delay, the earliest
    // first and, of two armed together with one delay, the first armed
    // first. Arming goes from the latest to the earliest, 50 ms apart, so the
    // expected order holds even if the test is held up while it arms. A
    // stopped timer, and one whose owner is gone, never expire.
    void timersExpireOnceEarliestFirstNeverEarly() {
        QtEventLoop loop;
        using Clock = std::chrono::steady_clock;
        std::vector<std::string> order;
        std::vector<std::unique_ptr<Timer>> timers;
        auto add = [&](std::string name, std::chrono::milliseconds delay) {
            auto timer = std::make_unique<Timer>(loop, [&order, name, delay, armedAt = Clock::now()] {
                if (Clock::now() - armedAt < delay) QFAIL(qPrintable(QString::fromStdString(name) + " expired early"));
                order.push_back(name);
            });
            timer->Start(delay);
            timers.push_back(std::move(timer));
            return timers.back().get();
        };
        // The Qt timer, aimed at 10 ms, first wakes for nothing.
        add("re-armed", 250ms)->Start(10ms);
        timers.back()->Start(250ms);
        add("200 ms", 200ms);
        add("150 ms", 150ms);
        add("100 ms", 100ms);
        add("50 ms, first", 50ms);
        add("50 ms, second", 50ms);
        add("stopped", 30ms)->Stop();
        {
            Timer gone(loop, [&order] { order.push_back("gone"); });
            gone.Start(30ms);
        }
        QCOMPARE(loop.ArmedTimers(), size_t{6});
        QVERIFY(loop.RunUntil([&] { return order.size() >= 6; }, kLimit));
        add("after", 50ms);
        QVERIFY(loop.RunUntil([&] { return order.size() >= 7; }, kLimit));
        QCOMPARE(order, (std::vector<std::string>{"50 ms, first", "50 ms, second", "100 ms", "150 ms", "200 ms",
                                                   "re-armed", "after"}));
        QCOMPARE(loop.ArmedTimers(), size_t{0});
    }

    // The Qt timer waits for the far timer armed first; a near one armed
    // after it must move the wake earlier.
    void nearTimerArmedAfterAFarOneExpiresInTime() {
        QtEventLoop loop;
        bool nearExpired = false;
        Timer far(loop, [] { QFAIL("a timer an hour away expired"); });
        Timer near(loop, [&] { nearExpired = true; });
        far.Start(1h);
        QVERIFY(!loop.RunUntil([] { return false; }, 20ms));  // the Qt timer is now aimed an hour away
        near.Start(20ms);
        QVERIFY(loop.RunUntil([&] { return nearExpired; }, kLimit));
        QVERIFY(far.IsArmed());
    }

    // A timer that is not yet due lets the thread sleep: the loop passes
    // through the few waits it needs, instead of spinning until the timer
    // is due. A second, later timer is waited for again after the first.
    void armedTimerLetsTheLoopSleep() {
        QtEventLoop loop;
        int waits = 0;
        int hook = loop.AddPrepareHook([&] { ++waits; });
        Timer first(loop, [] {});
        Timer second(loop, [] {});
        first.Start(50ms);
        second.Start(100ms);
        QVERIFY(loop.RunUntil([&] { return !second.IsArmed(); }, kLimit));
        QVERIFY2(waits <= 10, qPrintable(QString::number(waits)));
        loop.RemovePrepareHook(hook);
    }

    // A handler that stops a timer due with it: that one never runs.
    void handlerStopsATimerDueWithIt() {
        QtEventLoop loop;
        std::vector<std::string> order;
        Timer second(loop, [&] { order.push_back("second"); });
        Timer first(loop, [&] {
            order.push_back("first");
            second.Stop();
        });
        Timer after(loop, [&] { order.push_back("after"); });
        first.Start(20ms);
        second.Start(20ms);
        after.Start(60ms);
        QVERIFY(loop.RunUntil([&] { return !after.IsArmed(); }, kLimit));
        QCOMPARE(order, (std::vector<std::string>{"first", "after"}));
    }

    // A timer armed by a posted call expires from the loop, after the calls
    // posted with it.
    void timerArmedByAPostedCallExpiresFromTheLoop() {
        QtEventLoop loop;
        std::vector<std::string> order;
        Timer timer(loop, [&] { order.push_back("timer"); });
        loop.Post([&] {
            timer.Start(0ms);
            order.push_back("arming call");
        });
        loop.Post([&] { order.push_back("next call"); });
        QVERIFY(loop.RunUntil([&] { return order.size() == 3; }, kLimit));
        QCOMPARE(order, (std::vector<std::string>{"arming call", "next call", "timer"}));
    }

    // A handler that runs a loop of its own (a modal box, say) while another
    // timer, armed before, comes due: that one expires in there.
    void timersExpireInsideALoopRunByAHandler() {
        QtEventLoop loop;
        bool innerExpired = false;
        bool innerSeen = false;
        Timer inner(loop, [&] { innerExpired = true; });
        Timer outer(loop, [&] { innerSeen = loop.RunUntil([&] { return innerExpired; }, kLimit); });
        outer.Start(0ms);
        inner.Start(30ms);
        QVERIFY(loop.RunUntil([&] { return !outer.IsArmed() && !inner.IsArmed(); }, kLimit));
        QVERIFY(innerSeen);
    }

    void runUntilGivesUpAtTheLimit() {
        QtEventLoop loop;
        QVERIFY(!loop.RunUntil([] { return false; }, std::chrono::milliseconds(20)));
    }

    void quitEndsRun() {
        QtEventLoop loop;
        bool ran = false;
        loop.Post([&] {
            ran = true;
            loop.Quit();
        });
        loop.Run();
        QVERIFY(ran);
    }

    // The request-done event never fires inside the call that ended the
    // request, and arrives from the Qt loop afterwards.
    void requestDoneArrivesAfterTheEndingCallReturned() {
        QtEventLoop loop;
        smtp::TSmtpCli client(nullptr, loop);
        std::vector<std::pair<int, int>> done;
        client.OnRequestDone = [&](platform::TObject*, smtp::TSmtpRequest rq, uint16_t error) {
            done.emplace_back(rq, error);
        };
        client.Quit();  // not connected: ends at once
        QVERIFY(done.empty());
        QVERIFY(loop.RunUntil([&] { return !done.empty(); }, kLimit));
        QCOMPARE(done, (std::vector<std::pair<int, int>>{{smtp::smtpRqQuit, 0}}));
    }

    void clientExchangeRunsOnTheQtLoop() {
        QtEventLoop loop;
        testsupport::FakeSmtpServer server;
        server.Reply("220 fake").Expect("HELO tester", "250 hi").Expect("QUIT", "221 bye");
        std::vector<std::pair<int, int>> done;
        QStringList trace;
        {
            smtp::TSmtpCli client(nullptr, loop);
            client.SetHost("127.0.0.1");
            client.SetPort(server.PortText());
            client.SetSignOn("tester");
            client.OnDisplay = [&](platform::TObject*, const std::string& m) { trace << QString::fromStdString(m); };
            client.OnRequestDone = [&](platform::TObject*, smtp::TSmtpRequest rq, uint16_t error) {
                done.emplace_back(rq, error);
                if (rq == smtp::smtpRqOpen && error == 0) client.Quit();
            };
            client.Open();
            QVERIFY(loop.RunUntil([&] { return done.size() == 2; }, kLimit));
            QCOMPARE(done, (std::vector<std::pair<int, int>>{{smtp::smtpRqOpen, 0}, {smtp::smtpRqQuit, 0}}));
            QVERIFY(trace.contains("< 220 fake"));
            QVERIFY(trace.contains("> HELO tester"));
        }
        QVERIFY(loop.RunUntil([&] { return loop.PendingCalls() == 0; }, kLimit));
        QCOMPARE(loop.WatchCount(), size_t{0});
        QVERIFY(server.Failures().empty());
    }
};

OV_QTEST_MAIN(TestQtEventLoop)
#include "QtEventLoopTest.moc"
