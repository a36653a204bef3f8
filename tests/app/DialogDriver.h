// SPDX-License-Identifier: MIT
// Drives the next modal dialog of a kind (the account dialog, the password
// prompt) from inside its exec(), as a user would once it shows: a timer
// of the event loop looks for it, acts once, and stops. Destroying the
// driver stops it too, so that a dialog that never came fails no later test.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace testsupport {

class DialogDriver {
public:
    template <class D>
    static std::unique_ptr<DialogDriver> Next(std::function<void(D*)> act) {
        auto driver = std::unique_ptr<DialogDriver>(new DialogDriver);
        DialogDriver* self = driver.get();
        QObject::connect(&self->timer_, &QTimer::timeout, [self, act = std::move(act)] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            self->timer_.stop();
            self->came_ = true;
            const QPointer<D> still(dialog);
            act(dialog);
            // An act cut short by a failed check leaves no dialog waiting.
            if (still && still->isVisible()) still->reject();
        });
        self->timer_.start(5);
        return driver;
    }

    // The dialog came and was acted on.
    bool Came() const { return came_; }

private:
    DialogDriver() = default;
    QTimer timer_;
    bool came_ = false;
};

}  // namespace testsupport
