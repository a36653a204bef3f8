// SPDX-License-Identifier: MIT
// Sends one message through a submission server: STARTTLS, which is
// required, then a login with the password in SMTP_PASSWORD. The server's
// certificate is checked against the system's store (OpenSSL's
// SSL_CERT_FILE names another):
//   send-secure HOST PORT USER FROM TO SUBJECT
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"

int main(int argc, char* argv[]) try {
    if (argc != 7) return std::fprintf(stderr, "usage: %s HOST PORT USER FROM TO SUBJECT\n", argv[0]), 2;
    platform::PollLoop loop;
    smtp::TSmtpCli client(nullptr, loop);
    client.SetHost(argv[1]);
    client.SetPort(argv[2]);
    client.SetSecurity(smtp::smtpSecurityStartTls);
    client.SetUserName(argv[3]);
    client.SetPassword(std::getenv("SMTP_PASSWORD") ? std::getenv("SMTP_PASSWORD") : "");
    client.SetSender(argv[4]);
    client.SetRecipients(argv[5]);
    client.SetHdrSubject(argv[6]);
    client.SetCharSet("utf-8");
    client.MailMessage().Add("Sent over TLS after a login.");
    client.OnRequestDone = [&](smtp::TObject*, smtp::TSmtpRequest, uint16_t) { loop.Quit(); };
    client.Send();  // EHLO, STARTTLS, EHLO, AUTH, the message, QUIT
    loop.Run();
    if (client.LastRequestError() != 0) return std::fprintf(stderr, "not sent: %s\n", client.ErrorMessage().c_str()), 1;
} catch (const std::exception& e) { return std::fprintf(stderr, "%s\n", e.what()), 1; }
