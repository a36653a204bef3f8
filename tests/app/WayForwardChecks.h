// SPDX-License-Identifier: MIT
// What the window offers after a failure, checked the same way on the
// offscreen platform and under a real window manager: after Abort, Connect
// and a new send; after a refused secure Open, the error line and no Mail;
// after a partial delivery, who got the message and who did not. Each
// check makes its own window and servers; QtTest's macros report.
#pragma once

#include <QFile>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/MailText.h"
#include "tests/support/FakeSmtpServer.h"

namespace wayforward {

using testsupport::FakeSmtpServer;

constexpr int kLimit = 20000;  // ms; only a broken build waits that long

// A window on loop whose error boxes land in boxes.
inline std::unique_ptr<Tmform> MakeWindow(platform::QtEventLoop& loop, QStringList& boxes) {
    auto form = std::make_unique<Tmform>(loop);
    form->ErrorBoxHook = [&boxes](const QString&, const QString& text) { boxes << text; };
    return form;
}

inline void PointAt(Tmform* f, const FakeSmtpServer& server) {
    f->HostEdit->setText(QStringLiteral("127.0.0.1"));
    f->PortEdit->setText(QString::fromStdString(server.PortText()));
}

// The request-done and error lines.
inline QStringList ResultLines(const Tmform* f) {
    QStringList out;
    for (const QString& line : f->DisplayMemo->Lines())
        if (line.startsWith(QLatin1String("RequestDone")) || line.endsWith(QLatin1String(" <<- error in wsocket")))
            out << line;
    return out;
}

// Abort in the middle of a send drops the connection and gives Connect
// back; a click on it sends the typed message after all. Before, only Mail
// remained, which could only say that there was no connection.
inline void AbortGivesConnectBack(platform::QtEventLoop& loop) {
    FakeSmtpServer stalled;
    stalled.Reply("220 fake").ExpectPrefix("HELO ", "250 hi").ExpectPrefix("MAIL FROM:").WaitForClose();
    QStringList boxes;
    auto f = MakeWindow(loop, boxes);
    f->show();
    PointAt(f.get(), stalled);
    f->mess->setPlainText(QStringLiteral("typed once"));
    QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(stalled.Received().find("MAIL FROM:") != std::string::npos, kLimit);
    QVERIFY(f->ConnectButton->isHidden());
    QTest::mouseClick(f->AbortButton, Qt::LeftButton);
    QVERIFY(!f->ConnectButton->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(ResultLines(f.get()).contains(QStringLiteral("RequestDone Rq=9 Error=10004")), kLimit);
    QVERIFY(!f->ConnectButton->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(stalled.ClientClosed(), kLimit);

    FakeSmtpServer server;
    server.Reply("220 fake")
        .ExpectPrefix("HELO ", "250 hi")
        .ExpectPrefix("MAIL FROM:", "250 ok")
        .ExpectPrefix("RCPT TO:", "250 ok")
        .Expect("DATA", "354 go on")
        .ReadData("250 queued")
        .Expect("QUIT", "221 bye");
    PointAt(f.get(), server);
    QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(app::TApplication::Terminated(), kLimit);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QVERIFY(server.LastMessage().find("\r\ntyped once\r\n") != std::string::npos);
}

// With STARTTLS asked for, a 500 to EHLO or to STARTTLS is a refusal like
// any other: the error line and Abort, Connect still there, and never Mail
// without the security the user chose. Abort, then Connect tries again.
inline void SecureOpenRefusedRows() {
    QTest::addColumn<QString>("refused");
    QTest::newRow("EHLO answered 500") << "EHLO";
    QTest::newRow("STARTTLS answered 500") << "STARTTLS";
}
inline void SecureOpenRefusedStops(platform::QtEventLoop& loop, const QString& iniPath) {
    QFETCH(QString, refused);
    const auto script = [&](FakeSmtpServer& server) {
        server.Reply("220 fake ESMTP");
        if (refused == QLatin1String("EHLO")) {
            server.Expect("EHLO me", "500 5.5.1 command unrecognized");
        } else {
            server.Expect("EHLO me", "250-fake\r\n250 STARTTLS").Expect("STARTTLS", "500 5.5.1 not now");
        }
        server.WaitForClose();
    };
    FakeSmtpServer server;
    script(server);
    {
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Data]\nHostName=127.0.0.1\nPort=" + QByteArray::fromStdString(server.PortText()) +
                  "\nSignOn=me\n\n[Account]\nSecurity=STARTTLS\n");
    }
    QStringList boxes;
    auto f = MakeWindow(loop, boxes);
    f->show();
    QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ResultLines(f.get()).size(), 2, kLimit);
    const QStringList lines = ResultLines(f.get());
    QCOMPARE(lines[0], QStringLiteral("RequestDone Rq=8 Error=500"));
    QVERIFY2(lines[1].startsWith(QLatin1String("500 5.5.1 ")), qPrintable(lines[1]));
    QVERIFY(!f->ConnectButton->isHidden());
    QVERIFY(f->MailButton->isHidden());
    QVERIFY(!f->AbortButton->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(server.ClientClosed(), kLimit);
    QVERIFY(f->DisplayMemo->Lines().filter(QStringLiteral("> MAIL FROM")).isEmpty());
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));

    QTest::mouseClick(f->AbortButton, Qt::LeftButton);
    QVERIFY(!f->ConnectButton->isHidden());
    FakeSmtpServer again;
    script(again);
    PointAt(f.get(), again);
    QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ResultLines(f.get()).size(), 4, kLimit);
    QCOMPARE(ResultLines(f.get())[2], QStringLiteral("RequestDone Rq=8 Error=500"));
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QVERIFY(!app::TApplication::Terminated());
}

// A refused recipient costs the others nothing: the message goes to them,
// and the window, left open, says in one line who got it and then each
// refused address with its reply.
inline void PartialDeliveryShowsBothLists(platform::QtEventLoop& loop) {
    FakeSmtpServer server;
    server.Reply("220 fake")
        .ExpectPrefix("HELO ", "250 hi")
        .ExpectPrefix("MAIL FROM:", "250 ok")
        .Expect("RCPT TO:<a@x.org>", "250 ok")
        .Expect("RCPT TO:<b@y.org>", "550 5.1.1 no such user")
        .Expect("RCPT TO:<c@z.org>", "250 ok")
        .Expect("DATA", "354 go on")
        .ReadData("250 queued")
        .Expect("QUIT", "221 bye");
    QStringList boxes;
    auto f = MakeWindow(loop, boxes);
    f->show();
    PointAt(f.get(), server);
    f->ToEdit->setText(QStringLiteral("a@x.org; b@y.org; c@z.org"));
    QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ResultLines(f.get()).contains(QStringLiteral("RequestDone Rq=6 Error=0")), kLimit);
    const QStringList lines = f->DisplayMemo->Lines();
    const qsizetype quit = lines.indexOf(QStringLiteral("RequestDone Rq=6 Error=0"));
    QCOMPARE(lines.mid(quit),
             (QStringList{"RequestDone Rq=6 Error=0", "The message went to a@x.org, c@z.org; not to:",
                          "b@y.org: 550 5.1.1 no such user (the address does not exist) <<- error in wsocket"}));
    QVERIFY(f->isVisible());
    QVERIFY(!app::TApplication::Terminated());
    QVERIFY(!f->ConnectButton->isHidden());
    QVERIFY(f->AbortButton->isHidden());
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QVERIFY(server.WaitIdle());
}

}  // namespace wayforward
