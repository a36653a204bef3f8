// SPDX-License-Identifier: MIT
// The window's OAuth 2.0 sign-in end to end: the account dialog runs the
// authorization code flow with PKCE through a stand-in browser (BROWSER is
// tests/support/stand-in-browser, which follows the OAuth server's redirect
// back to the program's loopback listener), the refresh token goes to a
// real secret store (scripts/with-secret-store), and Connect sends through
// the private Dovecot with OAUTHBEARER (which it offers beside XOAUTH2) into
// the Postfix Maildir; a client certificate signs in with EXTERNAL, and a
// password with the strongest mechanism Dovecot offers. An access token
// that expired is renewed before the send without a word to the user; a
// renewal the provider refuses asks the user to sign in again; a consent
// refused in the browser is told. ostrel-vorbel-send sends through the
// account the window set up, renewing the token itself. No token ever shows
// in the status log, the settings file or -v output. Reads the OV_DOVECOT_*,
// OV_OAUTH_* and OV_MAILDIR variables of the fixtures.
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>

#include "account/SecretStore.h"
#include "account/Settings.h"
#include "app/AccountDialog.h"
#include "app/Application.h"
#include "app/MailSnd1.h"
#include "platform/IniFile.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/QtTestMain.h"
#include "tests/app/SecretStoreLookup.h"
#include "tests/send/RunProgram.h"
#include "tests/support/Maildir.h"

using app::TApplication;
using testsupport::DialogDriver;

namespace {

constexpr int kLimit = 30000;  // ms; only a broken build waits that long

QString Env(const char* name) { return qEnvironmentVariable(name); }

}  // namespace

class TestWindowOAuth : public QObject {
    Q_OBJECT

public:
    explicit TestWindowOAuth(platform::QtEventLoop& loop) : loop_(loop) {}

private:
    platform::QtEventLoop& loop_;
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<Tmform> form_;
    QStringList boxes_;
    QNetworkAccessManager network_;

    QString IniPath() const {
        return config_->filePath(QString::fromStdString(app::SettingsFileName(TApplication::ExeName())));
    }
    QString OAuthUrl(const char* path) const { return Env("OV_OAUTH_URL") + QLatin1String(path); }
    QString User() const { return Env("OV_DOVECOT_USER"); }
    QString Host() const { return Env("OV_DOVECOT_HOST"); }

