// SPDX-License-Identifier: MIT
// OpenInBrowser: BROWSER's programs in turn, started detached so that the
// browser outlives nothing of ours; then QDesktopServices.
#include "app/Browser.h"

#include <QDesktopServices>
#include <QProcess>
#include <QProcessEnvironment>

namespace app {

bool OpenInBrowser(const QUrl& url) {
    const QString page = url.toString(QUrl::FullyEncoded);
    const QString browsers = QProcessEnvironment::systemEnvironment().value(QStringLiteral("BROWSER"));
    for (const QString& entry : browsers.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QStringList words = QProcess::splitCommand(entry);
        if (words.isEmpty()) continue;
        bool placed = false;
        for (QString& word : words)
            if (word.contains(QLatin1String("%s"))) {
                word.replace(QLatin1String("%s"), page);
                placed = true;
            }
        if (!placed) words << page;
        const QString program = words.takeFirst();
        if (QProcess::startDetached(program, words)) return true;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace app
