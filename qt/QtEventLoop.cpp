// SPDX-License-Identifier: MIT
// QtEventLoop: platform::EventLoop on top of the Qt event dispatcher of the
// thread that owns it. No exception leaves a Qt slot: each one is caught and
// handed to OnException.
#include "qt/QtEventLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>

#include <stdexcept>

#include "platform/Object.h"

namespace platform {

QtEventLoop::QtEventLoop() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    Q_ASSERT_X(dispatcher, "QtEventLoop", "create the QApplication first");
    // Output buffered during this turn leaves in one write before the thread
    // sleeps. With calls still queued the thread will not sleep, and the
    // drain that empties the queue runs the hooks instead.
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (!drainQueued_ && !HasPosted()) PrepareHooks();
    });
    // Qt measures its timers by the same monotonic clock; a precise timer
    // keeps Qt from moving the wake by a few percent.
    timerWake_.setSingleShot(true);
    timerWake_.setTimerType(Qt::PreciseTimer);
    connect(&timerWake_, &QTimer::timeout, this, [this] { ExpireTimers(); });
}

QtEventLoop::~QtEventLoop() {
    DetachLink();  // no WakeUp(true) from another thread past this point
    // Children, so ~QObject frees any notifier that Unwatch left to deleteLater.
    watches_.clear();
}

void QtEventLoop::Watch(int fd, unsigned events, IoHandler handler) {
    if (!handler) throw std::invalid_argument("QtEventLoop::Watch: no handler");
    WatchEntry& entry = watches_[fd];
    entry.handler = std::make_shared<IoHandler>(std::move(handler));
    Arm(fd, entry, events);
}

void QtEventLoop::ChangeEvents(int fd, unsigned events) {
    auto it = watches_.find(fd);
    if (it == watches_.end()) throw std::invalid_argument("QtEventLoop::ChangeEvents: descriptor not watched");
    Arm(fd, it->second, events);
}

// A notifier per direction, made when first wanted and then only enabled or
// disabled.
void QtEventLoop::Arm(int fd, WatchEntry& entry, unsigned events) {
    auto arm = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, unsigned bit) {
        bool wanted = (events & bit) != 0;
        if (!notifier) {
            if (!wanted) return;
            notifier = std::make_unique<QSocketNotifier>(fd, type, this);
            connect(notifier.get(), &QSocketNotifier::activated, this, [this, fd, bit] { Dispatch(fd, bit); });
        }
        if (notifier->isEnabled() != wanted) notifier->setEnabled(wanted);
    };
    arm(entry.read, QSocketNotifier::Read, kRead);
    arm(entry.write, QSocketNotifier::Write, kWrite);
}

void QtEventLoop::Unwatch(int fd) {
    auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    // The notifier may be the one whose signal is running now: disable it at
    // once (the descriptor may be closed and reused right after) and let Qt
    // free it once its signal has returned.
    for (auto* slot : {&it->second.read, &it->second.write}) {
        if (QSocketNotifier* n = slot->release()) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    watches_.erase(it);
}

void QtEventLoop::Dispatch(int fd, unsigned ready) {
    auto it = watches_.find(fd);
    if (it == watches_.end() || !it->second.handler) return;
    // The handler may unwatch or re-watch fd while it runs.
    std::shared_ptr<IoHandler> handler = it->second.handler;
    try {
        (*handler)(ready);
    } catch (...) {
        Report(std::current_exception());
    }
}

void QtEventLoop::WakeUp(bool /*fromOtherThread*/) {
    if (drainQueued_.exchange(true)) return;
    // Safe from any thread: the call is queued to this object's thread.
    QMetaObject::invokeMethod(this, [this] { DrainPosted(); }, Qt::QueuedConnection);
}

void QtEventLoop::DrainPosted() {
    drainQueued_ = false;  // calls posted from now on need a drain of their own
    bool more = false;
    try {
        more = RunPosted();
    } catch (...) {
        Report(std::current_exception());
        more = HasPosted();
    }
    // The rest waits for the next turn, after the input and sockets queued
    // meanwhile; a chain of calls does not flush output at every link.
    if (more) WakeUp(false);
    else PrepareHooks();
}

// Re-arming the earliest timer later, as a reply timeout is for every line
// sent, leaves the Qt timer alone: it fires early once and is aimed again.
void QtEventLoop::WakeForTimers() {
    std::optional<MonotonicTime> due = NextTimerDue();
    if (!due || (timerWake_.isActive() && wakeAt_ <= *due)) return;
    AimTimerWake(*due);
}

void QtEventLoop::AimTimerWake(MonotonicTime at) {
    wakeAt_ = at;
    timerWake_.start(MillisecondsUntil(at));
}

void QtEventLoop::ExpireTimers() {
    // A handler may run a nested loop (a modal box, say); the timers after it
    // must expire in there too, so the Qt timer stays armed meanwhile.
    AimTimerWake(TimerNow());
    std::exception_ptr error;
    try {
        RunDueTimers();
    } catch (...) {
        error = std::current_exception();
    }
    // The timers left after one that threw expire on the next pass, like the
    // calls left after a posted call that threw.
    if (std::optional<MonotonicTime> due = NextTimerDue()) AimTimerWake(*due);
    else timerWake_.stop();
    if (error) Report(error);
}

void QtEventLoop::PrepareHooks() {
    try {
        RunPrepareHooks();
    } catch (...) {
        Report(std::current_exception());
    }
}

void QtEventLoop::Report(std::exception_ptr error) noexcept {
    try {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            if (OnException) OnException(e);
            else qWarning("Exception in the event loop: %s", e.what());
        } catch (...) {
            Exception unknown("Unknown exception");
            if (OnException) OnException(unknown);
            else qWarning("Unknown exception in the event loop");
        }
    } catch (...) {
        qWarning("Exception in the event loop's exception handler");
    }
}

void QtEventLoop::Run() {
    QEventLoop loop;
    QPointer<QEventLoop> outer = running_;
    running_ = &loop;
    loop.exec();
    running_ = outer;
}

void QtEventLoop::Quit() {
    if (running_) running_->quit();
    else QCoreApplication::quit();
}

bool QtEventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) return true;
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
    deadline.start(limit);
    QEventLoop loop;
    while (!done() && !expired) loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

}  // namespace platform
