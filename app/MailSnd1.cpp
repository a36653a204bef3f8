// SPDX-License-Identifier: MIT
// Tmform: the window's handlers in the order of their steps, the send chain
// driven by the client's request-done event, the status log, the settings
// file handlers, and the error box. Every entry from Qt's event dispatch or
// from the client's request-done event goes through TApplication::Guard, so
// that an exception ends up in ApplicationException and never in Qt; only a
// close whose settings cannot be written asks the user its own question.
#include "app/MailSnd1.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/AccountDialog.h"
#include "app/Application.h"
#include "app/Browser.h"
#include "app/MailText.h"
#include "app/WindowOutbox.h"
#include "qt/QtEventLoop.h"
#include "app/WindowPlacement.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/TlsSession.h"
#include "platform/Text.h"
#include "smtp/AddressList.h"
#include "smtp/HeaderText.h"

using app::kDefaultFrom;
using app::kDefaultHost;
using app::kDefaultTo;
using app::TApplication;
using app::Utf8;
using platform::TIniFile;

Tmform* mform = nullptr;

namespace {

constexpr int kColourLimit = 120;
constexpr int kDisplayLimit = 100;
constexpr int kLowHeight = 202;
constexpr int kHighHeight = 307;
// Beyond what any window system takes; a hand-edited file cannot break the toolkit.
constexpr int kMaxWindowSide = 16384;
// The pause in the typing after which the draft is written.
constexpr int kDraftDelayMs = 700;

// The window whose ApplicationException is the application's handler.
Tmform* exceptionHandlerOwner = nullptr;

// Verdana where installed; otherwise the platform's font matching picks its
// configured stand-in (a metric-compatible one where there is one) or its
// sans-serif font.
QFont PixelFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Overwrites a secret before it goes, as far as it is ours.
void Wipe(QString& secret) {
    secret.fill(QChar(u'\0'));
    secret.clear();
}
void Wipe(QByteArray& secret) {
    secret.fill('\0');
    secret.clear();
}

void KeepOneLine(QLineEdit* edit) {
    const QString text = edit->text();
    const QString line = app::OneLine(text);
    if (line == text) return;
    const int cursor = static_cast<int>(app::OneLine(text.left(edit->cursorPosition())).size());
    edit->setText(line);  // comes back here with nothing left to change
    edit->setCursorPosition(cursor);
}

}  // namespace

Tmform::Tmform(platform::QtEventLoop& loop, QWidget* parent) : QWidget(parent) {
    setupUi(this);
    ApplyFonts();
    FitButtons();
    // Addresses, host names and ports read from left to right in every language.
    for (QLineEdit* edit : {ToEdit, FromEdit, SignOnEdit, HostEdit, PortEdit})
        edit->setLayoutDirection(Qt::LeftToRight);
    for (QWidget* control : ToolsPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        designedPlaces_.emplace_back(control, control->geometry());
    move(230, 399);  // the designed place, replaced by the settings at the first show
    outer_ = frameGeometry();
    mess->setFocus();  // first in the tab order, so it has the focus when the window opens

    ToolsPanel->installEventFilter(this);
    auto bind = [this](QPushButton* button, void (Tmform::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] {
            TApplication::Guard(this, [this, handler] { (this->*handler)(); });
        });
    };
    bind(Setup, &Tmform::SetupClick);
    bind(AccountButton, &Tmform::AccountButtonClick);
    bind(ConnectButton, &Tmform::ConnectButtonClick);
    bind(QuitButton, &Tmform::QuitButtonClick);
    bind(MailButton, &Tmform::MailButtonClick);
    bind(AbortButton, &Tmform::AbortButtonClick);
    // The edit boxes hold one line whatever was typed, pasted or dropped: a
    // line break in a header field or a command would end it early.
    for (QLineEdit* edit : {ToEdit, FromEdit, SignOnEdit, HostEdit, reedit, PortEdit})
        connect(edit, &QLineEdit::textChanged, this, [edit] { KeepOneLine(edit); });
    connect(mess, &QPlainTextEdit::textChanged, this,
            [this] { TApplication::Guard(this, [this] { messChange(); }); });
    FlushProgram = app::DefaultFlushProgram();
    draftTimer_ = new QTimer(this);
    draftTimer_->setSingleShot(true);
    draftTimer_->setInterval(kDraftDelayMs);
    connect(draftTimer_, &QTimer::timeout, this, [this] { TApplication::Guard(this, [this] { SaveDraft(); }); });
    // Only what the user changes is a draft; the designed text is not.
    connect(mess, &QPlainTextEdit::textChanged, draftTimer_, qOverload<>(&QTimer::start));

    SmtpClient = std::make_unique<smtp::TSmtpCli>(nullptr, loop);
    SmtpClient->SetName("SmtpClient");
    SmtpClient->SetPort("smtp");
    SmtpClient->SetCharSet("iso-8859-1");
    SmtpClient->SetContentType(smtp::smtpPlainText);
    // A server gone silent ends the send with an error line instead of
    // leaving the window waiting: the waits of RFC 5321, but no more than
    // half a minute for the connection and the greeting.
    smtp::TSmtpTimeouts timeouts = smtp::TSmtpTimeouts::Rfc5321();
    timeouts.Connect = std::chrono::seconds(30);
    SmtpClient->SetTimeouts(timeouts);
    // Handlers that the client runs inside its own work follow its rules for
    // exceptions; only the request-done event comes from the loop on its own.
    SmtpClient->OnDisplay = [this](platform::TObject* s, const std::string& m) { SmtpClientDisplay(s, m); };
    SmtpClient->OnGetData = [this](platform::TObject* s, int32_t n, char* line, int32_t max, bool& more) {
        SmtpClientGetData(s, n, line, max, more);
    };
    SmtpClient->OnHeaderLine = [this](platform::TObject* s, char* msg, int32_t size) {
        SmtpClientHeaderLine(s, msg, size);
    };
    SmtpClient->OnRequestDone = [this](platform::TObject* s, smtp::TSmtpRequest rq, uint16_t error) {
        TApplication::Guard(this, [&] { SmtpClientRequestDone(s, rq, error); });
    };

    TApplication::Guard(this, [this] { FormCreate(); });
}

