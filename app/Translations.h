// SPDX-License-Identifier: MIT
// The window's language: our translations and Qt's own (the standard
// buttons and dialogs) for the language of the desktop, as Qt reads it
// (LANGUAGE, then LC_ALL, LC_MESSAGES and LANG). An English desktop, and a
// C or POSIX locale, get none: the texts of the sources are the English ones.
#pragma once

#include <QLocale>
#include <QString>

namespace app {

// Where the installed program finds its .qm files: share/ostrel-vorbel/
// translations beside the folder of the executable.
QString TranslationsDirectory();

// Installs the translators for locale from directory and from Qt's own
// translations; the translators live as long as the application object.
// Returns the language loaded ("de", "pt_BR"), or an empty text for none.
QString InstallTranslations(const QLocale& locale, const QString& directory);

}  // namespace app
