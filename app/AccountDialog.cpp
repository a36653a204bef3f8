// SPDX-License-Identifier: MIT
// AccountDialog: fills the description's controls from the account, keeps
// the login fields usable only with a security that encrypts, tells in its
// hint line what the chosen security does, and checks a certificate file
// as soon as it is chosen.
#include "app/AccountDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <initializer_list>

#include "app/MailText.h"
#include "platform/TlsSession.h"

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
    CaFileEdit->setText(account.CaFile);
    if (account.RememberPassword && !account.UserName.isEmpty())
        PasswordEdit->setPlaceholderText(QStringLiteral("remembered; type to replace it"));
    connect(SecurityBox, &QComboBox::currentIndexChanged, this, [this] { SecurityChosen(); });
    connect(CaFileButton, &QPushButton::clicked, this, [this] { ChooseCaFile(); });
    connect(CaFileEdit, &QLineEdit::editingFinished, this, [this] { CheckCaFile(); });
    // A problem shown for a path no longer in the field would mislead.
    connect(CaFileEdit, &QLineEdit::textEdited, this, [this] {
        CaFileProblemLabel->clear();
        ShowCaFileRows();
    });
    SecurityChosen();
    SecurityBox->setFocus();
}

TAccount AccountDialog::Account() const {
    TAccount account = account_;
    account.Security = static_cast<smtp::TSmtpSecurity>(SecurityBox->currentIndex());
    account.UserName = UserNameEdit->text().trimmed();
    account.RememberPassword = RememberBox->isChecked();
    account.CaFile = CaFileEdit->text().trimmed();
    return account;
}

void AccountDialog::accept() {
    if (!CheckCaFile().isEmpty()) {
        CaFileEdit->setFocus();
        return;
    }
    QDialog::accept();
}

QString AccountDialog::CheckCaFile() {
    const QString path = CaFileEdit->text().trimmed();
    QString problem;
    // Without encryption no certificate is asked for, so none is checked.
    if (!path.isEmpty() && SecurityBox->currentIndex() != smtp::smtpSecurityNone) {
        const std::string reason = platform::CaFileProblem(QFile::encodeName(path).toStdString());
        const QString name = QFileInfo(path).fileName();
        if (!reason.empty())
            problem = QStringLiteral("%1 cannot be used: %2.").arg(name.isEmpty() ? path : name, TextFromBytes(reason));
    }
    CaFileProblemLabel->setText(problem);
    ShowCaFileRows();
    CaFileEdit->setAccessibleDescription(problem.isEmpty() ? CaFileEdit->toolTip() : problem);
    return problem;
}

void AccountDialog::ShowCaFileRows() {
    // Certificates are asked for only over TLS.
    const bool encrypted = SecurityBox->currentIndex() != smtp::smtpSecurityNone;
    FieldsLayout->setRowVisible(CaFileLayout, encrypted);
    FieldsLayout->setRowVisible(CaFileProblemLabel, encrypted && !CaFileProblemLabel->text().isEmpty());
}

void AccountDialog::ChooseCaFile() {
    QFileDialog chooser(this, QStringLiteral("Trusted certificates"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilters({QStringLiteral("PEM certificates (*.pem *.crt *.cer)"), QStringLiteral("All files (*)")});
    const QString current = CaFileEdit->text().trimmed();
    if (!current.isEmpty()) chooser.selectFile(current);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    CaFileEdit->setText(chooser.selectedFiles().constFirst());
    CheckCaFile();
}

void AccountDialog::SecurityChosen() {
    const auto security = static_cast<smtp::TSmtpSecurity>(SecurityBox->currentIndex());
    const bool encrypted = security != smtp::smtpSecurityNone;
    for (QWidget* w : std::initializer_list<QWidget*>{UserNameLabel, UserNameEdit, PasswordLabel, PasswordEdit,
                                                      RememberBox})
        w->setEnabled(encrypted);
    CheckCaFile();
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
