// SPDX-License-Identifier: MIT
// What the window's tests read around the window: a file's bytes, and what
// the secret store holds for the program under a key, as another program
// of the desktop reads it (secret-tool), or that it holds nothing there.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <optional>

#include "account/SecretStore.h"

namespace testsupport {

inline QByteArray ReadWholeFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// nullopt when nothing is stored under that key.
inline std::optional<QString> LookupSecret(const QString& key, int waitMs = 30000) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                               app::SecretStore::Service(), QStringLiteral("user"), key});
    if (!tool.waitForFinished(waitMs) || tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

inline void ClearSecret(const QString& key) {
    QProcess::execute(QStringLiteral("secret-tool"), {QStringLiteral("clear"), QStringLiteral("server"),
                                                      app::SecretStore::Service(), QStringLiteral("user"), key});
}

}  // namespace testsupport
