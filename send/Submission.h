// SPDX-License-Identifier: MIT
// One message through the SMTP client: Open (with TLS and a login when the
// account has them), MAIL FROM, every RCPT TO, and DATA only when the server
// took every recipient, so that a message goes to all its recipients or to
// none. The outcome is a sysexits code and the lines that tell it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/PollLoop.h"
#include "send/MessageInput.h"
#include "smtp/SmtpProt.h"

namespace mailsend {

struct TServer {
    std::string Host;
    std::string Port;
    smtp::TSmtpSecurity Security = smtp::smtpSecurityNone;
    std::string User;  // empty: no login
    std::string Password;  // or the OAuth 2.0 access token
    smtp::TSmtpAuthMechanism Mechanism = smtp::smtpAuthAuto;
    std::string CaFile;
    smtp::TSmtpTimeouts Timeouts = smtp::TSmtpTimeouts::Rfc5321();
};

struct TEnvelope {
    std::string From;
    std::vector<std::string> Recipients;
};

struct TOutcome {
    int ExitCode = 0;
    std::vector<std::string> Lines;  // for standard error, without the program's name
};

class TSubmission {
public:
    using TTrace = std::function<void(const std::string&)>;

    // trace, when given, is shown every command (the password masked) and
    // every reply line.
    TSubmission(TServer server, TEnvelope envelope, TMessageInput& message, TTrace trace);
    ~TSubmission();

    TOutcome Run();

    // The exit code for a failed request: its error word, and the reply
    // line that came with it.
    static int ExitCodeFor(uint16_t error, const std::string& reply, bool login);

private:
    void RequestDone(smtp::TSmtpRequest request, uint16_t error);
    // refused says what the server refused, for a failure that has a reply.
    void Fail(uint16_t error, const std::string& refused);
    void End();

    TServer server_;
    TEnvelope envelope_;
    TMessageInput& message_;
    platform::PollLoop loop_;
    std::unique_ptr<smtp::TCustomSmtpClient> client_;
    std::optional<TOutcome> outcome_;
    // A failure of our own in the middle of the message: it, not the
    // client's 451, is what the caller is told.
    std::optional<TOutcome> inputFailure_;
    bool loginSent_ = false;  // the last command was AUTH or an answer to it
    bool finished_ = false;
};

}  // namespace mailsend
