// SPDX-License-Identifier: MIT
// A Qt plugin that types the text of OV_TYPE_TEXT into the window's message
// field once the window has shown, as a user would, and leaves the window
// open: the draft test loads it into the unchanged program
// (QT_QPA_GENERIC_PLUGINS=ovtypetext, QT_PLUGIN_PATH) and kills it there.
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QWidget>

namespace {

class TextTyper : public QObject {
public:
    TextTyper() { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (typed_ || event->type() != QEvent::Show) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (window == nullptr || !window->isWindow()) return false;
        auto* field = window->findChild<QPlainTextEdit*>(QStringLiteral("mess"));
        if (field == nullptr) return false;
        typed_ = true;
        // Queued, after the window's own show handling; one key at a time.
        QMetaObject::invokeMethod(
            field,
            [field] {
                field->selectAll();
                const QString text = qEnvironmentVariable("OV_TYPE_TEXT");
                for (QChar c : text) {
                    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                    QCoreApplication::sendEvent(field, &press);
                }
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    bool typed_ = false;
};

}  // namespace

class TypeTextPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "TypeText.json")

public:
    // The application deletes the object at its end.
    QObject* create(const QString& key, const QString&) override {
        return key.compare(QLatin1String("ovtypetext"), Qt::CaseInsensitive) == 0 ? new TextTyper : nullptr;
    }
};

#include "TypeText.moc"