    // Settings that point at Dovecot's submission port with an account
    // that signs in with the OAuth server of the tests.
    void WriteSettings(const QString& subject) {
        platform::TIniFile ini(IniPath().toStdString());
        ini.WriteString("Data", "HostName", Host().toStdString());
        ini.WriteString("Data", "Port", Env("OV_DOVECOT_SUBMISSION_PORT").toStdString());
        ini.WriteString("Data", "From", "oauth@example.org");
        ini.WriteString("Data", "To", "reader@example.org");
        ini.WriteString("Data", "Subject", subject.toStdString());
        ini.WriteString("Data", "SignOn", "oauth-test");
        ini.WriteString("Account", "Security", "STARTTLS");
        ini.WriteString("Account", "UserName", User().toStdString());
        ini.WriteString("Account", "CaFile", Env("OV_DOVECOT_CA_FILE").toStdString());
    }
    Tmform* Show() {
        TApplication::ResetTerminated();
        form_ = std::make_unique<Tmform>(loop_);
        form_->ErrorBoxHook = [this](const QString&, const QString& text) { boxes_ << text; };
        form_->show();
        return form_.get();
    }
    static QString UniqueSubject(const char* what) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        return QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(now);
    }
    // A request to the OAuth server of the tests; its body.
    QByteArray Call(const QByteArray& verb, const QString& url) {
        std::unique_ptr<QNetworkReply> reply(network_.sendCustomRequest(QNetworkRequest(QUrl(url)), verb));
        QDeadlineTimer deadline(kLimit);
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!reply->isFinished() || reply->error() != QNetworkReply::NoError)
            QTest::qFail(qPrintable("no answer from " + url), __FILE__, __LINE__);
        return reply->readAll();
    }
    // How many requests of the token endpoint asked for this grant type.
    int Grants(const QString& type) {
        int count = 0;
        for (const QJsonValue& entry : QJsonDocument::fromJson(Call("GET", OAuthUrl("/test/log"))).array())
            if (entry[QLatin1String("grant_type")].toString() == type) ++count;
        return count;
    }
    // Signs in through the account dialog: the OAuth rows filled for the
    // server of the tests, the browser sign-in, OK. The label's last text
    // goes to status.
    void SignInInDialog(Tmform* f, const QString& clientId, const QString& secret, QString* status = nullptr) {
        bool signedIn = false;
        auto dialog = DialogDriver::Next<app::AccountDialog>([&](app::AccountDialog* d) {
            d->SignInBox->setCurrentIndex(int(app::TSignIn::OAuth));
            d->ProviderBox->setCurrentIndex(int(app::TOAuthProvider::Custom));
            QVERIFY(d->SignInButton->isVisibleTo(d));
            QVERIFY(d->TokenUrlEdit->isVisibleTo(d));
            QVERIFY(!d->PasswordEdit->isVisibleTo(d));
            d->ClientIdEdit->setText(clientId);
            d->ClientSecretEdit->setText(secret);
            d->AuthorizationUrlEdit->setText(OAuthUrl("/authorize"));
            d->TokenUrlEdit->setText(OAuthUrl("/token"));
            d->ScopeEdit->setText(QStringLiteral("mail"));
            QTest::mouseClick(d->SignInButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!d->SignInStatusLabel->text().startsWith(QLatin1String("Waiting")), kLimit);
            if (status) *status = d->SignInStatusLabel->text();
            signedIn = d->SignInStatusLabel->text().startsWith(QLatin1String("Signed in"));
            d->accept();
        });
        f->AccountButtonClick();
        QVERIFY(dialog->Came());
        if (!status) QVERIFY(signedIn);
        // The grant is on its way to the secret store; Connect waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(!f->waitingForStore_, kLimit);
    }
    // Clicks Connect and waits for the chain to end, well or not.
    void ConnectAndWait(Tmform* f) {
        const qsizetype before = f->DisplayMemo->Lines().size();
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        const QRegularExpression ended(QStringLiteral("^RequestDone Rq=(6 Error=0|\\d+ Error=[1-9])|Nothing was sent"));
        QTRY_VERIFY2_WITH_TIMEOUT(!f->DisplayMemo->Lines().mid(before).filter(ended).isEmpty() || !boxes_.isEmpty(),
                                  qPrintable(f->DisplayMemo->toPlainText()), kLimit);
        QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.join('\n')));
    }
    void CheckDelivered(Tmform* f, const QString& subject) {
        QVERIFY2(TApplication::Terminated(), qPrintable(f->DisplayMemo->toPlainText()));
        testsupport::Maildir mailbox(Env("OV_MAILDIR").toStdString());
        QVERIFY(mailbox.WaitForMessage("\nSubject: " + subject.toStdString() + "\n"));
        QVERIFY(testsupport::ReadWholeFile(Env("OV_DOVECOT_LOG"))
                    .contains("user=<" + User().toUtf8() + ">, method=OAUTHBEARER"));
        CheckNoToken(f);
    }
    // The server's tokens begin "ova-" (access) and "ovr-" (refresh).
    void CheckNoToken(Tmform* f) {
        const QByteArray memo = f->DisplayMemo->toPlainText().toUtf8();
        const QByteArray ini = testsupport::ReadWholeFile(IniPath());
        for (const QByteArray& token :
             {QByteArray("ova-"), QByteArray("ovr-"), Env("OV_OAUTH_CLIENT_SECRET").toUtf8()}) {
            QVERIFY2(!memo.contains(token), memo.constData());
            QVERIFY2(!ini.contains(token), ini.constData());
        }
        QVERIFY(f->SmtpClient->Password().empty());
    }