Tmform::~Tmform() {
    Wipe(nextPassword_);
    accessToken_.Wipe();
    // The client may still report a closing connection to the status log
    // while it goes, so it goes before the controls.
    SmtpClient.reset();
    if (exceptionHandlerOwner == this) {
        TApplication::OnException = nullptr;
        exceptionHandlerOwner = nullptr;
    }
}

void Tmform::ApplyFonts() {
    setFont(PixelFont(11, true));  // Setup, ToolsPanel and the other memos inherit it
    for (QLineEdit* edit : {ToEdit, FromEdit, SignOnEdit, HostEdit, reedit, PortEdit}) edit->setFont(PixelFont(12, false));
    for (QPushButton* button : {ConnectButton, QuitButton, MailButton, AbortButton}) button->setFont(PixelFont(11, true));
    mess->setFont(PixelFont(12, true));
}

void Tmform::FitButtons() {
    // How wide each button may grow into the free room on its right: Setup
    // over the spot of the Host field it stands on, the column of Connect
    // and Mail up to Quit and Abort, Abort up to the Subject field, Account
    // up to the window's designed edge. An English caption fits as designed.
    const std::pair<QPushButton*, int> widest[] = {
        {Setup, 137}, {ConnectButton, 70}, {MailButton, 70}, {AbortButton, 70}, {AccountButton, 71}};
    for (const auto& [button, limit] : widest) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        QString shown = button->text();
        shown.remove(QLatin1Char('&'));
        const int need = button->fontMetrics().horizontalAdvance(shown) - room;
        if (need > 0) button->resize(std::min(button->width() + need, limit), button->height());
    }
}

// ---- Window handlers ------------------------------------------------------

void Tmform::FormCreate() {
    exceptionHandlerOwner = this;
    TApplication::OnException = [this](QObject* sender, const std::exception& e) { ApplicationException(sender, e); };
    DisplayMemo->clear();
    IniFileName = app::SettingsFileName(TApplication::ExeName());
}

void Tmform::FormShow() {
    if (!SettingsLoaded) {
        SettingsLoaded = true;
        const QScopedValueRollback placing(placing_, true);
        TIniFile IniFile(IniFileName);
        Load(HostEdit, IniFile.ReadString("Data", "HostName", kDefaultHost));
        Load(PortEdit, IniFile.ReadString("Data", "Port", "smtp"));
        Load(FromEdit, IniFile.ReadString("Data", "From", kDefaultFrom));
        Load(ToEdit, IniFile.ReadString("Data", "To", kDefaultTo));
        Load(reedit, IniFile.ReadString("Data", "Subject", "Vorbel"));
        Load(SignOnEdit, IniFile.ReadString("Data", "SignOn", "Username"));
        // The designed client area in the frame it is going to get.
        if (FrameInAdvance) app::AskFrameInAdvance(this);
        if (const auto frame = app::FrameOf(this)) outer_ = geometry().marginsAdded(*frame);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // Integer division truncates toward zero, as the halving must.
        SetOuterTop(IniFile.ReadInteger("Window", "Top", (screen.height() - OuterHeight()) / 2));
        SetOuterLeft(IniFile.ReadInteger("Window", "Left", (screen.width() - OuterWidth()) / 2));
        // A size too small to show the controls counts as absent.
        const int width = IniFile.ReadInteger("Window", "Width", OuterWidth());
        SetOuterWidth(width >= app::kMinOuterSize.width() ? width : OuterWidth());
        const int height = IniFile.ReadInteger("Window", "Height", OuterHeight());
        SetOuterHeight(height >= app::kMinOuterSize.height() ? height : OuterHeight());
        // A stored place the user cannot reach (its screen unplugged, a
        // hand-edited file) is brought onto the nearest screen.
        const bool placeStored = TIniFile::ParseInteger(IniFile.ReadString("Window", "Top", {})) ||
                                 TIniFile::ParseInteger(IniFile.ReadString("Window", "Left", {}));
        if (placeStored) KeepReachable();
        Setup->setVisible(IniFile.ReadBool("setup", "visible", true));
        account_ = app::TAccount::Load(IniFile, accountChosen_);
        // What was typed before a crash or a kill comes back.
        if (const std::optional<QString> draft = app::TDraft::Load()) {
            mess->setPlainText(*draft);
            mess->moveCursor(QTextCursor::End);
            draftTimer_->stop();
        }
        if (const size_t waiting = app::WaitingInOutbox()) {
            DisplayMemo->AddLine(waiting == 1 ? tr("1 message waits in the outbox.")
                                              : tr("%n messages wait in the outbox.", nullptr, int(waiting)));
            FlushOutbox();
        }
    }
    if (Setup->isHidden()) {
        reedit->show();
        PortEdit->show();
        HostEdit->show();
        FromEdit->show();
        AccountButton->show();
    }
}

void Tmform::FormResize() { mess->resize(OuterWidth() - 6, mess->height()); }

void Tmform::FormClose() {
    TIniFile IniFile(IniFileName);
    IniFile.WriteString("Data", "HostName", Stored(HostEdit));
    IniFile.WriteString("Data", "Port", Stored(PortEdit));
    IniFile.WriteString("Data", "From", Stored(FromEdit));
    IniFile.WriteString("Data", "To", Stored(ToEdit));
    IniFile.WriteString("Data", "Subject", Stored(reedit));
    IniFile.WriteString("Data", "SignOn", Stored(SignOnEdit));
    const QRect outer = Outer();
    IniFile.WriteInteger("Window", "Top", outer.top());
    IniFile.WriteInteger("Window", "Left", outer.left());
    IniFile.WriteInteger("Window", "Width", outer.width());
    IniFile.WriteInteger("Window", "Height", outer.height());
    if (!reedit->text().isEmpty() && !FromEdit->text().isEmpty() && !PortEdit->text().isEmpty() &&
        !HostEdit->text().isEmpty()) {
        IniFile.WriteBool("setup", "visible", true);
    } else {
        IniFile.WriteBool("setup", "visible", false);
        reedit->show();
        PortEdit->show();
        HostEdit->show();
        FromEdit->show();
        AccountButton->show();
    }
    // A file that never had an account does not get one by closing.
    if (accountChosen_) account_.Save(IniFile);
}

