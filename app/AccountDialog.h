// SPDX-License-Identifier: MIT
// AccountDialog: the account that Setup's Account button edits (security,
// sign-in, login name, password, "remember password", the OAuth 2.0
// provider and the browser sign-in, the client certificate, the file of
// certificates to trust), from its Qt Designer description. Security None
// leaves no login to fill in: a secret never goes out unencrypted.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

#include "account/Account.h"
#include "account/OAuth.h"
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
    // The client secret typed, for the sign-in; empty when none was.
    QString ClientSecret() const { return ClientSecretEdit->text(); }
    // What a sign-in through the browser in this dialog granted, for the
    // window to keep; nullopt when there was none, or it failed.
    std::optional<TOAuthResult> TakeGrant();

    // Refused while the certificate file cannot be used: the dialog says why.
    void accept() override;

    // Why the certificate file in the field cannot be used, also shown
    // under it; empty when it can, or when there is none.
    QString CheckCaFile();

    // The browser sign-in of the OAuth 2.0 rows, as its button starts it.
    void SignInWithBrowser();

private:
    void SecurityChosen();
    void SignInChosen();
    void ProviderChosen();
    void ShowCaFileRows();
    void ChooseCaFile();
    void ChooseFile(QLineEdit* edit, const QString& title, const QString& filter);
    // Why the client certificate cannot be used: the fields as typed.
    QString CertificateProblem() const;

    TAccount account_;
    QString port_;
    std::unique_ptr<OAuthSignIn> signIn_;
    std::optional<TOAuthResult> grant_;
};

}  // namespace app
