// SPDX-License-Identifier: MIT
// A Qt plugin that clicks the window's Connect button once the window has
// shown, as a user would: the package test loads it into the installed,
// unchanged program (QT_QPA_GENERIC_PLUGINS=ovclickconnect, QT_PLUGIN_PATH).
// The program then does what that click always does: sends the message and,
// once the server has accepted the goodbye, closes its window and ends.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QWidget>

namespace {

class ConnectClicker : public QObject {
public:
    ConnectClicker() { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (clicked_ || event->type() != QEvent::Show) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (window == nullptr || !window->isWindow()) return false;
        if (auto* button = window->findChild<QAbstractButton*>(QStringLiteral("ConnectButton"))) {
            clicked_ = true;
            // Queued, so that the window's own show handling (which loads
            // the settings) has run first.
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool clicked_ = false;
};

}  // namespace

class ClickConnectPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ClickConnect.json")

public:
    // The application deletes the object at its end.
    QObject* create(const QString& key, const QString&) override {
        return key.compare(QLatin1String("ovclickconnect"), Qt::CaseInsensitive) == 0 ? new ConnectClicker : nullptr;
    }
};

#include "ClickConnect.moc"
