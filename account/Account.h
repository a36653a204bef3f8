// SPDX-License-Identifier: MIT
// The mail account the window logs in with: how the connection is
// protected, the user name, how the user signs in (a password, remembered
// in the desktop's secret store or not; OAuth 2.0; a client certificate),
// and a CA file trusted besides the system's. It lives in the settings
// file's "Account" section; no password, token or client secret ever does.
#pragma once

#include <QString>

#include "account/OAuth.h"
#include "platform/IniFile.h"
#include "smtp/SmtpProt.h"

namespace app {

// The three ways of the dialog's "Sign-in".
enum class TSignIn { Password, OAuth, ClientCertificate };

// The sign-in an Auth word stands for: OAuth 2.0 for "xoauth2" and
// "oauthbearer", a client certificate for "external", else a password.
TSignIn SignInFromAuth(const QString& auth);
// The Auth word the dialog's sign-in writes: "on" (the strongest offered),
// "xoauth2" (which Google and Microsoft both take), "external".
QString AuthForSignIn(TSignIn signIn);

struct TAccount {
    smtp::TSmtpSecurity Security = smtp::smtpSecurityNone;
    QString UserName;
    bool RememberPassword = false;
    QString CaFile;
    TSignIn SignIn = TSignIn::Password;
    // The Auth key as the file has it: a mechanism in msmtp's names ("on",
    // "scram-sha-256", "xoauth2", ...); empty when absent.
    QString Auth;
    TOAuthSettings OAuth;
    QString ClientCertFile;
    QString ClientKeyFile;  // empty: the certificate file holds the key

    // The window logs in: a connection that is encrypted before the secret
    // goes out, and a user name (a client certificate names its own).
    bool LogsIn() const {
        return Security != smtp::smtpSecurityNone && (SignIn == TSignIn::ClientCertificate || !UserName.isEmpty());
    }

    // The Auth word this account logs in with: the file's while it belongs
    // to the sign-in chosen, else the sign-in's own (AuthForSignIn).
    QString AuthWord() const {
        return SignInFromAuth(Auth) == SignIn && !Auth.isEmpty() ? Auth : AuthForSignIn(SignIn);
    }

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
