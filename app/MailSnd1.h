// SPDX-License-Identifier: MIT
// Tmform, the program's one window: the message and server fields, the
// status log, the SMTP client it owns and the handlers that drive it (one
// click on Connect runs Open, Mail and Quit and then closes the window,
// unless the server refused a recipient), the mail account it logs in
// with and the password it asks for or remembers in the secret store,
// the loading and saving of the settings file, the draft of the message
// field, and the outbox a message waits in when its server cannot take it.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/Account.h"
#include "account/OAuth.h"
#include "account/SecretStore.h"
#include "smtp/SmtpProt.h"
#include "ui_MailSnd1.h"

class QMessageBox;
class QTimer;
namespace platform {
class QtEventLoop;
}

class Tmform : public QWidget, public Ui_Tmform {
    // The window's texts are translated in the context of its description.
    Q_DECLARE_TR_FUNCTIONS(Tmform)

public:
    // The client runs on loop, the Qt loop that serves this window.
    explicit Tmform(platform::QtEventLoop& loop, QWidget* parent = nullptr);
    ~Tmform() override;

    std::unique_ptr<smtp::TSmtpCli> SmtpClient;

    // Window handlers.
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();
    void messChange();
    void ToolsPanelDblClick();
    void SetupClick();
    void AccountButtonClick();
    void ConnectButtonClick();
    void MailButtonClick();
    void QuitButtonClick();
    void AbortButtonClick();

    // Client handlers.
    void SmtpClientDisplay(platform::TObject* Sender, const std::string& Msg);
    void SmtpClientGetData(platform::TObject* Sender, int32_t LineNum, char* MsgLine, int32_t MaxLen, bool& More);
    void SmtpClientHeaderLine(platform::TObject* Sender, char* Msg, int32_t Size);
    void SmtpClientRequestDone(platform::TObject* Sender, smtp::TSmtpRequest RqType, uint16_t Error);

    // The outer rectangle, frame included, as the settings store it.
    QRect Outer() const;
    int OuterLeft() const { return Outer().left(); }
    int OuterTop() const { return Outer().top(); }
    int OuterWidth() const { return Outer().width(); }
    int OuterHeight() const { return Outer().height(); }
    void SetOuterLeft(int value);
    void SetOuterTop(int value);
    void SetOuterWidth(int value);
    void SetOuterHeight(int value);

    // Whether the first show asks the window manager for the frame before the
    // window is shown; cleared, the frame becomes known only once the window
    // is shown, as with managers that cannot tell in advance (for tests).
    bool FrameInAdvance = true;

    // The error box as ApplicationException shows it.
    std::unique_ptr<QMessageBox> MakeErrorBox(const QString& text);
    // The error box of a close whose settings could not be written: the
    // user closes without saving, or stays (the default).
    std::unique_ptr<QMessageBox> MakeClosingBox(const QString& text);
    // When set, ApplicationException hands caption and text to it instead
    // of showing the modal box (for tests).
    std::function<void(const QString& caption, const QString& text)> ErrorBoxHook;

    // The program that flushes the outbox (ostrel-vorbel-send).
    QString FlushProgram;
    // The offer that follows a send the server could not take now: keep
    // the message in the outbox, or stay. Shown without blocking.
    std::unique_ptr<QMessageBox> KeepBox;
    // Puts the message into the outbox and closes the window.
    void KeepInOutboxClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    friend class TestMailWindow;
    friend class TestMailWindowDesktop;
    friend class TestWindowOAuth;

    void FillRcptName();
    // Open with a login: with the password typed in the account dialog, the
    // remembered one, or one the user is asked for now.
    void OpenWithPassword();
    // Asks for the password (a modal prompt) and opens with it; reason,
    // when not empty, says why. Cancelled, nothing is sent.
    void AskPassword(const QString& reason, bool remember);
    // A modal prompt for a secret, echoed as dots; nullopt when cancelled.
    std::optional<QString> AskSecret(const QString& label);
    // Open with the client certificate (EXTERNAL), asking for the key's
    // passphrase when the key has one.
    void OpenWithCertificate();
    void OpenWith(QString password);
    // Stores the password, tells when the store refused, then runs then.
    void RememberPassword(const QString& user, const QString& host, QString password,
                          std::function<void()> then = {});
    // Adds a line telling what went wrong with the secret store.
    void ShowStoreProblem(const QString& what, const app::TSecretResult& result);
    // Open with an OAuth 2.0 access token: the one in memory while it is
    // good, else one renewed with the refresh token of the secret store;
    // a provider that refuses the renewal has the user asked to sign in again.
    void OpenWithOAuth();
    void RenewAccessToken(app::TOAuthGrant grant);
    // Asks whether to sign in through the browser now (why says why); yes
    // runs the sign-in and then the send.
    void AskToSignIn(const QString& why, const QString& clientSecret);
    void SignInThenSend(const QString& clientSecret);
    // Keeps what a sign-in granted: the refresh token (with the client
    // secret) in the secret store, the access token here; then runs then.
    void KeepGrant(const app::TOAuthResult& result, const QString& clientSecret, std::function<void()> then = {});
    void OpenWithToken();
    // Adds an error line for each recipient of the last Mail that the
    // server refused, with its reply, after one naming those who got the
    // message when it was delivered; false when none was refused.
    bool ShowRefusedRecipients(bool delivered);
    void ApplicationException(QObject* Sender, const std::exception& E);
    // The message as the outbox keeps it: header lines, the empty line,
    // the body lines.
    std::vector<std::string> MessageLines();
    void SaveDraft();
    // Runs the flush when something waits in the outbox.
    void FlushOutbox();

