// SPDX-License-Identifier: MIT
// Sends one message from a Qt program: the client runs on the program's own
// Qt event loop (platform::QtEventLoop, library OstrelVorbel::qt), between
// its other events, and never blocks it:
//   qt-send HOST PORT FROM TO SUBJECT
#include <QCoreApplication>

#include <cstdio>
#include <exception>

#include "qt/QtEventLoop.h"
#include "smtp/SmtpProt.h"

int main(int argc, char* argv[]) try {
    QCoreApplication application(argc, argv);
    if (argc != 6) return std::fprintf(stderr, "usage: %s HOST PORT FROM TO SUBJECT\n", argv[0]), 2;
    platform::QtEventLoop loop;  // after the application object, on its thread
    smtp::TSmtpCli client(nullptr, loop);
    client.SetHost(argv[1]);
    client.SetPort(argv[2]);
    client.SetSender(argv[3]);
    client.SetRecipients(argv[4]);
    client.SetHdrSubject(argv[5]);
    client.SetCharSet("utf-8");
    client.MailMessage().Add("Sent from Qt's event loop.");
    client.SetTimeouts(smtp::TSmtpTimeouts::Rfc5321());
    client.OnRequestDone = [&](smtp::TObject*, smtp::TSmtpRequest, uint16_t error) {
        if (error != 0) std::fprintf(stderr, "not sent: %s\n", client.ErrorMessage().c_str());
        QCoreApplication::exit(error == 0 ? 0 : 1);
    };
    client.Send();
    return QCoreApplication::exec();
} catch (const std::exception& e) { return std::fprintf(stderr, "%s\n", e.what()), 1; }