void Tmform::messChange() {
    if (mess->TextLength() > kColourLimit) {
        QPalette palette = mess->palette();
        palette.setColor(QPalette::Base, QColor(255, 0, 0));
        palette.setColor(QPalette::Text, QColor(255, 255, 0));
        mess->setPalette(palette);
    }
}

void Tmform::ToolsPanelDblClick() { SetOuterHeight(OuterHeight() == kLowHeight ? kHighHeight : kLowHeight); }

void Tmform::SetupClick() {
    Setup->hide();
    FromEdit->show();
    HostEdit->show();
    reedit->show();
    PortEdit->show();
    AccountButton->show();
}

void Tmform::AccountButtonClick() {
    app::AccountDialog dialog(account_, accountChosen_, PortEdit->text(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    accountChosen_ = true;
    const app::TAccount before = account_;
    account_ = dialog.Account();
    QString password = dialog.Password();
    dialog.PasswordEdit->clear();
    const QString host = HostEdit->text();
    Wipe(nextPassword_);
    storedPasswordRefused_ = false;
    // An access token belongs to the sign-in it came from.
    if (before.SignIn != account_.SignIn || before.UserName != account_.UserName ||
        before.OAuth.ClientId != account_.OAuth.ClientId || before.OAuth.Provider != account_.OAuth.Provider)
        accessToken_.Wipe();
    if (std::optional<app::TOAuthResult> grant = dialog.TakeGrant(); grant && account_.SignIn == app::TSignIn::OAuth)
        KeepGrant(*grant, dialog.ClientSecret());
    dialog.ClientSecretEdit->clear();
    if (!account_.LogsIn() || account_.SignIn != app::TSignIn::Password) {
        Wipe(password);
    } else if (!password.isEmpty()) {
        if (account_.RememberPassword) RememberPassword(account_.UserName, host, password);
        nextPassword_ = std::exchange(password, {});
    }
    // A password no longer to be remembered is taken out of the store.
    const bool forget = before.LogsIn() && before.RememberPassword &&
                        (!account_.LogsIn() || !account_.RememberPassword || before.UserName != account_.UserName);
    if (forget) {
        secrets_.Remove(before.UserName, host, [this](const app::TSecretResult& result) {
            TApplication::Guard(this, [&] {
                if (result.outcome == app::TSecretResult::Outcome::Unusable)
                    ShowStoreProblem(tr("The remembered password could not be removed"), result);
            });
        });
    }
}

void Tmform::ConnectButtonClick() {
    // The secret store is still on it: the send goes on once it answers.
    if (waitingForStore_) return;
    storeProblemShown_ = false;
    SmtpClient->SetHost(Utf8(HostEdit->text()));
    SmtpClient->SetPort(Utf8(PortEdit->text()));
    SmtpClient->SetSignOn(app::MessageBytes(SignOnEdit->text(), NeedsUtf8()));
    SmtpClient->SetSecurity(account_.Security);
    SmtpClient->SetCaFile(Utf8(account_.CaFile));
    SmtpClient->SetUserName(account_.LogsIn() ? Utf8(account_.UserName) : std::string());
    // Only EHLO can ask for SMTPUTF8; an all-ASCII send greets as it always did.
    SmtpClient->SetGreeting(HasNonAsciiAddress() ? smtp::smtpGreetingEhlo : smtp::smtpGreetingHelo);
    SmtpClient->SetAuthMechanism(smtp::smtpAuthAuto);
    SmtpClient->SetClientCertFile({});
    SmtpClient->SetClientKeyFile({});
    if (!account_.LogsIn()) {
        SmtpClient->Open();
        return;
    }
    switch (account_.SignIn) {
    case app::TSignIn::Password: OpenWithPassword(); return;
    case app::TSignIn::OAuth: OpenWithOAuth(); return;
    case app::TSignIn::ClientCertificate: OpenWithCertificate(); return;
    }
}

void Tmform::OpenWithCertificate() {
    passwordFrom_ = PasswordFrom::Passphrase;
    SmtpClient->SetAuthMechanism(smtp::smtpAuthExternal);
    SmtpClient->SetClientCertFile(Utf8(account_.ClientCertFile));
    SmtpClient->SetClientKeyFile(Utf8(account_.ClientKeyFile));
    const QString key = account_.ClientKeyFile.isEmpty() ? account_.ClientCertFile : account_.ClientKeyFile;
    if (!platform::KeyNeedsPassphrase(Utf8(key))) {
        OpenWith({});
        return;
    }
    // Asked at each send: a passphrase is never remembered.
    std::optional<QString> passphrase = AskSecret(tr("Passphrase of the key %1:").arg(key));
    if (!passphrase) {
        DisplayMemo->AddLine(tr("No passphrase given: nothing was sent."));
        return;
    }
    OpenWith(std::move(*passphrase));
}

void Tmform::OpenWithOAuth() {
    if (accessToken_.Usable()) {
        OpenWithToken();
        return;
    }
    accessToken_.Wipe();
    if (const QString problem = account_.OAuth.Problem(); !problem.isEmpty()) {
        DisplayMemo->AddLine(
            tr("OAuth 2.0 sign-in: %1; open the account dialog. Nothing was sent.").arg(problem));
        return;
    }
    waitingForStore_ = true;
    secrets_.Read(
        account_.UserName, HostEdit->text(),
        [this](const app::TSecretResult& result) {
            TApplication::Guard(this, [&] {
                waitingForStore_ = false;
                switch (result.outcome) {
                case app::TSecretResult::Outcome::Done:
                    if (std::optional<app::TOAuthGrant> grant = app::TOAuthGrant::FromSecret(result.Password)) {
                        RenewAccessToken(std::move(*grant));
                        return;
                    }
                    AskToSignIn(tr("The secret store holds no usable sign-in for this account."), {});
                    return;
                case app::TSecretResult::Outcome::NotFound:
                    AskToSignIn(tr("This account has not signed in with OAuth 2.0 yet."), {});
                    return;
                case app::TSecretResult::Outcome::Unusable:
                    ShowStoreProblem(tr("The OAuth 2.0 sign-in could not be read"), result);
                    DisplayMemo->AddLine(tr("Nothing was sent."));
                    return;
                }
            });
        },
        app::TSecretKind::OAuthGrant);
}

void Tmform::RenewAccessToken(app::TOAuthGrant grant) {
    waitingForStore_ = true;
    const QString clientSecret = grant.ClientSecret;
    refresh_ =
        std::make_unique<app::OAuthRefresh>(account_.OAuth, grant, [this, clientSecret](app::TOAuthResult result) {
            TApplication::Guard(this, [&] {
                waitingForStore_ = false;
                // This handler belongs to it: it goes once the handler is over.
                refresh_.release()->deleteLater();
                switch (result.outcome) {
                case app::TOAuthResult::Outcome::Granted:
                    // A provider that hands out a new refresh token has retired the old one.
                    KeepGrant(result, clientSecret, [this] { OpenWithToken(); });
                    return;
                case app::TOAuthResult::Outcome::Refused:
                    DisplayMemo->AddLine(
                        tr("The OAuth 2.0 sign-in could not be renewed: %1.").arg(result.Problem));
                    AskToSignIn(tr("The provider no longer accepts the sign-in of this account."),
                                clientSecret);
                    return;
                case app::TOAuthResult::Outcome::Failed:
                    DisplayMemo->AddLine(
                        tr("The OAuth 2.0 access token could not be renewed: %1. Nothing was sent.")
                            .arg(result.Problem));
                    return;
                }
            });
        });
    grant.Wipe();
}

void Tmform::AskToSignIn(const QString& why, const QString& clientSecret) {
    QMessageBox question(QMessageBox::Question, TApplication::Title(),
                         tr("%1\nSign in again through the browser now?").arg(why),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::Yes);
    if (question.exec() != QMessageBox::Yes) {
        DisplayMemo->AddLine(tr("%1 Sign in again in the account dialog. Nothing was sent.").arg(why));
        return;
    }
    SignInThenSend(clientSecret);
}

void Tmform::SignInThenSend(const QString& clientSecret) {
    waitingForStore_ = true;
    DisplayMemo->AddLine(tr("Waiting for the sign-in in the browser."));
    signIn_ = std::make_unique<app::OAuthSignIn>(
        account_.OAuth, clientSecret, app::OpenInBrowser, [this, clientSecret](app::TOAuthResult result) {
            TApplication::Guard(this, [&] {
                waitingForStore_ = false;
                signIn_.release()->deleteLater();
                if (result.outcome == app::TOAuthResult::Outcome::Granted && !result.RefreshToken.isEmpty()) {
                    KeepGrant(result, clientSecret, [this] { OpenWithToken(); });
                    return;
                }
                DisplayMemo->AddLine(tr("Not signed in: %1. Nothing was sent.")
                                         .arg(result.Problem.isEmpty() ? tr("no refresh token was granted")
                                                                       : result.Problem));
            });
        });
    signIn_->Start();
}

void Tmform::KeepGrant(const app::TOAuthResult& result, const QString& clientSecret, std::function<void()> then) {
    accessToken_ = result.Access;
    if (result.RefreshToken.isEmpty()) {
        if (then) then();
        return;
    }
    app::TOAuthGrant grant{result.RefreshToken, clientSecret};
    QString secret = grant.ToSecret();
    grant.Wipe();
    waitingForStore_ = true;
    secrets_.Write(
        account_.UserName, HostEdit->text(), secret,
        [this, then = std::move(then)](const app::TSecretResult& written) {
            TApplication::Guard(this, [&] {
                waitingForStore_ = false;
                if (written.outcome != app::TSecretResult::Outcome::Done)
                    ShowStoreProblem(tr("The OAuth 2.0 sign-in was not kept"), written);
                if (then) then();
            });
        },
        app::TSecretKind::OAuthGrant);
    Wipe(secret);
}

void Tmform::OpenWithToken() {
    passwordFrom_ = PasswordFrom::Token;
    QByteArray bytes = accessToken_.Token.toUtf8();
    std::string token(bytes.constData(), static_cast<size_t>(bytes.size()));
    Wipe(bytes);
    // OAUTHBEARER where the server offers it, unless the settings name one.
    const bool bearer = account_.Auth.compare(QLatin1String("oauthbearer"), Qt::CaseInsensitive) == 0;
    SmtpClient->SetAuthMechanism(bearer ? smtp::smtpAuthOAuthBearer : smtp::smtpAuthOAuth2);
    // The client wipes its copy when the login ends, however it ends.
    SmtpClient->SetPassword(token);
    std::fill(token.begin(), token.end(), '\0');
    SmtpClient->Open();
}

void Tmform::OpenWithPassword() {
    if (!nextPassword_.isEmpty()) {
        passwordFrom_ = PasswordFrom::Typed;
        OpenWith(std::exchange(nextPassword_, {}));
        return;
    }
    if (!account_.RememberPassword) {
        AskPassword({}, false);
        return;
    }
    if (storedPasswordRefused_) {
        AskPassword(tr("The server refused the remembered password; the one you type is remembered."),
                    true);
        return;
    }
    waitingForStore_ = true;
    secrets_.Read(account_.UserName, HostEdit->text(), [this](const app::TSecretResult& result) {
        TApplication::Guard(this, [&] {
            waitingForStore_ = false;
            switch (result.outcome) {
            case app::TSecretResult::Outcome::Done:
                passwordFrom_ = PasswordFrom::Store;
                OpenWith(result.Password);
                return;
            case app::TSecretResult::Outcome::NotFound:
                AskPassword(tr("No password is remembered for this account yet."), true);
                return;
            case app::TSecretResult::Outcome::Unusable:
                ShowStoreProblem(tr("The password could not be read"), result);
                AskPassword(tr("The secret store could not be used: the password is kept for this "
                                           "send only."),
                            false);
                return;
            }
        });
    });
}

std::optional<QString> Tmform::AskSecret(const QString& label) {
    QInputDialog prompt(this);
    prompt.setWindowTitle(TApplication::Title());
    prompt.setInputMode(QInputDialog::TextInput);
    prompt.setTextEchoMode(QLineEdit::Password);
    prompt.setLabelText(label);
    if (prompt.exec() != QDialog::Accepted) return std::nullopt;
    QString secret = prompt.textValue();
    prompt.setTextValue({});
    return secret;
}

void Tmform::AskPassword(const QString& reason, bool remember) {
    const QString question = tr("Password for %1 at %2:").arg(account_.UserName, HostEdit->text());
    std::optional<QString> typed = AskSecret(reason.isEmpty() ? question : reason + QLatin1Char('\n') + question);
    if (!typed) {
        DisplayMemo->AddLine(tr("No password given: nothing was sent."));
        return;
    }
    QString password = std::move(*typed);
    passwordFrom_ = PasswordFrom::Prompt;
    if (!remember) {
        OpenWith(std::move(password));
        return;
    }
    // Stored before the send, so that a store that refuses is told while
    // the window is there to tell it.
    waitingForStore_ = true;
    RememberPassword(account_.UserName, HostEdit->text(), password, [this, password]() mutable {
        waitingForStore_ = false;
        OpenWith(std::move(password));
    });
}

void Tmform::OpenWith(QString password) {
    QByteArray bytes = password.toUtf8();
    Wipe(password);
    std::string secret(bytes.constData(), static_cast<size_t>(bytes.size()));
    Wipe(bytes);
    // The client wipes its copy when the login ends, however it ends.
    SmtpClient->SetPassword(secret);
    std::fill(secret.begin(), secret.end(), '\0');
    SmtpClient->Open();
}

void Tmform::RememberPassword(const QString& user, const QString& host, QString password,
                              std::function<void()> then) {
    secrets_.Write(user, host, password, [this, then = std::move(then)](const app::TSecretResult& result) {
        TApplication::Guard(this, [&] {
            if (result.outcome != app::TSecretResult::Outcome::Done)
                ShowStoreProblem(tr("The password was not remembered"), result);
            if (then) then();
        });
    });
    Wipe(password);
}

void Tmform::ShowStoreProblem(const QString& what, const app::TSecretResult& result) {
    DisplayMemo->AddLine(tr("%1: %2.").arg(what, result.Problem));
    storeProblemShown_ = true;
}

void Tmform::MailButtonClick() {
    // The character set is chosen before any text is turned into bytes.
    utf8Message_ = NeedsUtf8();
    SmtpClient->SetCharSet(utf8Message_ ? "utf-8" : "iso-8859-1");

    FillRcptName();
    SmtpClient->SetHdrFrom(Bytes(FromEdit->text()));
    // Some providers refuse mail without a Message-ID.
    SmtpClient->SetMessageIdDomain(smtp::TCustomSmtpClient::MessageIdDomainFor(SmtpClient->HdrFrom()));
    // The header lists the field's entries as an address list: "," where ";" parted them.
    SmtpClient->SetHdrTo(smtp::addresslist::EntriesText(Bytes(ToEdit->text())));
    SmtpClient->SetHdrSubject(Bytes(reedit->text()));  // the client encodes it
    SmtpClient->SetSignOn(Bytes(SignOnEdit->text()));
    SmtpClient->SetFromName(Bytes(FromEdit->text()));
    platform::TStringList files;
    for (const QString& line : FileAttachMemo->Lines()) files.Add(Utf8(line));  // file names are UTF-8 here
    SmtpClient->SetEmailFiles(&files);
    SmtpClient->SetHost(Utf8(HostEdit->text()));
    SmtpClient->SetPort(Utf8(PortEdit->text()));
    // Said before the first line is asked for, so that the header declares it.
    const bool asciiText = !platform::HasEightBit(Bytes(mess->toPlainText()));
    SmtpClient->SetGetDataText(asciiText ? smtp::smtpDataAscii : smtp::smtpDataEightBit);
    try {
        SmtpClient->Mail();
    } catch (const smtp::SmtpAddressRefused& e) {
        // The server cannot take an address: told like a refused recipient.
        DisplayMemo->AddLine(app::TextFromBytes(e.Address()) + QStringLiteral(": ") + app::TextFromBytes(e.what()) +
                             QStringLiteral(" <<- error in wsocket"));
        AbortButton->show();
    }
}

void Tmform::QuitButtonClick() { SmtpClient->Quit(); }

void Tmform::AbortButtonClick() {
    SmtpClient->Abort();
    AbortButton->hide();
    // The connection is gone: Connect is the way on, with the typed message.
    ConnectButton->show();
}

// ---- Client handlers ------------------------------------------------------

void Tmform::SmtpClientDisplay(platform::TObject* /*Sender*/, const std::string& Msg) {
    if (DisplayMemo->LineCount() > kDisplayLimit) DisplayMemo->clear();
    DisplayMemo->AddLine(app::TextFromBytes(Msg));
}

void Tmform::SmtpClientGetData(platform::TObject* /*Sender*/, int32_t LineNum, char* MsgLine, int32_t MaxLen,
                               bool& More) {
    const QStringList lines = mess->Lines();
    if (LineNum < 1 || LineNum > lines.size()) {
        More = false;
        return;
    }
    if (MaxLen < 1) return;
    const std::string line = Bytes(lines[LineNum - 1]);
    size_t count = line.size();
    if (count >= static_cast<size_t>(MaxLen)) {
        count = static_cast<size_t>(MaxLen) - 1;
        // Never half a UTF-8 character.
        while (utf8Message_ && count > 0 && (static_cast<unsigned char>(line[count]) & 0xC0) == 0x80) --count;
    }
    std::memcpy(MsgLine, line.data(), count);
    MsgLine[count] = '\0';
}

void Tmform::SmtpClientHeaderLine(platform::TObject* /*Sender*/, char* Msg, int32_t Size) {
    static constexpr char kAdded[] = "\r\nComments: This is a test";
    if (!Msg || Size < 1) return;
    const size_t length = strnlen(Msg, static_cast<size_t>(Size));
    if (length < 5 || length == static_cast<size_t>(Size)) return;
    for (int i = 0; i < 5; ++i) {
        char c = Msg[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "from:"[i]) return;
    }
    // A From line too long to take the addition passes unchanged.
    if (length + sizeof(kAdded) > static_cast<size_t>(Size)) return;
    std::memcpy(Msg + length, kAdded, sizeof(kAdded));
}

void Tmform::SmtpClientRequestDone(platform::TObject* /*Sender*/, smtp::TSmtpRequest RqType, uint16_t Error) {
    DisplayMemo->AddLine(QStringLiteral("RequestDone Rq=%1 Error=%2").arg(int(RqType)).arg(Error));
    // The next Connect asks for a remembered password that the server refused.
    const bool login = RqType == smtp::smtpRqOpen && !SmtpClient->UserName().empty() &&
                       passwordFrom_ != PasswordFrom::Passphrase;
    const bool storedRefused = login && Error == 535 && passwordFrom_ == PasswordFrom::Store;
    if (login && passwordFrom_ != PasswordFrom::Token)
        storedPasswordRefused_ = storedRefused || (storedPasswordRefused_ && Error != 0);
    // A token the server refuses is renewed at the next Connect.
    const bool tokenRefused = login && Error == 535 && passwordFrom_ == PasswordFrom::Token;
    if (tokenRefused) accessToken_.Wipe();
    // A HELO refused with 500 still lets the mail go; a refusal on the way to
    // the security or the login the user chose never does.
    const bool plainOpen = SmtpClient->Security() == smtp::smtpSecurityNone && SmtpClient->UserName().empty();
    if (RqType == smtp::smtpRqOpen && (Error == 0 || (Error == 500 && plainOpen))) {
        ConnectButton->hide();
        MailButton->show();
        AbortButton->show();
        MailButtonClick();
    } else if (Error != 0) {
        DisplayMemo->AddLine(app::TextFromBytes(SmtpClient->LastResponse()) + QStringLiteral(" <<- error in wsocket"));
        AbortButton->show();
        if (storedRefused)
            DisplayMemo->AddLine(
                tr("The server refused the remembered password: Abort, then Connect again to type it."));
        if (tokenRefused)
            DisplayMemo->AddLine(
                tr("The server refused the OAuth 2.0 access token: Abort, then Connect again to renew it."));
        const bool toSend = RqType == smtp::smtpRqOpen || RqType == smtp::smtpRqMail;
        if (toSend && app::IsTemporaryFailure(Error, SmtpClient->LastResponse())) {
            DisplayMemo->AddLine(tr("The server cannot take the message now: it can wait in the outbox."));
            KeepBox = std::make_unique<QMessageBox>(QMessageBox::Question, TApplication::Title(),
                                                    tr("The server cannot take the message now."),
                                                    QMessageBox::NoButton, this);
            KeepBox->setInformativeText(
                tr("Keep it in the outbox: the window closes and the next flush sends it. Or stay, and try "
                   "again later."));
            QPushButton* keep = KeepBox->addButton(tr("Keep in the outbox"), QMessageBox::AcceptRole);
            QPushButton* stay = KeepBox->addButton(tr("Stay"), QMessageBox::RejectRole);
            KeepBox->setDefaultButton(keep);
            KeepBox->setEscapeButton(stay);
            connect(keep, &QPushButton::clicked, this,
                    [this] { TApplication::Guard(this, [this] { KeepInOutboxClick(); }); });
            KeepBox->open();
        }
    }
    // The chain stops after a failed Mail, or after Quit: the last lines
    // then name each recipient that the server refused, after those who got
    // the message when it went.
    if (RqType == smtp::smtpRqMail) mailDelivered_ = Error == 0;
    const bool chainEnds = (RqType == smtp::smtpRqMail && Error != 0) || RqType == smtp::smtpRqQuit;
    const bool refused = chainEnds && ShowRefusedRecipients(mailDelivered_ && RqType == smtp::smtpRqQuit);
    if (RqType == smtp::smtpRqMail && Error == 0) {
        MailButton->hide();
        QuitButtonClick();
    }
    if (RqType == smtp::smtpRqQuit && Error == 0) {
        ConnectButton->show();
        AbortButton->hide();
        if (mailDelivered_) {
            draftTimer_->stop();
            app::TDraft::Remove();
            FlushOutbox();
        }
        // The window stays open so that the user learns who did not get the
        // message, or that the secret store did not do what was asked.
        if (refused || storeProblemShown_) return;
        // The user chose to stay when the settings could not be written.
        if (!close()) return;
        TApplication::Terminate();
    }
}

bool Tmform::ShowRefusedRecipients(bool delivered) {
    QStringList accepted;
    for (const smtp::TSmtpRcptResult& result : SmtpClient->RcptResults())
        if (result.Accepted) accepted << app::TextFromBytes(result.Address);
    if (delivered && accepted.size() < qsizetype(SmtpClient->RcptResults().size()))
        DisplayMemo->AddLine(tr("The message went to %1; not to:").arg(accepted.join(QStringLiteral(", "))));
    bool any = false;
    for (const smtp::TSmtpRcptResult& result : SmtpClient->RcptResults()) {
        if (result.Accepted) continue;
        // The window greets with HELO and so never hears whether the server
        // offers enhanced status codes; a code in their form is read all the
        // same, for the sentence only. The sentence is the component's
        // English, like the reply before it: a protocol line is not translated.
        const smtp::TSmtpStatusCode status =
            result.Status.Present() ? result.Status : smtp::TSmtpStatusCode::Parse(result.Reply);
        DisplayMemo->AddLine(app::TextFromBytes(result.Address) + QStringLiteral(": ") +
                             app::TextFromBytes(smtp::ReplyWithSentence(result.Reply, status)) +
                             QStringLiteral(" <<- error in wsocket"));
        any = true;
    }
    return any;
}

void Tmform::KeepInOutboxClick() {
    // The recipients and the sender as Mail takes them, also when Open failed before it.
    const std::vector<std::string> lines = MessageLines();
    app::TOutboxEnvelope envelope;
    envelope.From = Bytes(FromEdit->text());
    for (const std::string& address : SmtpClient->RcptName()) envelope.Recipients.push_back(address);
    envelope.Host = Utf8(HostEdit->text());
    envelope.Port = Utf8(PortEdit->text());
    envelope.Security = Utf8(app::SecurityWord(account_.Security));
    if (account_.LogsIn()) envelope.User = Utf8(account_.UserName);
    envelope.CaFile = Utf8(account_.CaFile);
    // The flush logs in as this send would have: an OAuth 2.0 account with
    // its token renewed, a certificate account with its certificate.
    if (account_.LogsIn() && account_.AuthWord() != QLatin1String("on")) envelope.Auth = Utf8(account_.AuthWord());
    if (account_.LogsIn() && account_.SignIn == app::TSignIn::ClientCertificate) {
        envelope.ClientCertFile = Utf8(account_.ClientCertFile);
        envelope.ClientKeyFile = Utf8(account_.ClientKeyFile);
    }
    envelope.Tries = 1;
    envelope.LastReply = SmtpClient->LastResponse();
    const std::string id = app::KeepInOutbox(envelope, lines);
    DisplayMemo->AddLine(tr("Kept in the outbox as %1: the next flush sends it.")
                             .arg(QString::fromStdString(id)));
    if (account_.LogsIn() && !account_.RememberPassword)
        DisplayMemo->AddLine(
            tr("The flush logs in with the remembered password: remember it in the account dialog."));
    draftTimer_->stop();
    app::TDraft::Remove();
    SmtpClient->Abort();
    AbortButton->hide();
    ConnectButton->show();
    if (!close()) return;
    TApplication::Terminate();
}

std::vector<std::string> Tmform::MessageLines() {
    // The header the client writes, in its order, with the line that the
    // From handler adds.
    utf8Message_ = NeedsUtf8();
    const std::string charset = utf8Message_ ? "utf-8" : "iso-8859-1";
    const smtp::headertext::HeaderStyle style{
        charset, HasNonAsciiAddress() ? smtp::headertext::AddressForm::Utf8 : smtp::headertext::AddressForm::Ascii,
        smtp::headertext::TextSource::Property};
    FillRcptName();
    const std::string hdrTo = smtp::addresslist::EntriesText(Bytes(ToEdit->text()));
    const std::string from = Bytes(FromEdit->text());
    std::string fromLine = smtp::headertext::AddressHeader("From", from, style);
    std::vector<char> buffer(smtp::TCustomSmtpClient::kLineBufferSize, '\0');
    if (fromLine.size() < buffer.size()) {
        std::copy(fromLine.begin(), fromLine.end(), buffer.begin());
        SmtpClientHeaderLine(nullptr, buffer.data(), static_cast<int32_t>(buffer.size()));
        fromLine = buffer.data();
    }
    const std::string body = Bytes(mess->toPlainText());
    std::vector<std::string> fields{fromLine,
                                    smtp::headertext::AddressHeader("To", hdrTo, style),
                                    smtp::headertext::UnstructuredHeader("Subject", Bytes(reedit->text()), style)};
    if (!platform::Trim(from).empty()) fields.push_back(smtp::headertext::AddressHeader("Sender", from, style));
    fields.push_back("Mime-Version: 1.0");
    fields.push_back("Content-Type: text/plain; charset=\"" + charset + "\"");
    if (platform::HasEightBit(body)) fields.push_back("Content-Transfer-Encoding: 8bit");
    fields.push_back("Date: " + smtp::TCustomSmtpClient::FormatMessageDate(platform::Now()));
    fields.push_back("Message-ID: " + smtp::TCustomSmtpClient::MakeMessageId(
                                          smtp::TCustomSmtpClient::MessageIdDomainFor(from)));
    std::vector<std::string> lines;
    for (const std::string& field : fields) {
        size_t start = 0;
        for (size_t end; (end = field.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(field.substr(start, end - start));
        lines.push_back(field.substr(start));
    }
    lines.emplace_back();
    for (const QString& line : mess->Lines()) lines.push_back(Bytes(line));
    return lines;
}

void Tmform::SaveDraft() {
    try {
        app::TDraft::Save(mess->toPlainText());
    } catch (const app::TOutboxError& e) {
        DisplayMemo->AddLine(tr("The draft could not be saved: %1.").arg(app::TextFromBytes(e.what())));
    }
}

void Tmform::FlushOutbox() {
    if (app::WaitingInOutbox() == 0) return;
    if (!app::StartFlush(FlushProgram))
        DisplayMemo->AddLine(tr("The outbox could not be flushed: %1 did not start.").arg(FlushProgram));
}

// ---- Private operations ---------------------------------------------------

void Tmform::FillRcptName() {
    platform::TStrings& rcpt = SmtpClient->RcptName();
    rcpt.Clear();
    // The field is an address list with ";" or "," between its entries.
    // Entries that name nobody (a trailing ";", or ";;") add nothing: a
    // "RCPT TO:<>" for them would be refused and, coming last, fail the mail.
    namespace al = smtp::addresslist;
    for (const al::Mailbox& box : al::Parse(Bytes(ToEdit->text()), al::Separators::CommaOrSemicolon).Mailboxes)
        rcpt.Add(box.Address);
}

std::unique_ptr<QMessageBox> Tmform::MakeErrorBox(const QString& text) {
    return std::make_unique<QMessageBox>(QMessageBox::Critical, TApplication::Title(), text, QMessageBox::Ok, this);
}

std::unique_ptr<QMessageBox> Tmform::MakeClosingBox(const QString& text) {
    auto box = MakeErrorBox(text);
    box->setStandardButtons(QMessageBox::NoButton);
    box->setInformativeText(tr("The settings of this session cannot be saved."));
    box->addButton(tr("Close without saving"), QMessageBox::DestructiveRole);
    QPushButton* stay = box->addButton(tr("Stay"), QMessageBox::RejectRole);
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    return box;
}

void Tmform::ApplicationException(QObject* /*Sender*/, const std::exception& E) {
    const QString text = app::ErrorBoxText(app::TranslatedError(app::TextFromBytes(E.what())));
    if (ErrorBoxHook) {
        ErrorBoxHook(TApplication::Title(), text);
        return;
    }
    MakeErrorBox(text)->exec();
}

bool Tmform::NeedsUtf8() const {
    // Addresses go as UTF-8, and the From and To fields hold them.
    return HasNonAsciiAddress() ||
           !app::FitsLatin1(QStringList{ToEdit->text(), FromEdit->text(), SignOnEdit->text(), HostEdit->text(),
                                        reedit->text(), PortEdit->text(), mess->toPlainText()});
}

bool Tmform::HasNonAsciiAddress() const {
    for (const QLineEdit* edit : {ToEdit, FromEdit})
        for (QChar c : edit->text())
            if (c.unicode() >= 0x80) return true;
    return false;
}

void Tmform::Load(QLineEdit* edit, const std::string& bytes) {
    edit->setText(app::TextFromBytes(bytes));  // UTF-8, or else the older 8-bit text
    edit->setCursorPosition(0);  // a loaded field shows the start of its text, not the end
    loaded_[edit] = {edit->text(), bytes};
}

std::string Tmform::Stored(const QLineEdit* edit) const {
    // A value the user did not change goes back byte for byte, whatever its encoding.
    if (auto it = loaded_.find(edit); it != loaded_.end() && it->second.text == edit->text()) return it->second.bytes;
    return Utf8(edit->text());
}

std::string Tmform::Bytes(const QString& text) const { return app::MessageBytes(text, utf8Message_); }

// ---- Geometry -------------------------------------------------------------

QRect Tmform::Outer() const {
    if (!framed_) return outer_;
    const QRect client = app::ClientOnScreen(this);
    if (requested_) {
        // Our own change is still on its way: the window manager has not
        // shown the window yet, or shows it elsewhere for the moment.
        if (client != *requested_ || !app::IsViewable(this)) return outer_;
        requested_.reset();
    }
    return app::OuterFromClient(client, app::FrameOf(this)).value_or(outer_);
}

void Tmform::SetOuterLeft(int value) {
    outer_.moveLeft(value);
    PlaceWindow();
}

void Tmform::SetOuterTop(int value) {
    outer_.moveTop(value);
    PlaceWindow();
}

void Tmform::SetOuterWidth(int value) {
    outer_.setWidth(std::clamp(value, 1, kMaxWindowSide));
    PlaceWindow();
}

void Tmform::SetOuterHeight(int value) {
    outer_.setHeight(std::clamp(value, 1, kMaxWindowSide));
    PlaceWindow();
}

void Tmform::KeepReachable() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    const std::optional<QMargins> frame = app::FrameOf(this);
    const QRect kept = app::KeepReachable(outer_, frame ? frame->top() : 0, areas);
    if (kept == outer_) return;
    outer_ = kept;
    PlaceWindow();
}

void Tmform::PlaceWindow() {
    const std::optional<QMargins> frame = app::FrameOf(this);
    framed_ = frame.has_value();
    if (frame) {
        requested_ = app::ClientFromOuter(outer_, *frame);
        const QScopedValueRollback placing(placing_, true);
        setGeometry(*requested_);
        Outer();  // settles at once on a window system that takes it at once
        return;
    }
    // Until the window manager has told its frame, the client takes the
    // outer rectangle; it is placed again once the frame is known.
    requested_.reset();
    const QScopedValueRollback placing(placing_, true);
    setGeometry(outer_);
}

void Tmform::FollowWindow() {
    if (placing_) return;
    if (!framed_) {
        if (app::FrameOf(this)) PlaceWindow();
        return;
    }
    outer_ = Outer();
}

void Tmform::AlignControls() {
    const int w = width();
    ToolsPanel->setGeometry(0, 0, w, ToolsPanel->height());
    mess->setGeometry(0, ToolsPanel->height(), w, mess->height());
    const int top = ToolsPanel->height() + mess->height();
    DisplayMemo->setGeometry(0, top, w, std::max(0, height() - top));
    // Mirrored, the controls keep to the right edge as they keep to the left.
    if (layoutDirection() == Qt::RightToLeft)
        for (const auto& [control, place] : designedPlaces_) control->move(w - place.x() - place.width(), place.y());
}

// ---- Qt events ------------------------------------------------------------

void Tmform::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored by the window system is not shown anew.
    if (!event->spontaneous()) TApplication::Guard(this, [this] { FormShow(); });
}

void Tmform::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    TApplication::Guard(this, [this] { FormResize(); });
    AlignControls();
    if (SettingsLoaded) FollowWindow();
}

void Tmform::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (SettingsLoaded) FollowWindow();
}

bool Tmform::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (SettingsLoaded && app::IsPlacementNews(this, eventType, message)) FollowWindow();
    return QWidget::nativeEvent(eventType, message, result);
}

void Tmform::closeEvent(QCloseEvent* event) {
    // Another close while the user is asked waits for the answer.
    if (closing_) {
        event->ignore();
        return;
    }
    const QScopedValueRollback closing(closing_, true);
    QString failure;
    try {
        FormClose();
    } catch (const std::exception& e) {
        failure = app::ErrorBoxText(app::TranslatedError(app::TextFromBytes(e.what())));
    } catch (...) {
        failure = tr("Unknown exception.");
    }
    // When the settings could not be written, the user may still end the
    // program, unsaved; staying is the default.
    if (!failure.isEmpty()) {
        auto box = MakeClosingBox(failure);
        box->exec();
        event->setAccepted(box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole);
        return;
    }
    event->accept();
}

bool Tmform::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ToolsPanel && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        TApplication::Guard(this, [this] { ToolsPanelDblClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
