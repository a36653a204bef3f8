// SPDX-License-Identifier: MIT
// The window with a mail account against the private Postfix's TLS ports
// and a real secret store (gnome-keyring in a D-Bus session of its own,
// scripts/with-secret-store, which tells the mode in OV_SECRET_STORE).
// With the store unlocked: one click sends through the submission port
// (STARTTLS) and the implicit-TLS port with a login, the message is
// delivered, and neither the settings file nor the status memo holds the
// password; a remembered password sends after a restart without asking; a
// refused login or an untrusted certificate leaves an error line and the
// window open; a refused remembered password is asked for again and
// replaced; each user at each server has a secret of its own. Without a
// usable store (no bus, no service, locked) the user is told so in plain
// words, asked for the password, and the send goes on.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/AccountDialog.h"
#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/MailText.h"
#include "account/SecretStore.h"
#include "platform/IniFile.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/QtTestMain.h"
#include "tests/app/SecretStoreLookup.h"
#include "tests/support/Maildir.h"
#include "tests/support/PostfixEnv.h"
#include "tests/support/PostfixTlsEnv.h"

using app::TApplication;
using testsupport::DialogDriver;

namespace {

constexpr int kLimit = 30000;  // ms; only a broken build waits that long

QString Mode() { return qEnvironmentVariable("OV_SECRET_STORE"); }

}  // namespace

class TestWindowAccount : public QObject {
    Q_OBJECT

public:
    explicit TestWindowAccount(platform::QtEventLoop& loop) : loop_(loop) {}

private:
    platform::QtEventLoop& loop_;
    std::optional<testsupport::PostfixEnv> server_;
    std::optional<testsupport::PostfixTlsEnv> tls_;
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<Tmform> form_;
    QStringList boxes_;

    QString IniPath() const {
        return config_->filePath(QString::fromStdString(app::SettingsFileName(TApplication::ExeName())));
    }
    // Settings that point at the server's port with an account.
    void WriteSettings(uint16_t port, const char* security, bool remember, bool trustTestCa, const QString& subject) {
        platform::TIniFile ini(IniPath().toStdString());
        ini.WriteString("Data", "HostName", "127.0.0.1");
        ini.WriteString("Data", "Port", std::to_string(port));
        ini.WriteString("Data", "From", "account@example.org");
        ini.WriteString("Data", "To", "reader@example.org");
        ini.WriteString("Data", "Subject", subject.toStdString());
        ini.WriteString("Data", "SignOn", "account-test");
        ini.WriteString("Account", "Security", security);
        ini.WriteString("Account", "UserName", tls_->user);
        ini.WriteBool("Account", "RememberPassword", remember);
        ini.WriteString("Account", "CaFile", trustTestCa ? tls_->caFile : "");
    }
    Tmform* Show() {
        TApplication::ResetTerminated();
        form_ = std::make_unique<Tmform>(loop_);
        form_->ErrorBoxHook = [this](const QString&, const QString& text) { boxes_ << text; };
        form_->show();
        return form_.get();
    }
    // Answers the next password prompt; question gets its text.
    static std::unique_ptr<DialogDriver> AnswerPrompt(const QString& password, QString* question = nullptr) {
        return DialogDriver::Next<QInputDialog>([password, question](QInputDialog* prompt) {
            if (question) *question = prompt->labelText();
            prompt->setTextValue(password);
            prompt->accept();
        });
    }
    static QString UniqueSubject(const char* what) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        return QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(now);
    }
    // Clicks Connect and waits for the chain to end, well or not.
    void ConnectAndWait(Tmform* f) {
        const qsizetype before = f->DisplayMemo->Lines().size();
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        const QRegularExpression ended(QStringLiteral("^RequestDone Rq=(6 Error=0|\\d+ Error=[1-9])"));
        QTRY_VERIFY_WITH_TIMEOUT(!f->DisplayMemo->Lines().mid(before).filter(ended).isEmpty() || !boxes_.isEmpty(),
                                 kLimit);
        QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.join('\n')));
    }
    // The window sent the message with that subject, it arrived, and
    // nothing of the window holds the password.
    void CheckDelivered(Tmform* f, const QString& subject) {
        QVERIFY2(TApplication::Terminated(), qPrintable(f->DisplayMemo->toPlainText()));
        QVERIFY(!f->isVisible());
        testsupport::Maildir mailbox(server_->maildir);
        const auto message = mailbox.WaitForMessage("\nSubject: " + subject.toStdString() + "\n");
        QVERIFY(message);
        QCOMPARE(message->Header("From").value_or(""), std::string("account@example.org"));
        CheckNoPassword(f);
    }
    void CheckNoPassword(Tmform* f) {
        const QByteArray password = QByteArray::fromStdString(tls_->password);
        const QByteArray user = QByteArray::fromStdString(tls_->user);
        const QByteArray plain = QByteArray(1, '\0') + user + QByteArray(1, '\0') + password;
        const QByteArray memo = f->DisplayMemo->toPlainText().toUtf8();
        const QByteArray ini = testsupport::ReadWholeFile(IniPath());
        QVERIFY(ini.contains("[Account]"));
        for (const QByteArray& secret : {password, password.toBase64(), plain.toBase64()}) {
            QVERIFY2(!memo.contains(secret), memo.constData());
            QVERIFY2(!ini.contains(secret), ini.constData());
        }
        QVERIFY(f->SmtpClient->Password().empty());
    }

