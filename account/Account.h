// SPDX-License-Identifier: MIT
// The mail account the window logs in with: how the connection is
// protected, the user name, whether the password is remembered in the
// desktop's secret store, and a CA file trusted besides the system's. It
// lives in the settings file's "Account" section; the password never does.
#pragma once

#include <QString>

#include "platform/IniFile.h"
#include "smtp/SmtpProt.h"

namespace app {

struct TAccount {
    smtp::TSmtpSecurity Security = smtp::smtpSecurityNone;
    QString UserName;
    bool RememberPassword = false;
    QString CaFile;

    // The window logs in: a user name, and a connection that is encrypted
    // before the password goes out.
    bool LogsIn() const { return Security != smtp::smtpSecurityNone && !UserName.isEmpty(); }

    // Reads the section; present is told whether any of its keys was there.
    static TAccount Load(const platform::TIniFile& ini, bool& present);
    void Save(platform::TIniFile& ini) const;
};

// The words the settings file and the dialog use: "None", "STARTTLS", "TLS".
QString SecurityWord(smtp::TSmtpSecurity security);
// Any letter case; an unknown word gives None, which logs in nowhere.
smtp::TSmtpSecurity SecurityFromWord(const QString& word);

// What a port usually takes: STARTTLS on the submission port (587), TLS on
// the submissions port (465); None otherwise.
smtp::TSmtpSecurity SuggestedSecurity(const QString& port);

}  // namespace app
