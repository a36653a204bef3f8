// SPDX-License-Identifier: MIT
// The draft file and the window's side of the outbox.
#include "app/WindowOutbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace app {

// Keeps the window's message text in one draft file and hands messages to the outbox. The TDraft
// methods share no state but the file at Path(). A message is stored in a fixed order: Begin with
// the envelope, one AppendLine per line, then Commit, which yields the id.
QString TDraft::Path() { return QString::fromStdString(StateDirectory()) + QStringLiteral("/draft"); }

// A file that cannot be opened for whatever reason gives nothing, while an empty file gives an
// empty text.
std::optional<QString> TDraft::Load() {
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

void TDraft::Save(const QString& text) {
    if (text.isEmpty()) {
        Remove();
        return;
    }
    const QString folder = QFileInfo(Path()).path();
    if (!QDir().mkpath(folder)) throw TOutboxError("cannot make " + folder.toStdString());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(Path());
    if (!file.open(QIODevice::WriteOnly)) throw TOutboxError("cannot write " + Path().toStdString());
    // Set while the temporary file is still empty, so the text is never in a file that others can
    // read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A failed write needs no check here: QSaveFile remembers it, and commit() then returns false
    // and leaves the old draft in place.
    file.write(text.toUtf8());
    if (!file.commit()) throw TOutboxError("cannot write " + Path().toStdString());
}

void TDraft::Remove() { QFile::remove(Path()); }

std::string KeepInOutbox(const TOutboxEnvelope& envelope, const std::vector<std::string>& lines) {
    TOutboxWriter writer = TOutbox().Begin(envelope);
    for (const std::string& line : lines) writer.AppendLine(line);
    return writer.Commit().Id();
}

size_t WaitingInOutbox() {
    try {
        return TOutbox().Count();
    } catch (const TOutboxError&) {
        return 0;
    }
}

QString DefaultFlushProgram() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/ostrel-vorbel-send");
    // A bare name makes QProcess search PATH.
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral("ostrel-vorbel-send");
}

bool StartFlush(const QString& program) { return QProcess::startDetached(program, {QStringLiteral("-q")}); }

}  // namespace app