private slots:
    void initTestCase() {
        server_ = testsupport::PostfixEnv::Load();
        tls_ = testsupport::PostfixTlsEnv::Load();
        if (!server_ || !tls_) {
            if (testsupport::PostfixEnv::Required())
                QFAIL("OV_REQUIRE_POSTFIX is set but the server's variables are not");
            QSKIP("no test SMTP server; run through ctest");
        }
        QVERIFY2(!Mode().isEmpty(), "run under scripts/with-secret-store");
    }
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
        boxes_.clear();
    }
    void cleanup() {
        form_.reset();
        config_.reset();
    }

    // ---- An unlocked store ------------------------------------------------

    void sendsThroughTheSubmissionPorts_data() {
        QTest::addColumn<bool>("implicitTls");
        QTest::newRow("STARTTLS on the submission port") << false;
        QTest::newRow("TLS on the implicit-TLS port") << true;
    }
    void sendsThroughTheSubmissionPorts() {
        QFETCH(bool, implicitTls);
        const QString subject = UniqueSubject("account send");
        WriteSettings(implicitTls ? tls_->tlsPort : tls_->submissionPort, implicitTls ? "TLS" : "STARTTLS", false,
                      true, subject);
        Tmform* f = Show();
        QString question;
        auto prompt = AnswerPrompt(QString::fromStdString(tls_->password), &question);
        ConnectAndWait(f);
        QVERIFY(prompt->Came());
        QCOMPARE(question, QStringLiteral("Password for %1 at 127.0.0.1:").arg(QString::fromStdString(tls_->user)));
        CheckDelivered(f, subject);
        const QStringList log = f->DisplayMemo->Lines();
        QCOMPARE(log.contains("> STARTTLS"), !implicitTls);
        QVERIFY(log.contains("RequestDone Rq=8 Error=0"));
        // Not remembered: the store has nothing.
        QVERIFY(!testsupport::LookupSecret(app::SecretStore::Key(QString::fromStdString(tls_->user), "127.0.0.1")));
    }

    // Remember password in the dialog, a restart, and one click sends
    // without asking: the store holds the password under the user and
    // the server, the settings file does not.
    void rememberedPasswordSendsAfterARestart() {
        const QString subject = UniqueSubject("remembered");
        const QString user = QString::fromStdString(tls_->user);
        WriteSettings(tls_->submissionPort, "None", false, true, subject);
        Tmform* f = Show();
        QTest::mouseClick(f->Setup, Qt::LeftButton);
        auto dialog = DialogDriver::Next<app::AccountDialog>([this](app::AccountDialog* d) {
            d->SecurityBox->setCurrentIndex(smtp::smtpSecurityStartTls);
            d->UserNameEdit->setText(QString::fromStdString(tls_->user));
            QTest::keyClicks(d->PasswordEdit, QString::fromStdString(tls_->password));
            d->RememberBox->setChecked(true);
            d->accept();
        });
        QTest::mouseClick(f->AccountButton, Qt::LeftButton);
        QVERIFY(dialog->Came());
        const QString key = app::SecretStore::Key(user, "127.0.0.1");
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::LookupSecret(key),
                                  std::optional<QString>(QString::fromStdString(tls_->password)), kLimit);
        QVERIFY(f->close());
        QVERIFY(!testsupport::ReadWholeFile(IniPath()).contains(QByteArray::fromStdString(tls_->password)));
        QVERIFY(testsupport::ReadWholeFile(IniPath()).contains("RememberPassword=1"));

        form_.reset();
        Tmform* next = Show();
        auto noPrompt = DialogDriver::Next<QInputDialog>([](QInputDialog* p) { p->reject(); });
        ConnectAndWait(next);
        QVERIFY(!noPrompt->Came());
        CheckDelivered(next, subject);
    }

    // A refused login and a certificate from an unknown CA: an error line
    // that says which, the window open, Connect there for another try.
    void refusedLoginOrCertificateLeavesTheWindowOpen_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QStringList>("words");  // of the error line
        QTest::newRow("wrong password") << "not-the-password" << true
                                        << QStringList{"535 ", "authentication failed"};
        QTest::newRow("unknown CA") << QString::fromStdString(tls_->password) << false
                                    << QStringList{"certificate verify failed", "for 127.0.0.1", "#12002"};
    }
    void refusedLoginOrCertificateLeavesTheWindowOpen() {
        QFETCH(QString, password);
        QFETCH(bool, trustTestCa);
        QFETCH(QStringList, words);
        WriteSettings(tls_->submissionPort, "STARTTLS", false, trustTestCa, UniqueSubject("refused"));
        Tmform* f = Show();
        auto prompt = AnswerPrompt(password);
        ConnectAndWait(f);
        QVERIFY(prompt->Came());
        QVERIFY(!TApplication::Terminated());
        QVERIFY(f->isVisible());
        QVERIFY(!f->ConnectButton->isHidden());
        const QString last = f->DisplayMemo->Lines().last();
        QVERIFY2(last.endsWith(QLatin1String(" <<- error in wsocket")), qPrintable(last));
        for (const QString& word : words) QVERIFY2(last.contains(word), qPrintable(last));
        CheckNoPassword(f);
    }

    // A server with a private CA needed the settings file edited and a
    // restart, and the typed message was lost. The certificate file chosen
    // in the dialog counts at the next Connect, and the message goes out as
    // typed before.
    void certificateChosenInTheDialogCountsAtTheNextConnect() {
        const QString subject = UniqueSubject("private CA");
        WriteSettings(tls_->submissionPort, "STARTTLS", false, false, subject);
        Tmform* f = Show();
        f->mess->clear();
        QTest::keyClicks(f->mess, QStringLiteral("Typed before the certificate was chosen"));
        auto prompt = AnswerPrompt(QString::fromStdString(tls_->password));
        ConnectAndWait(f);
        QVERIFY(prompt->Came());
        const QString refused = f->DisplayMemo->Lines().last();
        QVERIFY2(refused.contains(QLatin1String("certificate verify failed")), qPrintable(refused));
        QTest::mouseClick(f->AbortButton, Qt::LeftButton);

        if (!f->Setup->isHidden()) QTest::mouseClick(f->Setup, Qt::LeftButton);
        QString said = QStringLiteral("<not checked>");
        auto dialog = DialogDriver::Next<app::AccountDialog>([&](app::AccountDialog* d) {
            auto chooser = DialogDriver::Next<QFileDialog>([this](QFileDialog* c) {
                c->selectFile(QString::fromStdString(tls_->caFile));
                QMetaObject::invokeMethod(c, "accept");  // as the Open button does
            });
            QTest::mouseClick(d->CaFileButton, Qt::LeftButton);
            said = d->CaFileProblemLabel->text();
            d->PasswordEdit->setText(QString::fromStdString(tls_->password));
            QTest::mouseClick(d->ButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(f->AccountButton, Qt::LeftButton);
        QVERIFY(dialog->Came());
        QCOMPARE(said, QString());
        QCOMPARE(f->mess->toPlainText(), QStringLiteral("Typed before the certificate was chosen"));
        ConnectAndWait(f);
        CheckDelivered(f, subject);
        testsupport::Maildir mailbox(server_->maildir);
        const auto message = mailbox.WaitForMessage("\nSubject: " + subject.toStdString() + "\n");
        QVERIFY(message);
        QVERIFY(message->text.find("\n\nTyped before the certificate was chosen\n") != std::string::npos);
        QVERIFY(
            testsupport::ReadWholeFile(IniPath()).contains("CaFile=" + QByteArray::fromStdString(tls_->caFile) + "\n"));
    }

    // The server refuses the remembered password: the user is told, the
    // next Connect asks, and what was typed replaces it in the store.
    void refusedRememberedPasswordIsAskedForAndReplaced() {
        const QString subject = UniqueSubject("replaced");
        const QString key = app::SecretStore::Key(QString::fromStdString(tls_->user), "127.0.0.1");
        WriteSettings(tls_->submissionPort, "STARTTLS", true, true, subject);
        {
            app::SecretStore store;
            std::optional<app::TSecretResult> stored;
            store.Write(QString::fromStdString(tls_->user), "127.0.0.1", "stale-password",
                        [&](const app::TSecretResult& r) { stored = r; });
            QTRY_VERIFY_WITH_TIMEOUT(stored, kLimit);
            QCOMPARE(stored->outcome, app::TSecretResult::Outcome::Done);
        }
        Tmform* f = Show();
        auto noPrompt = DialogDriver::Next<QInputDialog>([](QInputDialog* p) { p->reject(); });
        ConnectAndWait(f);
        QVERIFY2(!noPrompt->Came(), qPrintable(f->DisplayMemo->toPlainText()));
        noPrompt.reset();
        QVERIFY(f->DisplayMemo->Lines().contains(
            "The server refused the remembered password: Abort, then Connect again to type it."));

        QTest::mouseClick(f->AbortButton, Qt::LeftButton);
        QString question;
        auto prompt = AnswerPrompt(QString::fromStdString(tls_->password), &question);
        ConnectAndWait(f);
        QVERIFY(prompt->Came());
        QVERIFY2(question.startsWith("The server refused the remembered password"), qPrintable(question));
        CheckDelivered(f, subject);
        QCOMPARE(testsupport::LookupSecret(key), std::optional<QString>(QString::fromStdString(tls_->password)));
    }

    // Two users at one server and one user at two servers: three secrets.
    void eachUserAtEachServerHasASecret() {
        app::SecretStore store;
        const QStringList users = {"ann", "ann", "bob"};
        const QStringList hosts = {"mail.example.org", "smtp.example.net", "mail.example.org"};
        int written = 0;
        for (int i = 0; i < 3; ++i)
            store.Write(users[i], hosts[i], QStringLiteral("secret %1").arg(i), [&](const app::TSecretResult& r) {
                QCOMPARE(r.outcome, app::TSecretResult::Outcome::Done);
                ++written;
            });
        QTRY_COMPARE_WITH_TIMEOUT(written, 3, kLimit);
        QStringList read;
        for (int i = 0; i < 3; ++i)
            store.Read(users[i], hosts[i], [&](const app::TSecretResult& r) { read << r.Password; });
        std::optional<app::TSecretResult> missing;
        store.Read("ann", "other.example.org", [&](const app::TSecretResult& r) { missing = r; });
        QTRY_VERIFY_WITH_TIMEOUT(read.size() == 3 && missing, kLimit);
        QCOMPARE(read, (QStringList{"secret 0", "secret 1", "secret 2"}));
        QCOMPARE(missing->outcome, app::TSecretResult::Outcome::NotFound);
        int removed = 0;
        for (int i = 0; i < 3; ++i) store.Remove(users[i], hosts[i], [&](const app::TSecretResult&) { ++removed; });
        QTRY_COMPARE_WITH_TIMEOUT(removed, 3, kLimit);
    }

    // ---- No usable store ------------------------------------------------

    // Remember is on, but the store cannot be used: the user reads why in
    // the status memo and in the prompt, types the password, the message
    // goes out, and the window stays open for the lines to be read.
    void withoutAStoreTheUserIsToldAndAsked() {
        struct Expected {
            QString question;  // the prompt's first line
            QString line;      // the memo's line about the store, up to the detail in brackets
        };
        const std::map<QString, Expected> expected = {
            {"no-bus",
             {"The secret store could not be used: the password is kept for this send only.",
              "The password could not be read: the secret store cannot be reached ("}},
            {"no-service",
             {"The secret store could not be used: the password is kept for this send only.",
              "The password could not be read: the secret store cannot be reached ("}},
            {"locked",
             {"No password is remembered for this account yet.",
              "The password was not remembered: the secret store is locked or refused access"}},
        };
        const auto it = expected.find(Mode());
        if (it == expected.end()) QSKIP("a case for a store that cannot be used");
        const QString subject = UniqueSubject("no store");
        WriteSettings(tls_->submissionPort, "STARTTLS", true, true, subject);
        Tmform* f = Show();
        QString question;
        auto prompt = AnswerPrompt(QString::fromStdString(tls_->password), &question);
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f->DisplayMemo->Lines().contains("RequestDone Rq=6 Error=0"), kLimit);
        QVERIFY(prompt->Came());
        QCOMPARE(question.section('\n', 0, 0), it->second.question);
        const QStringList log = f->DisplayMemo->Lines();
        const auto line =
            std::find_if(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(it->second.line); });
        QVERIFY2(line != log.end(), qPrintable(log.join('\n')));
        qInfo("the user reads: %s / %s", qPrintable(question), qPrintable(*line));
        // The window stays open, with the line to read.
        QVERIFY(f->isVisible());
        QVERIFY(!TApplication::Terminated());
        testsupport::Maildir mailbox(server_->maildir);
        QVERIFY(mailbox.WaitForMessage("\nSubject: " + subject.toStdString() + "\n"));
        CheckNoPassword(f);
    }
};

OV_QTEST_MAIN(TestWindowAccount)
#include "WindowAccountTest.moc"
