// SPDX-License-Identifier: MIT
// Sends one message with files attached, then ends:
//   send-attachment HOST PORT FROM TO SUBJECT FILE...
// With names in EmailFiles, TSmtpCli writes a MIME multipart/mixed message:
// the MailMessage lines as its text, then each file in base64. A name of no
// existing file is refused at once, before anything is sent.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"

int main(int argc, char* argv[]) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s HOST PORT FROM TO SUBJECT FILE...\n", argv[0]);
        return 2;
    }
    platform::PollLoop loop;
    smtp::TSmtpCli client(nullptr, loop);
    client.SetHost(argv[1]);
    client.SetPort(argv[2]);
    client.SetFromName(argv[3]);
    client.RcptName().Add(argv[4]);
    client.SetHdrFrom(argv[3]);
    client.SetHdrTo(argv[4]);
    client.SetHdrSubject(argv[5]);
    client.MailMessage().Add("The files are attached.");
    // Each part's type: application/octet-stream unless the handler says otherwise.
    client.OnAttachContentType = [](smtp::TObject*, int32_t, std::string& name, std::string& type) {
        if (name.ends_with(".txt")) type = "text/plain";
    };

    int status = 0;
    client.OnRequestDone = [&](smtp::TObject*, smtp::TSmtpRequest request, uint16_t error) {
        if (error != 0) {
            std::fprintf(stderr, "request %d failed with %u: %s\n", request, error, client.ErrorMessage().c_str());
            status = 1;
            loop.Quit();
        } else if (request == smtp::smtpRqOpen) {
            client.Mail();
        } else if (request == smtp::smtpRqMail) {
            client.Quit();
        } else {
            loop.Quit();
        }
    };

    try {
        smtp::TStringList files;
        for (int i = 6; i < argc; ++i) files.Add(argv[i]);
        client.SetEmailFiles(&files);  // raises "File not found '...'"
        client.Open();
        loop.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return status;
}
