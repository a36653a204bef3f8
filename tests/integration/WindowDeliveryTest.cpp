// SPDX-License-Identifier: MIT
// The one-click chain of the real window against the private Postfix of the
// ctest fixture: a click on Connect delivers the message to every recipient
// of the To field (display names and a trailing ";" included), the window
// closes, the program is told to end, and the settings file holds the
// fields. What arrived is read back by Python's email package under both of
// its policies: no defect, the recipients in To, Subject, Date, the Comments
// line after From, a Message-ID in the sender's domain, and the memo's lines
// as the text. A host name whose first address refuses (from a private
// /etc/hosts) is reached through its second. Skips without the fixture's
// environment, unless the run demands the server (OV_REQUIRE_POSTFIX).
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/MailText.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "smtp/HeaderText.h"
#include "tests/app/QtTestMain.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/LoopbackAddresses.h"
#include "tests/support/Maildir.h"
#include "tests/support/MimeReadBack.h"
#include "tests/support/PostfixEnv.h"
#include "tests/support/PrivateHosts.h"

using app::TApplication;
using testsupport::PostfixEnv;
using testsupport::PrivateHosts;

// Before main: entering a namespace needs a process of one thread. The
// program keeps the machine's network, where Postfix listens.
static const bool kPrivateHosts = PrivateHosts::Enter(PrivateHosts::Network::System);

