// SPDX-License-Identifier: MIT
// AccountDialog: fills the description's controls from the account, keeps
// the login fields usable only with a security that encrypts, shows the
// rows of the sign-in chosen, runs the OAuth 2.0 sign-in through the
// browser, tells in its hint line what the chosen security does, and checks
// a certificate file as soon as it is chosen.
#include "app/AccountDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <initializer_list>

#include "app/Browser.h"
#include "app/MailText.h"
#include "platform/TlsSession.h"

namespace app {

// Fills the controls from the account first and connects their signals afterwards, so no handler
// runs on a half-filled form; the calls to ProviderChosen and SecurityChosen then bring rows,
// enabled states and hint into line once. The account is copied into account_, and nothing is
// written back to the caller's: edits leave the dialog only through Account and TakeGrant.
AccountDialog::AccountDialog(const TAccount& account, bool chosen, const QString& port, QWidget* parent)
    : QDialog(parent), account_(account), port_(port.trimmed()) {
    // Creates the widgets and FieldsLayout, so it has to run before anything below touches them.
    setupUi(this);
    // Names, addresses and file names read from left to right in every language.
    for (QLineEdit* edit : {UserNameEdit, ClientIdEdit, AuthorizationUrlEdit, TokenUrlEdit, ScopeEdit, CertFileEdit,
                            KeyFileEdit, CaFileEdit})
        edit->setLayoutDirection(Qt::LeftToRight);
    // The combo box's rows are the values of the security, in order.
    static_assert(smtp::smtpSecurityNone == 0 && smtp::smtpSecurityStartTls == 1 &&
                  smtp::smtpSecurityImplicitTls == 2);
    // Until the user has once chosen a security, the stored value says nothing, so the one
    // suggested for the port is preselected.
    SecurityBox->setCurrentIndex(chosen ? account.Security : SuggestedSecurity(port_));
    UserNameEdit->setText(account.UserName);
    RememberBox->setChecked(account.RememberPassword);
    CaFileEdit->setText(account.CaFile);
    // The remembered password is not loaded into the field; the placeholder alone tells that there
    // is one, and the field stays empty until something is typed.
    if (account.RememberPassword && !account.UserName.isEmpty())
        PasswordEdit->setPlaceholderText(tr("remembered; type to replace it"));
    // The rows of the boxes are the values of their enumerations, in order.
    static_assert(int(TSignIn::Password) == 0 && int(TSignIn::OAuth) == 1 && int(TSignIn::ClientCertificate) == 2);
    // The assertion pins the numbers of the enumerators, not the rows of the form: a row moved or
    // inserted in the form needs the same change in the enumeration, or the casts in Account would
    // pick the wrong value.
    static_assert(int(TOAuthProvider::Google) == 0 && int(TOAuthProvider::Microsoft) == 1 &&
                  int(TOAuthProvider::Custom) == 2);
    SignInBox->setCurrentIndex(int(account.SignIn));
    ProviderBox->setCurrentIndex(int(account.OAuth.Provider));
    ClientIdEdit->setText(account.OAuth.ClientId);
    AuthorizationUrlEdit->setText(account.OAuth.AuthorizationUrl);
    TokenUrlEdit->setText(account.OAuth.TokenUrl);
    ScopeEdit->setText(account.OAuth.Scope);
    ClientSecretEdit->setPlaceholderText(tr("kept with the sign-in; type to replace it"));
    CertFileEdit->setText(account.ClientCertFile);
    KeyFileEdit->setText(account.ClientKeyFile);
    connect(SignInBox, &QComboBox::currentIndexChanged, this, [this] { SignInChosen(); });
    connect(ProviderBox, &QComboBox::currentIndexChanged, this, [this] { ProviderChosen(); });
    connect(SignInButton, &QPushButton::clicked, this, [this] { SignInWithBrowser(); });
    connect(CertFileButton, &QPushButton::clicked, this, [this] {
        ChooseFile(CertFileEdit, tr("Client certificate"),
                   tr("PEM certificates (*.pem *.crt *.cer)"));
    });
    connect(KeyFileButton, &QPushButton::clicked, this, [this] {
        ChooseFile(KeyFileEdit, tr("Private key"), tr("PEM keys (*.pem *.key)"));
    });
    ProviderChosen();
    connect(SecurityBox, &QComboBox::currentIndexChanged, this, [this] { SecurityChosen(); });
    connect(CaFileButton, &QPushButton::clicked, this, [this] { ChooseCaFile(); });
    // editingFinished comes on Return or when the field loses focus, so the file is read once per
    // edit and not at each key.
    connect(CaFileEdit, &QLineEdit::editingFinished, this, [this] { CheckCaFile(); });
    // A problem shown for a path no longer in the field would mislead.
    connect(CaFileEdit, &QLineEdit::textEdited, this, [this] {
        // textEdited comes from the user's typing and not from setText, so a path set by
        // ChooseCaFile does not pass through here.
        CaFileProblemLabel->clear();
        ShowCaFileRows();
    });
    SecurityChosen();
    SecurityBox->setFocus();
}

// Builds the result from the controls as they stand, whether or not the dialog was accepted;
// SignInWithBrowser uses it too, while the dialog is still open. It starts from the copy in
// account_, so whatever has no control here keeps its value. The password and the client secret
// typed are not put into it.
TAccount AccountDialog::Account() const {
    TAccount account = account_;
    account.Security = static_cast<smtp::TSmtpSecurity>(SecurityBox->currentIndex());
    account.UserName = UserNameEdit->text().trimmed();
    account.RememberPassword = RememberBox->isChecked();
    account.CaFile = CaFileEdit->text().trimmed();
    account.SignIn = static_cast<TSignIn>(SignInBox->currentIndex());
    account.OAuth.Provider = static_cast<TOAuthProvider>(ProviderBox->currentIndex());
    account.OAuth.ClientId = ClientIdEdit->text().trimmed();
    // A preset's endpoints are its own; only another provider's are kept.
    const bool custom = account.OAuth.Provider == TOAuthProvider::Custom;
    // The fields themselves keep their text. With an address typed under Custom and the box then
    // turned to Google, the result holds an empty address, yet turning back to Custom brings the
    // typed one back.
    account.OAuth.AuthorizationUrl = custom ? AuthorizationUrlEdit->text().trimmed() : QString();
    account.OAuth.TokenUrl = custom ? TokenUrlEdit->text().trimmed() : QString();
    account.OAuth.Scope = custom ? ScopeEdit->text().trimmed() : QString();
    account.ClientCertFile = CertFileEdit->text().trimmed();
    account.ClientKeyFile = KeyFileEdit->text().trimmed();
    return account;
}

// Hands the grant over once: a second call gives nothing. The exchange is needed because an
// optional that was merely moved from would still count as holding a value.
std::optional<TOAuthResult> AccountDialog::TakeGrant() { return std::exchange(grant_, std::nullopt); }

// Returning without calling QDialog::accept keeps the dialog open, with the problem shown and the
// focus in the field to correct. The trusted certificates are checked before the client
// certificate, so one problem is reported at a time.
void AccountDialog::accept() {
    if (!CheckCaFile().isEmpty()) {
        CaFileEdit->setFocus();
        return;
    }
    // Without encryption the client certificate is not checked, so a missing file does not block
    // OK.
    if (SecurityBox->currentIndex() != smtp::smtpSecurityNone &&
        SignInBox->currentIndex() == int(TSignIn::ClientCertificate)) {
        if (const QString problem = CertificateProblem(); !problem.isEmpty()) {
            SignInStatusLabel->setText(problem);
            // SignInChosen hides this row for every sign-in but OAuth, so it must be shown
            // explicitly here.
            FieldsLayout->setRowVisible(SignInStatusLabel, true);
            CertFileEdit->setFocus();
            return;
        }
    }
    QDialog::accept();
}

// Returns the first problem found, or an empty string. It tests only that the files open for
// reading; their contents are not parsed.
QString AccountDialog::CertificateProblem() const {
    const QString cert = CertFileEdit->text().trimmed();
    if (cert.isEmpty()) return tr("Choose the file of your client certificate.");
    for (const QString& path : {cert, KeyFileEdit->text().trimmed()}) {
        // The key file is optional: left empty, it is skipped. An empty certificate path has
        // already been answered above.
        if (path.isEmpty()) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return tr("%1 cannot be read: %2.").arg(QFileInfo(path).fileName(), file.errorString());
    }
    return {};
}

// Starts the sign-in and returns at once; the outcome arrives later in the callback, which either
// fills grant_ or leaves it empty.
void AccountDialog::SignInWithBrowser() {
    // An earlier grant goes before anything else, so a new attempt that fails or is never finished
    // cannot leave the old one to be taken for the new settings.
    grant_.reset();
    const TAccount account = Account();
    if (const QString problem = account.OAuth.Problem(); !problem.isEmpty()) {
        SignInStatusLabel->setText(tr("Cannot sign in: %1.").arg(problem));
        FieldsLayout->setRowVisible(SignInStatusLabel, true);
        return;
    }
    SignInStatusLabel->setText(tr("Waiting for the browser: sign in there, then come back here."));
    FieldsLayout->setRowVisible(SignInStatusLabel, true);
    // A second click starts over; the first sign-in's answer is dropped with it.
    signIn_ = std::make_unique<OAuthSignIn>(account.OAuth, ClientSecret(), OpenInBrowser, [this](TOAuthResult result) {
        // A grant without a refresh token is turned into a refusal, so it takes the failure branch
        // below and never reaches grant_.
        if (result.outcome == TOAuthResult::Outcome::Granted && result.RefreshToken.isEmpty()) {
            result.outcome = TOAuthResult::Outcome::Refused;
            result.Problem = tr("the provider granted no refresh token (is offline access in the scope?)");
        }
        if (result.outcome == TOAuthResult::Outcome::Granted) {
            SignInStatusLabel->setText(
                tr("Signed in. The sign-in is kept in the desktop's secret store when you click OK."));
            grant_ = std::move(result);
        } else {
            SignInStatusLabel->setText(tr("Not signed in: %1.").arg(result.Problem));
        }
        SignInStatusLabel->setAccessibleDescription(SignInStatusLabel->text());
    });
    // Started only once signIn_ owns the new object; the assignment above has by then destroyed
    // the previous one.
    signIn_->Start();
}

void AccountDialog::ChooseFile(QLineEdit* edit, const QString& title, const QString& filter) {
    QFileDialog chooser(this, title);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilters({filter, tr("All files (*)")});
    // Opens the chooser at the file already named in the field. Cancelling leaves the field as it
    // was.
    if (!edit->text().trimmed().isEmpty()) chooser.selectFile(edit->text().trimmed());
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    edit->setText(chooser.selectedFiles().constFirst());
}

// Sets which rows are visible from the sign-in and the provider, and whether the sign-in box is
// enabled from the security. It works everything out afresh from the boxes, so it can be called at
// any time and in any order; ProviderChosen and SecurityChosen both rely on that.
void AccountDialog::SignInChosen() {
    const bool encrypted = SecurityBox->currentIndex() != smtp::smtpSecurityNone;
    const auto signIn = static_cast<TSignIn>(SignInBox->currentIndex());
    for (QWidget* w : std::initializer_list<QWidget*>{SignInLabel, SignInBox}) w->setEnabled(encrypted);
    FieldsLayout->setRowVisible(PasswordEdit, signIn == TSignIn::Password);
    FieldsLayout->setRowVisible(RememberBox, signIn == TSignIn::Password);
    const bool oauth = signIn == TSignIn::OAuth;
    const bool custom = ProviderBox->currentIndex() == int(TOAuthProvider::Custom);
    for (QWidget* row : std::initializer_list<QWidget*>{ProviderBox, ClientIdEdit, ClientSecretEdit, SignInButton})
        FieldsLayout->setRowVisible(row, oauth);
    for (QWidget* row : std::initializer_list<QWidget*>{AuthorizationUrlEdit, TokenUrlEdit, ScopeEdit})
        FieldsLayout->setRowVisible(row, oauth && custom);
    // The status row takes no room until there is something to tell.
    FieldsLayout->setRowVisible(SignInStatusLabel, oauth && !SignInStatusLabel->text().isEmpty());
    FieldsLayout->setRowVisible(CertFileLayout, signIn == TSignIn::ClientCertificate);
    FieldsLayout->setRowVisible(KeyFileLayout, signIn == TSignIn::ClientCertificate);
    // The login name is the account's at the provider, or whom to act as
    // with a certificate (empty: the certificate's own).
    UserNameEdit->setPlaceholderText(signIn == TSignIn::ClientCertificate ? tr("the certificate's")
                                                                          : QString());
}

// A preset's endpoints and scope are its own: only another provider's are asked for.
void AccountDialog::ProviderChosen() { SignInChosen(); }

// Checks the file, shows the result under the field and returns the problem, empty when there is
// none; accept uses the return value, the other callers only the display. An empty path is no
// problem, and neither is a bad one while the security is None.
QString AccountDialog::CheckCaFile() {
    const QString path = CaFileEdit->text().trimmed();
    QString problem;
    // Without encryption no certificate is asked for, so none is checked.
    if (!path.isEmpty() && SecurityBox->currentIndex() != smtp::smtpSecurityNone) {
        // encodeName gives the path in the bytes the file system uses, which need not be those of
        // the text shown.
        const std::string reason = platform::CaFileProblem(QFile::encodeName(path).toStdString());
        const QString name = QFileInfo(path).fileName();
        // A path ending in a slash has no file name: "/etc/ssl/" gives an empty one, so the whole
        // path is shown instead.
        if (!reason.empty())
            problem = tr("%1 cannot be used: %2.").arg(name.isEmpty() ? path : name, TextFromBytes(reason));
    }
    CaFileProblemLabel->setText(problem);
    ShowCaFileRows();
    CaFileEdit->setAccessibleDescription(problem.isEmpty() ? CaFileEdit->toolTip() : problem);
    return problem;
}

// The problem's row depends on the label's text, so the text must be set or cleared before this is
// called.
void AccountDialog::ShowCaFileRows() {
    // Certificates are asked for only over TLS.
    const bool encrypted = SecurityBox->currentIndex() != smtp::smtpSecurityNone;
    FieldsLayout->setRowVisible(CaFileLayout, encrypted);
    FieldsLayout->setRowVisible(CaFileProblemLabel, encrypted && !CaFileProblemLabel->text().isEmpty());
}

void AccountDialog::ChooseCaFile() {
    QFileDialog chooser(this, tr("Trusted certificates"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilters({tr("PEM certificates (*.pem *.crt *.cer)"), tr("All files (*)")});
    const QString current = CaFileEdit->text().trimmed();
    if (!current.isEmpty()) chooser.selectFile(current);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    CaFileEdit->setText(chooser.selectedFiles().constFirst());
    // setText emits neither editingFinished nor textEdited, so the check has to be called here.
    CheckCaFile();
}

// Runs at the end of the constructor and at each change of the security, since the login fields,
// the certificate rows and the hint all depend on it.
void AccountDialog::SecurityChosen() {
    const auto security = static_cast<smtp::TSmtpSecurity>(SecurityBox->currentIndex());
    const bool encrypted = security != smtp::smtpSecurityNone;
    for (QWidget* w : std::initializer_list<QWidget*>{UserNameLabel, UserNameEdit, PasswordLabel, PasswordEdit,
                                                      RememberBox})
        w->setEnabled(encrypted);
    SignInChosen();
    // Checked again because the answer changes with the security: a bad path passed over under
    // None is reported as soon as TLS is chosen.
    CheckCaFile();
    QString hint;
    switch (security) {
    case smtp::smtpSecurityStartTls:
        hint = tr("Plain connection, then STARTTLS before anything else; usual on port 587.");
        break;
    case smtp::smtpSecurityImplicitTls: hint = tr("TLS from the first byte; usual on port 465."); break;
    default:
        hint = tr("No encryption and no login: a password never goes out unencrypted.");
        break;
    }
    // The note appears only while the selected security is the one suggested for the port, and
    // never for None, even where that is the suggestion.
    if (SuggestedSecurity(port_) == security && encrypted)
        hint += tr(" Suggested for port %1.").arg(port_);
    HintLabel->setText(hint);
}

}  // namespace app
