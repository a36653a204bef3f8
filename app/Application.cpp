// SPDX-License-Identifier: MIT
// TApplication: title, exception routing and termination on top of QApplication.
#include "app/Application.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QGuiApplication>
#include <QStringList>
#include <QtDebug>

namespace app {

TApplication::TExceptionEvent TApplication::OnException;

QString TApplication::Title() { return QGuiApplication::applicationDisplayName(); }

void TApplication::SetTitle(const QString& title) { QGuiApplication::setApplicationDisplayName(title); }

QIcon TApplication::Icon() {
    // Every size as drawn, so that nothing small is a blurred large one.
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/app/icons"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext()) icon.addFile(sizes.next());
    return icon;
}

void TApplication::HandleException(QObject* Sender, const std::exception& E) noexcept {
    try {
        if (OnException) {
            OnException(Sender, E);
            return;
        }
        qWarning("%s", E.what());
    } catch (const std::exception& inner) {
        qWarning("Exception in the exception handler: %s", inner.what());
    } catch (...) {
        qWarning("Exception in the exception handler");
    }
}

std::string TApplication::ExeName() {
    // The name the program was started by: a link named MyMailer is a
    // program of its own, with a settings file of its own.
    const QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty() && !arguments.first().isEmpty()) return arguments.first().toStdString();
    return QCoreApplication::applicationFilePath().toStdString();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::quit();
}

}  // namespace app
