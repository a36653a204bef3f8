// The one-click chain against the private Postfix of the ctest fixture: a
// click on Connect delivers the message to every recipient of the To field
// (a trailing ";" naming nobody), with a Comments line after its From line,
// the recipients as its To header and the memo's lines as the body; the window
// closes, the program is told to end, and the settings file holds the
// fields. Skips without the fixture's environment, unless the run demands
// the server (OV_REQUIRE_POSTFIX).
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/MailText.h"
#include "platform/IniFile.h"
#include "tests/app/QtTestMain.h"
#include "tests/support/Maildir.h"
#include "tests/support/PostfixEnv.h"

using app::TApplication;
using testsupport::PostfixEnv;

class TestMailWindowPostfix : public QObject {
    Q_OBJECT

public:
    explicit TestMailWindowPostfix(app::QtEventLoop& loop) : loop_(loop) {}

private:
    app::QtEventLoop& loop_;
    std::optional<PostfixEnv> server_;

private slots:
    void initTestCase() {
        server_ = PostfixEnv::Load();
        if (!server_) {
            if (PostfixEnv::Required()) QFAIL("OV_REQUIRE_POSTFIX is set but OV_SMTP_PORT/OV_MAILDIR are not");
            QSKIP("no test SMTP server (OV_SMTP_PORT/OV_MAILDIR unset); run through ctest");
        }
    }

    void oneClickDeliversAndEnds_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("toHeader");
        QTest::addColumn<int>("copies");
        const QString two = QStringLiteral("one@example.org; two@example.org");
        QTest::newRow("iso-8859-1") << QStringLiteral("Window chain")
                                    << QStringLiteral("First line\nGrüße: a second paragraph long enough to "
                                                      "wrap in the memo, so it goes out as several lines")
                                    << two << QByteArray("one@example.org, two@example.org") << 2;
        QTest::newRow("utf-8") << QStringLiteral("Fenster €") << QStringLiteral("Price: 5 €\nЗдравствуйте") << two
                               << QByteArray("one@example.org, two@example.org") << 2;
        // Postfix refuses the "RCPT TO:<>" an empty last entry gave, and the mail with it.
        QTest::newRow("trailing separator") << QStringLiteral("Window chain, one recipient")
                                            << QStringLiteral("First line\nSecond line") << QStringLiteral("a@x.org;")
                                            << QByteArray("a@x.org") << 1;
    }
    void oneClickDeliversAndEnds() {
        QFETCH(QString, subject);
        QFETCH(QString, memo);
        QFETCH(QString, to);
        QFETCH(QByteArray, toHeader);
        QFETCH(int, copies);
        const bool utf8 = !app::FitsLatin1(subject) || !app::FitsLatin1(memo);
        // A subject no other delivery has.
        subject += QStringLiteral(" %1").arg(std::chrono::steady_clock::now().time_since_epoch().count());

        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const std::string iniPath =
            config.filePath(QString::fromStdString(app::SettingsFileName(TApplication::ExeName()))).toStdString();
        {
            platform::TIniFile ini(iniPath);
            ini.WriteString("Data", "HostName", "127.0.0.1");
            ini.WriteString("Data", "Port", server_->PortText());
            ini.WriteString("Data", "From", "sender@example.org");
            ini.WriteString("Data", "To", to.toStdString());
            ini.WriteString("Data", "Subject", subject.toUtf8().toStdString());
            ini.WriteString("Data", "SignOn", "window-test");
        }
        TApplication::ResetTerminated();
        QStringList boxes;
        auto form = std::make_unique<Tmform>(loop_);
        form->ErrorBoxHook = [&](const QString&, const QString& text) { boxes << text; };
        form->show();
        form->mess->setPlainText(memo);
        const QStringList lines = form->mess->Lines();
        QVERIFY(lines.size() >= 2);

        QTest::mouseClick(form->ConnectButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated() || !boxes.isEmpty(), 30000);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QVERIFY(!form->isVisible());
        const QStringList log = form->DisplayMemo->Lines();
        QVERIFY(log.contains("RequestDone Rq=8 Error=0"));
        QVERIFY(log.contains("RequestDone Rq=9 Error=0"));
        QCOMPARE(log.last(), QStringLiteral("RequestDone Rq=6 Error=0"));

        // One delivery per recipient.
        testsupport::Maildir mailbox(server_->maildir);
        // The subject as it stands in the stored message, encoded word or not.
        const std::string token = "\nSubject: " + app::HeaderText(subject, utf8) + "\n";
        auto delivered = [&] {
            int n = 0;
            for (const auto& file : mailbox.Messages())
                if (testsupport::ReadMessage(file).text.find(token) != std::string::npos) ++n;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(delivered(), copies, 30000);
        const auto message = mailbox.WaitForMessage(token);
        QVERIFY(message);
        const QByteArray text = QByteArray::fromStdString(message->text);
        auto bytes = [&](const QString& s) { return QByteArray::fromStdString(app::MessageBytes(s, utf8)); };

        QVERIFY2(text.contains("\nFrom: sender@example.org\nComments: This is a test\nTo: " + toHeader + "\n"),
                 text.constData());
        QVERIFY2(text.contains("\nSubject: " + QByteArray::fromStdString(app::HeaderText(subject, utf8)) + "\n"),
                 text.constData());
        QVERIFY2(text.contains("charset=\"" + QByteArray(utf8 ? "utf-8" : "iso-8859-1") + "\""), text.constData());
        QByteArray body;
        for (const QString& line : lines) body += bytes(line) + "\n";
        QVERIFY2(text.endsWith("\n\n" + body), text.constData());

        // The settings file holds the fields and the placement.
        platform::TIniFile ini(iniPath);
        QCOMPARE(ini.ReadString("Data", "HostName", ""), std::string("127.0.0.1"));
        QCOMPARE(ini.ReadString("Data", "Port", ""), server_->PortText());
        QCOMPARE(ini.ReadString("Data", "From", ""), std::string("sender@example.org"));
        QCOMPARE(QString::fromStdString(ini.ReadString("Data", "To", "")), to);
        QCOMPARE(QString::fromStdString(ini.ReadString("Data", "Subject", "")), subject);
        QCOMPARE(ini.ReadString("Data", "SignOn", ""), std::string("window-test"));
        QCOMPARE(ini.ReadInteger("Window", "Height", 0), form->OuterHeight());
        QCOMPARE(ini.ReadString("setup", "visible", ""), std::string("1"));
    }
};

OV_QTEST_MAIN(TestMailWindowPostfix)
#include "MailWindowPostfixTest.moc"
