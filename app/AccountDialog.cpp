// SPDX-License-Identifier: MIT
// AccountDialog: fills the description's controls from the account, keeps
// the login fields usable only with a security that encrypts, and tells in
// its hint line what the chosen security does.
#include "app/AccountDialog.h"

#include <initializer_list>

namespace app {

AccountDialog::AccountDialog(const TAccount& account, bool chosen, const QString& port, QWidget* parent)
    : QDialog(parent), account_(account), port_(port.trimmed()) {
    setupUi(this);
    // The combo box's rows are the values of the security, in order.
    static_assert(smtp::smtpSecurityNone == 0 && smtp::smtpSecurityStartTls == 1 &&
                  smtp::smtpSecurityImplicitTls == 2);
    SecurityBox->setCurrentIndex(chosen ? account.Security : SuggestedSecurity(port_));
    UserNameEdit->setText(account.UserName);
    RememberBox->setChecked(account.RememberPassword);
    if (account.RememberPassword && !account.UserName.isEmpty())
        PasswordEdit->setPlaceholderText(QStringLiteral("remembered; type to replace it"));
    connect(SecurityBox, &QComboBox::currentIndexChanged, this, [this] { SecurityChosen(); });
    SecurityChosen();
    SecurityBox->setFocus();
}

TAccount AccountDialog::Account() const {
    TAccount account = account_;
    account.Security = static_cast<smtp::TSmtpSecurity>(SecurityBox->currentIndex());
    account.UserName = UserNameEdit->text().trimmed();
    account.RememberPassword = RememberBox->isChecked();
    return account;
}

void AccountDialog::SecurityChosen() {
    const auto security = static_cast<smtp::TSmtpSecurity>(SecurityBox->currentIndex());
    const bool encrypted = security != smtp::smtpSecurityNone;
    for (QWidget* w : std::initializer_list<QWidget*>{UserNameLabel, UserNameEdit, PasswordLabel, PasswordEdit,
                                                      RememberBox})
        w->setEnabled(encrypted);
    QString hint;
    switch (security) {
    case smtp::smtpSecurityStartTls:
        hint = QStringLiteral("Plain connection, then STARTTLS before anything else; usual on port 587.");
        break;
    case smtp::smtpSecurityImplicitTls: hint = QStringLiteral("TLS from the first byte; usual on port 465."); break;
    default:
        hint = QStringLiteral("No encryption and no login: a password never goes out unencrypted.");
        break;
    }
    if (SuggestedSecurity(port_) == security && encrypted)
        hint += QStringLiteral(" Suggested for port %1.").arg(port_);
    HintLabel->setText(hint);
}

}  // namespace app
