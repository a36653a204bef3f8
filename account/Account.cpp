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
    return account;
}

void TAccount::Save(platform::TIniFile& ini) const {
    ini.WriteString(kSection, "Security", Utf8(SecurityWord(Security)));
    ini.WriteString(kSection, "UserName", Utf8(UserName));
    ini.WriteBool(kSection, "RememberPassword", RememberPassword);
    ini.WriteString(kSection, "CaFile", Utf8(CaFile));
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