    // The message's character set: UTF-8 when some character of the fields
    // or the memo is outside ISO 8859-1, or an address field is not ASCII.
    bool NeedsUtf8() const;
    // The From or To field holds more than ASCII.
    bool HasNonAsciiAddress() const;
    std::string Bytes(const QString& text) const;
    // Puts a stored value into its field, remembering what was read.
    void Load(QLineEdit* edit, const std::string& bytes);
    // What FormClose stores for a field: the bytes read when the text is as
    // loaded, else the text in UTF-8.
    std::string Stored(const QLineEdit* edit) const;
    void ApplyFonts();
    // Widens a button whose translated caption needs more room than the
    // designed width, into free room beside it.
    void FitButtons();
    // What the designed top alignment of ToolsPanel and mess and the
    // client alignment of DisplayMemo keep up.
    void AlignControls();
    // Moves outer_ onto the nearest screen when its title bar is out of reach.
    void KeepReachable();
    // Puts the window where outer_ says, as well as the frame known so far allows.
    void PlaceWindow();
    // Called whenever the frame or the place may have changed: places the
    // window again once its frame has become known, and otherwise lets
    // outer_ follow where the user has put it.
    void FollowWindow();

    std::string IniFileName;
    bool SettingsLoaded = false;
    app::TAccount account_;
    // The settings file had an "Account" section, or the account dialog
    // was accepted: the section is written at closing.
    bool accountChosen_ = false;
    // Typed in the account dialog, for the next send only.
    QString nextPassword_;
    // A line about the secret store was added since Connect: the window
    // stays open at the end of the send, for the user to read it.
    bool storeProblemShown_ = false;
    // The last Mail ended well: its accepted recipients have the message.
    bool mailDelivered_ = false;
    // Where the password of the login under way came from; Token: an OAuth
    // 2.0 access token stands in its place; Passphrase: the client key's.
    enum class PasswordFrom { Typed, Store, Prompt, Token, Passphrase } passwordFrom_ = PasswordFrom::Typed;
    // The OAuth 2.0 access token, in memory only; wiped when the server
    // refuses it, so that the next Connect renews it.
    app::TAccessToken accessToken_;
    // The renewal or the browser sign-in under way for a Connect.
    std::unique_ptr<app::OAuthRefresh> refresh_;
    std::unique_ptr<app::OAuthSignIn> signIn_;
    // The server refused the remembered password: the next Connect asks.
    bool storedPasswordRefused_ = false;
    // The secret store has been asked for the password, or to keep it, and
    // has not answered: Connect waits.
    bool waitingForStore_ = false;
    app::SecretStore secrets_;
    bool utf8Message_ = false;
    // The placement as stored: set by the settings and the handlers, and
    // following the window once the window system has put it there.
    QRect outer_;
    struct LoadedValue {
        QString text;  // as the field showed it after loading
        std::string bytes;  // as read from the file
    };
    std::map<const QLineEdit*, LoadedValue> loaded_;
    // outer_ was applied with the frame known.
    bool framed_ = false;
    // The client rectangle asked of the window system and not yet seen there.
    mutable std::optional<QRect> requested_;
    // The window is being placed: what it reports meanwhile is our own doing.
    bool placing_ = false;
    // A close is under way (its error box may be waiting for the user).
    bool closing_ = false;
    // Writes the draft once the typing pauses.
    QTimer* draftTimer_ = nullptr;
    // The places of ToolsPanel's controls as designed, left to right; a
    // language written from right to left mirrors them.
    std::vector<std::pair<QWidget*, QRect>> designedPlaces_;
};

// The main window, set by the program's entry.
extern Tmform* mform;
