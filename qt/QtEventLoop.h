// SPDX-License-Identifier: MIT
// QtEventLoop: the platform event loop run by a Qt program's own loop, so
// that the SMTP client's sockets and posted calls are served between the
// program's input events (library OstrelVorbel::qt, pkg-config
// ostrel-vorbel-qt). Descriptors are watched with QSocketNotifier, posted
// calls run from a queued call on this object (one per batch, so input and
// sockets get their turn in between), timers expire from one Qt timer aimed
// at the earliest of them, prepare hooks run when the Qt dispatcher is
// about to wait.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>

#include "platform/EventLoop.h"

class QEventLoop;
class QSocketNotifier;

namespace platform {

class QtEventLoop : public QObject, public EventLoop {
public:
    // Lives on the thread that creates it, which must run a Qt event loop:
    // create the QCoreApplication (or QApplication) first.
    QtEventLoop();
    ~QtEventLoop() override;

    void Watch(int fd, unsigned events, IoHandler handler) override;
    void ChangeEvents(int fd, unsigned events) override;
    void Unwatch(int fd) override;
    size_t WatchCount() const override { return watches_.size(); }

    // A nested Qt loop until Quit(); Quit() outside Run() ends the application's loop.
    void Run() override;
    void Quit() override;
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override;

    // Told about an exception that escaped a posted call, a descriptor
    // handler or a timer handler: none may cross Qt's event dispatch. Unset,
    // it is logged.
    std::function<void(const std::exception& e)> OnException;

protected:
    void WakeUp(bool fromOtherThread) override;
    void WakeForTimers() override;

private:
    struct WatchEntry {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        std::shared_ptr<IoHandler> handler;
    };
    void Arm(int fd, WatchEntry& entry, unsigned events);
    void Dispatch(int fd, unsigned ready);
    void DrainPosted();
    void PrepareHooks();
    void ExpireTimers();
    void AimTimerWake(MonotonicTime at);
    void Report(std::exception_ptr error) noexcept;

    std::map<int, WatchEntry> watches_;
    // One queued drain at a time, whichever thread asked for it.
    std::atomic<bool> drainQueued_{false};
    QPointer<QEventLoop> running_;
    // Single-shot, due at wakeAt_ when active: the earliest timer's due time,
    // or earlier after that timer stopped or moved later.
    QTimer timerWake_;
    MonotonicTime wakeAt_{};
};

}  // namespace platform
