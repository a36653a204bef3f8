// SPDX-License-Identifier: MIT
// Loading the translators: ours from the program's folder, Qt's from where
// Qt keeps them, both for the first of the desktop's languages we have.
#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

QString TranslationsDirectory() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/ostrel-vorbel/translations"));
}

QString InstallTranslations(const QLocale& locale, const QString& directory) {
    // A C or POSIX locale asks for the untranslated texts, whatever LANGUAGE
    // says, as gettext has it.
    if (locale.language() == QLocale::C) return {};
    auto* ours = new QTranslator(QCoreApplication::instance());
    if (!ours->load(locale, QStringLiteral("ostrel-vorbel"), QStringLiteral("_"), directory)) {
        delete ours;
        return {};
    }
    QCoreApplication::installTranslator(ours);
    // Qt's own texts in the same language as ours, not in the next one the
    // desktop lists.
    const QString language = ours->language();
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    // Mirrored for a language written from right to left, whether or not
    // Qt's own translation is there to say so.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(QLocale(language).textDirection());
    return language;
}

}  // namespace app
