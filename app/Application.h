// SPDX-License-Identifier: MIT
// TApplication: the application object's services that the window uses and
// Qt lacks: a title, the program's icon, a replaceable handler for
// exceptions that escape event handlers (no exception may cross Qt's event
// dispatch), the executable's name, and the request to terminate.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <string>

#include "platform/Object.h"

namespace app {

class TApplication {
public:
    using TExceptionEvent = std::function<void(QObject* Sender, const std::exception& E)>;

    static QString Title();
    static void SetTitle(const QString& title);
    // The program's icon in every size it was drawn in, for its windows.
    static QIcon Icon();

    // The handler that HandleException calls; unset, the exception is logged.
    static TExceptionEvent OnException;
    static void HandleException(QObject* Sender, const std::exception& E) noexcept;

    // Runs handler; whatever it raises goes to HandleException. Returns
    // false when it raised.
    template <class F>
    static bool Guard(QObject* Sender, F&& handler) noexcept {
        try {
            handler();
            return true;
        } catch (const std::exception& e) {
            HandleException(Sender, e);
        } catch (...) {
            HandleException(Sender, platform::Exception("Unknown exception"));
        }
        return false;
    }

    // The running executable's file name as it was started (a link's own
    // name, not the file it points to).
    static std::string ExeName();

    // Ends the application's message loop.
    static void Terminate();
    static bool Terminated() { return terminated_; }
    static void ResetTerminated() { terminated_ = false; }

private:
    static inline bool terminated_ = false;
};

}  // namespace app
