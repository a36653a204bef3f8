// SPDX-License-Identifier: MIT
// Sends one short message through an SMTP server, then ends:
//   send-message HOST PORT FROM TO SUBJECT
// The client runs on the platform's poll loop. Each request starts from the
// OnRequestDone of the one before it: Open, then Mail, then Quit.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"

int main(int argc, char* argv[]) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s HOST PORT FROM TO SUBJECT\n", argv[0]);
        return 2;
    }
    platform::PollLoop loop;
    smtp::TSmtpCli client(nullptr, loop);
    client.SetHost(argv[1]);
    client.SetPort(argv[2]);
    client.SetFromName(argv[3]);  // MAIL FROM
    client.RcptName().Add(argv[4]);  // RCPT TO, one line per recipient
    client.SetHdrFrom(argv[3]);
    client.SetHdrTo(argv[4]);
    client.SetHdrSubject(argv[5]);
    client.MailMessage().Add("Hello from the Ostrel Vorbel SMTP component.");
    client.OnDisplay = [](smtp::TObject*, const std::string& line) { std::printf("%s\n", line.c_str()); };

    int status = 0;
    client.OnRequestDone = [&](smtp::TObject*, smtp::TSmtpRequest request, uint16_t error) {
        // Runs from the loop, never inside a call of ours: the next request
        // may start right here.
        if (error != 0) {
            std::fprintf(stderr, "request %d failed with %u: %s\n", request, error, client.ErrorMessage().c_str());
            status = 1;
            loop.Quit();  // destroying the client closes the connection
        } else if (request == smtp::smtpRqOpen) {
            client.Mail();
        } else if (request == smtp::smtpRqMail) {
            client.Quit();
        } else {
            loop.Quit();
        }
    };

    try {
        client.Open();
        loop.Run();
    } catch (const std::exception& e) {  // misuse: SmtpException, raised inside the call
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return status;
}
