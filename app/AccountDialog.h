// SPDX-License-Identifier: MIT
// AccountDialog: the account that Setup's Account button edits (security,
// login name, password, "remember password", the file of certificates to
// trust), from its Qt Designer description. Security None leaves no login
// to fill in: a password never goes out unencrypted.
#pragma once

#include <QDialog>
#include <QString>

#include "account/Account.h"
#include "ui_AccountDialog.h"

namespace app {

class AccountDialog : public QDialog, public Ui_AccountDialog {
    Q_OBJECT
public:
    // port is the window's Port field: until the user has chosen an
    // account (chosen), the security it usually takes is chosen, for the
    // user to keep or change.
    AccountDialog(const TAccount& account, bool chosen, const QString& port, QWidget* parent = nullptr);

    // What the user chose; what the dialog does not show is kept.
    TAccount Account() const;
    // What was typed: empty when the user typed nothing.
    QString Password() const { return PasswordEdit->text(); }

    // Refused while the certificate file cannot be used: the dialog says why.
    void accept() override;

    // Why the certificate file in the field cannot be used, also shown
    // under it; empty when it can, or when there is none.
    QString CheckCaFile();

private:
    void SecurityChosen();
    void ShowCaFileRows();
    void ChooseCaFile();

    TAccount account_;
    QString port_;
};

}  // namespace app