class TestWindowDelivery : public QObject {
    Q_OBJECT

public:
    explicit TestWindowDelivery(platform::QtEventLoop& loop) : loop_(loop) {}

private:
    platform::QtEventLoop& loop_;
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
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("toHeader");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("idDomain");  // of the Message-ID
        const QString two = QStringLiteral("one@example.org; two@example.org");
        const QStringList twoAddresses = {"one@example.org", "two@example.org"};
        QTest::newRow("iso-8859-1") << QStringLiteral("Window chain")
                                    << QStringLiteral("First line\nGrüße: a second paragraph long enough to "
                                                      "wrap in the memo, so it goes out as several lines")
                                    << QStringLiteral("sender@example.org") << two
                                    << QByteArray("one@example.org, two@example.org") << twoAddresses
                                    << QStringLiteral("example.org");
        QTest::newRow("utf-8") << QStringLiteral("Fenster €") << QStringLiteral("Price: 5 €\nЗдравствуйте")
                               << QStringLiteral("sender@example.org") << two
                               << QByteArray("one@example.org, two@example.org") << twoAddresses
                               << QStringLiteral("example.org");
        // Postfix refuses a display name in the envelope ("555 5.5.4").
        QTest::newRow("display names") << QStringLiteral("Window chain, names") << QStringLiteral("Hello\nBye")
                                       << QStringLiteral("Sender Name <sender@example.net>")
                                       << QStringLiteral("Ann Example <one@example.org> ; two@example.org")
                                       << QByteArray("Ann Example <one@example.org>, two@example.org")
                                       << twoAddresses << QStringLiteral("example.net");
        // Postfix refuses the "RCPT TO:<>" an empty last entry gave, and the mail with it.
        QTest::newRow("trailing separator") << QStringLiteral("Window chain, one recipient")
                                            << QStringLiteral("First line\nSecond line")
                                            << QStringLiteral("sender@example.org") << QStringLiteral("a@x.org;")
                                            << QByteArray("a@x.org") << QStringList{"a@x.org"}
                                            << QStringLiteral("example.org");
    }
    void oneClickDeliversAndEnds() {
        QFETCH(QString, subject);
        QFETCH(QString, memo);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QByteArray, toHeader);
        QFETCH(QStringList, recipients);
        QFETCH(QString, idDomain);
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
            ini.WriteString("Data", "From", from.toStdString());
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

        // One delivery per recipient, each to its own envelope address.
        testsupport::Maildir mailbox(server_->maildir);
        // The subject as it stands in the stored message, encoded words or not.
        std::string token = "\n" + smtp::headertext::UnstructuredHeader(
                                       "Subject", app::MessageBytes(subject, utf8), {utf8 ? "utf-8" : "iso-8859-1"}) + "\n";
        token.erase(std::remove(token.begin(), token.end(), '\r'), token.end());
        auto delivered = [&] {
            std::multiset<std::string> to;
            for (const auto& file : mailbox.Messages()) {
                const auto stored = testsupport::ReadMessage(file);
                if (stored.text.find(token) != std::string::npos) to.insert(stored.Header("Delivered-To").value_or(""));
            }
            return to;
        };
        std::multiset<std::string> expectedTo;
        for (const QString& r : recipients) expectedTo.insert(r.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(delivered() == expectedTo, 30000);
        const auto message = mailbox.WaitForMessage(token);
        QVERIFY(message);
        const QByteArray text = QByteArray::fromStdString(message->text);
        auto bytes = [&](const QString& s) { return QByteArray::fromStdString(app::MessageBytes(s, utf8)); };
        QVERIFY2(text.contains("\nFrom: " + bytes(from) + "\nComments: This is a test\nTo: " + toHeader + "\n"),
                 text.constData());
        QVERIFY2(text.contains("charset=\"" + QByteArray(utf8 ? "utf-8" : "iso-8859-1") + "\""), text.constData());
        QByteArray body;
        for (const QString& line : lines) body += bytes(line) + "\n";
        // ASCII text goes as it is; other text is quoted-printable over HELO.
        const bool ascii = !platform::HasEightBit(body.toStdString());
        QCOMPARE(text.endsWith("\n\n" + body), ascii);
        QCOMPARE(text.contains("\nContent-Transfer-Encoding: quoted-printable\n"), !ascii);

        // The same message as another program's reader sees it.
        const std::regex messageId("<[-!#-'*+/-9=?A-Z^-~]+(\\.[-!#-'*+/-9=?A-Z^-~]+)*@" +
                                   std::regex_replace(idDomain.toStdString(), std::regex("\\."), "\\.") + ">");
        for (const char* policy : testsupport::kReadBackPolicies) {
            const QByteArray name = QByteArray("policy ") + policy;
            std::string error;
            const auto read = testsupport::ReadBack(message->path, policy, config.path().toStdString(), error);
            QVERIFY2(read, (name + ": " + error.c_str()).constData());
            QVERIFY2(read->AllDefects().empty(), (name + ": " + read->AllDefects().c_str()).constData());
            QStringList readTo;
            for (const std::string& address : read->to) readTo << QString::fromStdString(address);
            QCOMPARE(readTo, recipients);
            QCOMPARE(QString::fromStdString(read->Header("Subject").value_or("")), subject);
            QVERIFY2(read->date != "unreadable" && !read->date.empty(), name.constData());
            QCOMPARE(read->Header("Comments").value_or(""), std::string("This is a test"));
            const std::string id = read->Header("Message-ID").value_or("");
            QVERIFY2(std::regex_match(id, messageId), (name + ": " + id.c_str()).constData());
            QCOMPARE(read->parts.size(), size_t{1});
            QCOMPARE(read->parts[0].type, std::string("text/plain"));
            QCOMPARE(QByteArray::fromStdString(read->parts[0].bytes), body);
        }

        // The settings file holds the fields and the placement.
        platform::TIniFile ini(iniPath);
        QCOMPARE(ini.ReadString("Data", "HostName", ""), std::string("127.0.0.1"));
        QCOMPARE(ini.ReadString("Data", "Port", ""), server_->PortText());
        QCOMPARE(QString::fromStdString(ini.ReadString("Data", "From", "")), from);
        QCOMPARE(QString::fromStdString(ini.ReadString("Data", "To", "")), to);
        QCOMPARE(QString::fromStdString(ini.ReadString("Data", "Subject", "")), subject);
        QCOMPARE(ini.ReadString("Data", "SignOn", ""), std::string("window-test"));
        QCOMPARE(ini.ReadInteger("Window", "Height", 0), form->OuterHeight());
        QCOMPARE(ini.ReadString("setup", "visible", ""), std::string("1"));
    }

    // Addresses beyond ASCII: the window greets with EHLO, Postfix offers
    // SMTPUTF8, and each recipient gets the message under its own UTF-8
    // envelope address.
    void nonAsciiAddressesDeliver() {
        const QString token = QStringLiteral("intl-%1").arg(std::chrono::steady_clock::now().time_since_epoch().count());
        auto form = StartWindow(server_->PortText(), QStringLiteral("Ren\u00e9e <ren\u00e9e@mta-test.localdomain>"),
                                QStringLiteral("ren\u00e9e@mta-test.localdomain; \u7528\u6237@\u4f8b\u5b50.\u6d4b\u8bd5"),
                                token);
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated(), 30000);
        const QStringList log = form->DisplayMemo->Lines();
        QVERIFY2(log.contains("> EHLO window-test"), qPrintable(log.join('\n')));
        testsupport::Maildir mailbox(server_->maildir);
        auto delivered = [&] {
            std::multiset<std::string> to;
            for (const auto& file : mailbox.Messages()) {
                const auto stored = testsupport::ReadMessage(file);
                if (stored.text.find(token.toStdString()) != std::string::npos)
                    to.insert(stored.Header("Delivered-To").value_or(""));
            }
            return to;
        };
        const std::multiset<std::string> expected = {"ren\xC3\xA9" "e@mta-test.localdomain",
                                                     "\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95"};
        QTRY_VERIFY_WITH_TIMEOUT(delivered() == expected, 30000);
        const auto message = mailbox.WaitForMessage(token.toStdString());
        QVERIFY(message);
        QCOMPARE(message->Header("Return-Path").value_or(""), std::string("<ren\xC3\xA9" "e@mta-test.localdomain>"));
    }

    // A server without SMTPUTF8 (aiosmtpd as it comes): nothing of the
    // message goes out, and the status log names the address and says why.
    void refusalLineWithoutSmtpUtf8() {
        testsupport::AiosmtpdServer plain(testsupport::AiosmtpdServer::Utf8::Disabled);
        QVERIFY(plain.Started());
        auto form = StartWindow(plain.PortText(), QStringLiteral("sender@example.org"),
                                QStringLiteral("ren\u00e9e@mta-test.localdomain"), QStringLiteral("Refused"));
        const QString expected = QStringLiteral("ren\u00e9e@mta-test.localdomain: The server does not take the address "
                                                "'ren\u00e9e@mta-test.localdomain'");
        auto shown = [&] {
            for (const QString& line : form->DisplayMemo->Lines())
                if (line.startsWith(expected) && line.endsWith(" <<- error in wsocket")) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        QVERIFY(form->isVisible());
        QVERIFY(!form->AbortButton->isHidden());
        QVERIFY(!TApplication::Terminated());
        QVERIFY(plain.Messages().empty());
        QVERIFY(!form->DisplayMemo->Lines().filter(QStringLiteral("> MAIL FROM")).size());
    }

    // Catches a window that gives up on the first address of its server:
    // ::1 refuses (Postfix listens on 127.0.0.1 only), 127.0.0.1 takes the
    // message, and the status log tells both attempts.
    void hostWhoseFirstAddressRefusesIsReachedThroughTheSecond() {
        QVERIFY2(kPrivateHosts, PrivateHosts::Problem().c_str());
        PrivateHosts::Give("two-addresses.test", {"::1", "127.0.0.1"});
        testsupport::LoopbackAddress refusing("::1", server_->port, testsupport::LoopbackAddress::Refuses);
        QVERIFY2(refusing.Valid(), refusing.Problem().c_str());
        const QString token =
            QStringLiteral("two-addresses-%1").arg(std::chrono::steady_clock::now().time_since_epoch().count());
        auto form = StartWindow(server_->PortText(), QStringLiteral("sender@example.org"),
                                QStringLiteral("one@example.org"), token, "two-addresses.test");
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated(), 30000);
        const QStringList log = form->DisplayMemo->Lines();
        const QString port = QString::fromStdString(server_->PortText());
        QVERIFY2(log.contains("Connecting to ::1 port " + port) &&
                     log.contains("::1: Connection refused; trying 127.0.0.1") &&
                     log.contains("Connected to 127.0.0.1 port " + port),
                 qPrintable(log.join('\n')));
        QVERIFY(testsupport::Maildir(server_->maildir).WaitForMessage(token.toStdString()));
        PrivateHosts::Reset();
    }