private slots:
    void initTestCase() {
        if (Env("OV_OAUTH_URL").isEmpty() || Env("OV_DOVECOT_HOST").isEmpty() || Env("OV_MAILDIR").isEmpty())
            QSKIP("no Dovecot and OAuth server of the tests; run through ctest");
        QVERIFY2(!Env("OV_SECRET_STORE").isEmpty(), "run under scripts/with-secret-store");
        QVERIFY2(!Env("BROWSER").isEmpty(), "BROWSER must name tests/support/stand-in-browser");
    }
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
        boxes_.clear();
        // Each test signs in afresh.
        testsupport::ClearSecret(app::SecretStore::Key(User(), Host(), app::TSecretKind::OAuthGrant));
    }
    void cleanup() {
        form_.reset();
        config_.reset();
    }

    void signsInThroughTheBrowserAndSends_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("secret");
        QTest::newRow("public client, PKCE alone") << Env("OV_OAUTH_PUBLIC_CLIENT") << QString();
        QTest::newRow("client with a secret") << Env("OV_OAUTH_CLIENT") << Env("OV_OAUTH_CLIENT_SECRET");
    }
    void signsInThroughTheBrowserAndSends() {
        QFETCH(QString, client);
        QFETCH(QString, secret);
        const QString subject = UniqueSubject("oauth sign-in");
        WriteSettings(subject);
        QFile::remove(Env("OV_BROWSER_LOG"));
        Tmform* f = Show();
        SignInInDialog(f, client, secret);
        // The browser was sent to the authorization endpoint with an S256
        // challenge and a loopback redirect, and came back to the listener.
        const QByteArray browser = testsupport::ReadWholeFile(Env("OV_BROWSER_LOG"));
        QVERIFY2(browser.contains("code_challenge_method=S256") && browser.contains("code_challenge="), browser);
        const QUrlQuery opened(QUrl(QString::fromUtf8(browser.split('\n').first().mid(7))));
        QVERIFY2(opened.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                     .startsWith(QLatin1String("http://127.0.0.1:")),
                 browser);
        QVERIFY2(browser.contains("reached 200 http://127.0.0.1:"), browser);
        // The refresh token (and the client secret) went to the secret store.
        const QString key = app::SecretStore::Key(User(), Host(), app::TSecretKind::OAuthGrant);
        std::optional<QString> stored;
        QTRY_VERIFY_WITH_TIMEOUT((stored = testsupport::LookupSecret(key)) && stored->contains(QLatin1String("ovr-")),
                                 kLimit);
        QCOMPARE(stored->contains(QLatin1String("client_secret")), !secret.isEmpty());

        ConnectAndWait(f);
        CheckDelivered(f, subject);
        // What the settings file keeps of the sign-in: no token, no secret.
        const QByteArray ini = testsupport::ReadWholeFile(IniPath());
        QVERIFY2(ini.contains("Auth=xoauth2") && ini.contains("OAuthClientId=" + client.toUtf8()), ini);
    }

    // An access token past its time is renewed before the send, and a
    // restarted window renews the one it does not have, without a word.
    void anExpiredAccessTokenIsRenewedSilently() {
        const QString subject = UniqueSubject("oauth renewed");
        WriteSettings(subject);
        Tmform* f = Show();
        SignInInDialog(f, Env("OV_OAUTH_PUBLIC_CLIENT"), {});
        // Time passes: the token expires here and at the server.
        QTRY_VERIFY_WITH_TIMEOUT(f->accessToken_.Usable(), kLimit);
        f->accessToken_.ExpiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
        Call("POST", OAuthUrl("/test/expire"));
        const int renewals = Grants(QStringLiteral("refresh_token"));
        ConnectAndWait(f);
        CheckDelivered(f, subject);
        QCOMPARE(Grants(QStringLiteral("refresh_token")), renewals + 1);

        const QString again = UniqueSubject("oauth after a restart");
        platform::TIniFile(IniPath().toStdString()).WriteString("Data", "Subject", again.toStdString());
        form_.reset();
        Tmform* restarted = Show();
        ConnectAndWait(restarted);
        CheckDelivered(restarted, again);
        QCOMPARE(Grants(QStringLiteral("refresh_token")), renewals + 2);
    }

    // A renewal the provider refuses (the user revoked the program's
    // access) asks to sign in again: yes runs the browser and sends; no
    // sends nothing and says where to sign in.
    void aRefusedRenewalAsksToSignInAgain_data() {
        QTest::addColumn<bool>("again");
        QTest::newRow("signs in again") << true;
        QTest::newRow("declines") << false;
    }
    void aRefusedRenewalAsksToSignInAgain() {
        QFETCH(bool, again);
        const QString subject = UniqueSubject("oauth signed in again");
        WriteSettings(subject);
        Tmform* f = Show();
        SignInInDialog(f, Env("OV_OAUTH_PUBLIC_CLIENT"), {});
        QTRY_VERIFY_WITH_TIMEOUT(f->accessToken_.Usable(), kLimit);
        f->accessToken_.Wipe();
        Call("POST", OAuthUrl("/test/revoke"));
        QString question;
        auto box = DialogDriver::Next<QMessageBox>([&](QMessageBox* b) {
            question = b->text();
            b->button(again ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        ConnectAndWait(f);
        QVERIFY(box->Came());
        QVERIFY2(question.contains(QLatin1String("Sign in again through the browser")), qPrintable(question));
        QVERIFY2(f->DisplayMemo->toPlainText().contains(QLatin1String("could not be renewed: the provider refused: "
                                                                      "invalid_grant")),
                 qPrintable(f->DisplayMemo->toPlainText()));
        if (!again) {
            QVERIFY(f->DisplayMemo->Lines().last().endsWith(QLatin1String("Nothing was sent.")));
            QVERIFY(!TApplication::Terminated());
            CheckNoToken(f);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated(), kLimit);
        CheckDelivered(f, subject);
    }

    // A cron job after the window's sign-in: no helper, no prompt.
    void theCommandLineSendsThroughTheAccountTheWindowSetUp() {
        WriteSettings(UniqueSubject("oauth window"));
        Tmform* f = Show();
        SignInInDialog(f, Env("OV_OAUTH_CLIENT"), Env("OV_OAUTH_CLIENT_SECRET"));
        f->close();  // the settings are written as the window closes
        const std::string config = IniPath().toStdString();
        auto send = [&](const std::string& subject, std::vector<std::string> options) {
            options.insert(options.end(), {"--config", config, "-v", "reader@example.org"});
            return sendtest::RunProgram(OV_SEND_PROGRAM, options,
                                        "From: cron@example.org\nSubject: " + subject + "\n\nnightly report\n");
        };
        auto checkQuiet = [](const sendtest::ProgramResult& r) {
            QVERIFY2(
                r.standardError.find("ova-") == std::string::npos && r.standardError.find("ovr-") == std::string::npos,
                r.standardError.c_str());
        };
        testsupport::Maildir mailbox(Env("OV_MAILDIR").toStdString());

        const int renewals = Grants(QStringLiteral("refresh_token"));
        const std::string subject = UniqueSubject("oauth cron").toStdString();
        const sendtest::ProgramResult sent = send(subject, {});
        QVERIFY2(sent.exitCode == 0, sent.standardError.c_str());
        QVERIFY2(sent.standardError.find("> AUTH XOAUTH2 ****") != std::string::npos, sent.standardError.c_str());
        checkQuiet(sent);
        QVERIFY(mailbox.WaitForMessage("\nSubject: " + subject + "\n"));
        QCOMPARE(Grants(QStringLiteral("refresh_token")), renewals + 1);

        // A token from a helper, as msmtp's passwordeval gives one.
        const QJsonObject minted =
            QJsonDocument::fromJson(Call("GET", OAuthUrl("/test/token?user=") + User())).object();
        const std::string helper = UniqueSubject("oauth helper").toStdString();
        const sendtest::ProgramResult helped =
            send(helper, {"--auth", "xoauth2", "--password-command",
                          "printf %s " + minted[QLatin1String("access_token")].toString().toStdString()});
        QVERIFY2(helped.exitCode == 0, helped.standardError.c_str());
        checkQuiet(helped);
        QVERIFY(mailbox.WaitForMessage("\nSubject: " + helper + "\n"));

        // The user revoked the program's access: sign in again, nothing sent.
        Call("POST", OAuthUrl("/test/revoke"));
        const sendtest::ProgramResult refused = send(UniqueSubject("oauth revoked").toStdString(), {});
        QCOMPARE(refused.exitCode, 77);  // EX_NOPERM
        QVERIFY2(refused.standardError.find("invalid_grant") != std::string::npos &&
                     refused.standardError.find("sign in again") != std::string::npos,
                 refused.standardError.c_str());
        QVERIFY(refused.standardError.find("> AUTH") == std::string::npos);
    }

    // The certificate signs in (EXTERNAL) through Dovecot, without a login
    // name; the key's passphrase is asked for at the send, and shows
    // nowhere, nor stays in the settings file.
    void aClientCertificateSignInSends() {
        const QString subject = UniqueSubject("certificate");
        WriteSettings(subject);
        {
            platform::TIniFile ini(IniPath().toStdString());
            ini.WriteString("Account", "UserName", "");
            ini.WriteString("Account", "Auth", "external");
            ini.WriteString("Account", "ClientCertFile", Env("OV_DOVECOT_CLIENT_CERT").toStdString());
            ini.WriteString("Account", "ClientKeyFile", Env("OV_DOVECOT_CLIENT_KEY_ENCRYPTED").toStdString());
        }
        const QString passphrase = Env("OV_DOVECOT_CLIENT_KEY_PASSPHRASE");
        Tmform* f = Show();
        QString question;
        auto prompt = DialogDriver::Next<QInputDialog>([&](QInputDialog* d) {
            question = d->labelText();
            d->setTextValue(passphrase);
            d->accept();
        });
        ConnectAndWait(f);
        QVERIFY(prompt->Came());
        QCOMPARE(question, QStringLiteral("Passphrase of the key %1:").arg(Env("OV_DOVECOT_CLIENT_KEY_ENCRYPTED")));
        QVERIFY2(TApplication::Terminated(), qPrintable(f->DisplayMemo->toPlainText()));
        testsupport::Maildir mailbox(Env("OV_MAILDIR").toStdString());
        QVERIFY(mailbox.WaitForMessage("\nSubject: " + subject.toStdString() + "\n"));
        QVERIFY(f->DisplayMemo->Lines().contains(QStringLiteral("> AUTH EXTERNAL ****")));
        QVERIFY(testsupport::ReadWholeFile(Env("OV_DOVECOT_LOG")).contains("method=EXTERNAL"));
        QVERIFY(!f->DisplayMemo->toPlainText().contains(passphrase));
        QVERIFY(!testsupport::ReadWholeFile(IniPath()).contains(passphrase.toUtf8()));
        QVERIFY(f->SmtpClient->Password().empty());
    }

    // A password sign-in takes the strongest mechanism Dovecot offers
    // (SCRAM-SHA-256), with a password typed at the send, ASCII or not.
    void aPasswordSignInSendsWithTheStrongestMechanism_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("ASCII") << Env("OV_DOVECOT_USER") << Env("OV_DOVECOT_PASSWORD");
        QTest::newRow("UTF-8") << Env("OV_DOVECOT_UTF8_USER") << Env("OV_DOVECOT_UTF8_PASSWORD");
    }
    void aPasswordSignInSendsWithTheStrongestMechanism() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        const QString subject = UniqueSubject("password");
        WriteSettings(subject);
        {
            platform::TIniFile ini(IniPath().toStdString());
            ini.WriteString("Account", "UserName", user.toStdString());
            ini.WriteString("Account", "RememberPassword", "0");
        }
        Tmform* f = Show();
        auto prompt = DialogDriver::Next<QInputDialog>([&](QInputDialog* d) {
            d->setTextValue(password);
            d->accept();
        });
        ConnectAndWait(f);
        QVERIFY(prompt->Came());
        QVERIFY2(TApplication::Terminated(), qPrintable(f->DisplayMemo->toPlainText()));
        testsupport::Maildir mailbox(Env("OV_MAILDIR").toStdString());
        QVERIFY(mailbox.WaitForMessage("\nSubject: " + subject.toStdString() + "\n"));
        QVERIFY(f->DisplayMemo->Lines().contains(QStringLiteral("> AUTH SCRAM-SHA-256 ****")));
        QVERIFY(testsupport::ReadWholeFile(Env("OV_DOVECOT_LOG"))
                    .contains("user=<" + user.toUtf8() + ">, method=SCRAM-SHA-256"));
        QVERIFY(!f->DisplayMemo->toPlainText().contains(password));
        QVERIFY(f->SmtpClient->Password().empty());
    }

    void aConsentRefusedInTheBrowserIsTold() {
        WriteSettings(UniqueSubject("oauth refused"));
        Tmform* f = Show();
        Call("POST", OAuthUrl("/test/deny-next"));
        QString status;
        SignInInDialog(f, Env("OV_OAUTH_PUBLIC_CLIENT"), {}, &status);
        QCOMPARE(status, QStringLiteral("Not signed in: the sign-in was refused: access_denied."));
        QVERIFY(!f->accessToken_.Usable());
    }
};

OV_QTEST_MAIN(TestWindowOAuth)
#include "WindowOAuthTest.moc"
