// SPDX-License-Identifier: MIT
// TAccount: the "Account" section of the settings file, and the security
// that a port suggests (RFC 6409 submission on 587, RFC 8314 implicit TLS
// on 465).
#include "account/Account.h"

#include "account/Settings.h"

namespace app {

namespace {

const char kSection[] = "Account";
// No value read from a file holds a line break: it tells a key that is absent.
const char kAbsent[] = "\n";

}  // namespace

TAccount TAccount::Load(const platform::TIniFile& ini, bool& present) {
    present = false;
    auto read = [&](const char* key) -> QString {
        const std::string value = ini.ReadString(kSection, key, kAbsent);
        if (value == kAbsent) return {};
        present = true;
        return QString::fromUtf8(value);
    };
    TAccount account;
    account.Security = SecurityFromWord(read("Security"));
    account.UserName = read("UserName");
    read("RememberPassword");  // only whether it is there: its value is a Boolean
    account.RememberPassword = ini.ReadBool(kSection, "RememberPassword", false);
    account.CaFile = read("CaFile");
    account.Auth = read("Auth").trimmed();
    account.SignIn = SignInFromAuth(account.Auth);
    const QString provider = read("OAuthProvider");
    account.OAuth.Provider = provider.isEmpty() ? TOAuthProvider::Google : ProviderFromWord(provider);
    account.OAuth.ClientId = read("OAuthClientId");
    account.OAuth.AuthorizationUrl = read("OAuthAuthorizationUrl");
    account.OAuth.TokenUrl = read("OAuthTokenUrl");
    account.OAuth.Scope = read("OAuthScope");
    account.ClientCertFile = read("ClientCertFile");
    account.ClientKeyFile = read("ClientKeyFile");
    return account;
}

void TAccount::Save(platform::TIniFile& ini) const {
    ini.WriteString(kSection, "Security", Utf8(SecurityWord(Security)));
    ini.WriteString(kSection, "UserName", Utf8(UserName));
    ini.WriteBool(kSection, "RememberPassword", RememberPassword);
    ini.WriteString(kSection, "CaFile", Utf8(CaFile));
    // An account that signs in with a password, as every account did before
    // the other ways came, keeps the file as it was.
    const bool extended =
        SignIn != TSignIn::Password || !Auth.isEmpty() || !ClientCertFile.isEmpty() || !OAuth.ClientId.isEmpty();
    if (!extended) return;
    // A mechanism named in the file stays while it belongs to the sign-in chosen.
    ini.WriteString(kSection, "Auth", Utf8(AuthWord()));
    ini.WriteString(kSection, "OAuthProvider", PresetOf(OAuth.Provider).Word);
    ini.WriteString(kSection, "OAuthClientId", Utf8(OAuth.ClientId));
    ini.WriteString(kSection, "OAuthAuthorizationUrl", Utf8(OAuth.AuthorizationUrl));
    ini.WriteString(kSection, "OAuthTokenUrl", Utf8(OAuth.TokenUrl));
    ini.WriteString(kSection, "OAuthScope", Utf8(OAuth.Scope));
    ini.WriteString(kSection, "ClientCertFile", Utf8(ClientCertFile));
    ini.WriteString(kSection, "ClientKeyFile", Utf8(ClientKeyFile));
}

TSignIn SignInFromAuth(const QString& auth) {
    const QString a = auth.trimmed();
    if (a.compare(QLatin1String("xoauth2"), Qt::CaseInsensitive) == 0 ||
        a.compare(QLatin1String("oauthbearer"), Qt::CaseInsensitive) == 0)
        return TSignIn::OAuth;
    if (a.compare(QLatin1String("external"), Qt::CaseInsensitive) == 0) return TSignIn::ClientCertificate;
    return TSignIn::Password;
}

QString AuthForSignIn(TSignIn signIn) {
    switch (signIn) {
        case TSignIn::OAuth: return QStringLiteral("xoauth2");
        case TSignIn::ClientCertificate: return QStringLiteral("external");
        case TSignIn::Password: break;
    }
    return QStringLiteral("on");
}

QString SecurityWord(smtp::TSmtpSecurity security) {
    switch (security) {
    case smtp::smtpSecurityStartTls: return QStringLiteral("STARTTLS");
    case smtp::smtpSecurityImplicitTls: return QStringLiteral("TLS");
    default: return QStringLiteral("None");
    }
}

smtp::TSmtpSecurity SecurityFromWord(const QString& word) {
    const QString w = word.trimmed();
    if (w.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0) return smtp::smtpSecurityStartTls;
    if (w.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0) return smtp::smtpSecurityImplicitTls;
    return smtp::smtpSecurityNone;
}

smtp::TSmtpSecurity SuggestedSecurity(const QString& port) {
    const QString p = port.trimmed();
    if (p == QLatin1String("587") || p.compare(QLatin1String("submission"), Qt::CaseInsensitive) == 0)
        return smtp::smtpSecurityStartTls;
    if (p == QLatin1String("465") || p.compare(QLatin1String("submissions"), Qt::CaseInsensitive) == 0 ||
        p.compare(QLatin1String("smtps"), Qt::CaseInsensitive) == 0)
        return smtp::smtpSecurityImplicitTls;
    return smtp::smtpSecurityNone;
}

}  // namespace app