private:
    // The window with these settings, shown, after a click on Connect.
    std::unique_ptr<Tmform> StartWindow(const std::string& port, const QString& from, const QString& to,
                                        const QString& subject, const std::string& host = "127.0.0.1") {
        config_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
        {
            platform::TIniFile ini(
                config_->filePath(QString::fromStdString(app::SettingsFileName(TApplication::ExeName()))).toStdString());
            ini.WriteString("Data", "HostName", host);
            ini.WriteString("Data", "Port", port);
            ini.WriteString("Data", "From", from.toUtf8().toStdString());
            ini.WriteString("Data", "To", to.toUtf8().toStdString());
            ini.WriteString("Data", "Subject", subject.toUtf8().toStdString());
            ini.WriteString("Data", "SignOn", "window-test");
        }
        TApplication::ResetTerminated();
        auto form = std::make_unique<Tmform>(loop_);
        form->ErrorBoxHook = [](const QString&, const QString& text) { QFAIL(qPrintable(text)); };
        form->show();
        form->mess->setPlainText(QStringLiteral("Gr\u00fc\u00dfe"));
        QTest::mouseClick(form->ConnectButton, Qt::LeftButton);
        return form;
    }

    std::unique_ptr<QTemporaryDir> config_;
};

OV_QTEST_MAIN(TestWindowDelivery)
#include "WindowDeliveryTest.moc"
