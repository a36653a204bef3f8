// SPDX-License-Identifier: MIT
// Sends one message with files attached, says what the server answered for
// each recipient, and gives up on a server that is silent for 30 s:
//   send-attachment HOST PORT FROM "TO[, TO...]" SUBJECT FILE...
#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"

// A misuse (no recipient, a missing file) raises inside the call, before anything is sent.
int main(int argc, char* argv[]) try {
    if (argc < 7) return std::fprintf(stderr, "usage: %s HOST PORT FROM TO SUBJECT FILE...\n", argv[0]), 2;
    platform::PollLoop loop;
    smtp::TSmtpCli client(nullptr, loop);
    client.SetHost(argv[1]);
    client.SetPort(argv[2]);
    client.SetSender(argv[3]);      // MAIL FROM and the From header
    client.SetRecipients(argv[4]);  // RCPT TO for each, and the To header
    client.SetHdrSubject(argv[5]);
    client.SetCharSet("utf-8");
    client.MailMessage().Add("The files are attached.");
    for (int i = 6; i < argc; ++i) client.EmailFiles().Add(argv[i]);
    client.SetTimeouts(smtp::TSmtpTimeouts::All(std::chrono::seconds(30)));
    client.OnRequestDone = [&](smtp::TObject*, smtp::TSmtpRequest, uint16_t) { loop.Quit(); };
    client.Send();  // connect, greet, the message, QUIT: one request, one OnRequestDone
    loop.Run();
    for (const auto& r : client.RcptResults()) std::printf("%s: %s\n", r.Address.c_str(), r.Reply.c_str());
    if (client.LastRequestError() != 0) return std::fprintf(stderr, "not sent: %s\n", client.ErrorMessage().c_str()), 1;
} catch (const std::exception& e) { return std::fprintf(stderr, "%s\n", e.what()), 1; }
