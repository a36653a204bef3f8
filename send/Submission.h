// SPDX-License-Identifier: MIT
// One message through the SMTP client: Open (with TLS and a login when the
// account has them), MAIL FROM, every RCPT TO, and DATA only when the server
// took every recipient, so that a message goes to all its recipients or to
// none; or, for a message that can wait in the outbox, to those it took
// while the others wait. The outcome is a sysexits code, the lines that
// tell it, and what became of each recipient.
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
    std::string ClientCertFile;  // empty: none
    std::string ClientKeyFile;   // empty: in ClientCertFile
    smtp::TSmtpTimeouts Timeouts = smtp::TSmtpTimeouts::Rfc5321();
    std::string Domain;  // the name EHLO gives
};

// Whether the session needs Password: for a login other than EXTERNAL, or
// as the passphrase of an encrypted client key.
bool NeedsSecret(const TServer& server);

struct TEnvelope {
    std::string From;
    std::vector<std::string> Recipients;
    // The delivery status request in its wire words (TSendOptions); empty for none.
    std::string DsnNotify;
    std::string DsnReturn;
    std::string DsnEnvelopeId;
    bool EightBit = false;  // BODY=8BITMIME where the server offers it
};


struct TOutcome {
    TOutcome() = default;
    TOutcome(int exitCode, std::vector<std::string> lines) : ExitCode(exitCode), Lines(std::move(lines)) {}

    int ExitCode = 0;
    std::vector<std::string> Lines;  // for standard error, without the program's name
    // The server answered the end of the data with 250: the recipients
    // it took have the message.
    bool Delivered = false;
    // Worth another try later (no connection, a timeout, a 4xx reply).
    bool Temporary = false;
    // No session came about (no connection, a timeout, a greeting that
    // refused): the server's other messages need not be tried now.
    bool NoSession = false;
    std::string Reply;                      // the server's reply that decided, or what went wrong
    std::vector<std::string> Deferred;      // recipients refused for now (4xx)
    std::vector<std::string> RefusedForGood;
};

// Whether a message goes to the recipients the server took when it
// refused others.
enum class TPartialDelivery {
    Never,           // all or none: any refusal sends nothing
    WhenOthersWait,  // when every refusal was for now (4xx): they wait in the outbox
    Always,          // the refused ones wait or fail on their own
};

class TSubmission {
public:
    using TTrace = std::function<void(const std::string&)>;
    // The next line of the message (its header first); false at its end.
    using TLines = std::function<bool(std::string& line)>;

    // trace, when given, is shown every command (the password masked) and
    // every reply line.
    TSubmission(TServer server, TEnvelope envelope, TLines lines, TTrace trace,
                TPartialDelivery partial = TPartialDelivery::Never);
    ~TSubmission();

    TOutcome Run();

    // Told the outcome the moment the server has answered the end of the
    // data with 250, before the goodbye: what must follow a delivery at
    // once (the removal of the outbox file) need not wait for QUIT.
    std::function<void(const TOutcome&)> OnDelivered;

    // The exit code for a failed request: its error word, and the reply
    // line that came with it.
    static int ExitCodeFor(uint16_t error, const std::string& reply, bool login);

private:
    void RequestDone(smtp::TSmtpRequest request, uint16_t error);
    // refused says what the server refused, for a failure that has a reply.
    void Fail(uint16_t error, const std::string& refused);
    // An address this session cannot carry (beyond ASCII where the server
    // offers no SMTPUTF8): refused for good, before it is sent.
    void CannotCarry(const smtp::SmtpAddressRefused& e);
    void End();

    TServer server_;
    TEnvelope envelope_;
    TLines lines_;
    TPartialDelivery partial_;
    platform::PollLoop loop_;
    std::unique_ptr<smtp::TCustomSmtpClient> client_;
    std::optional<TOutcome> outcome_;
    // A failure of our own in the middle of the message: it, not the
    // client's 451, is what the caller is told.
    std::optional<TOutcome> inputFailure_;
    // The recipients refused while the message goes to the others.
    std::optional<TOutcome> refusedRecipients_;
    bool loginSent_ = false;  // the last command was AUTH or an answer to it
    std::string lastCommand_;
    std::string greeting_;  // the EHLO or HELO line that went out
    // A refusal of a recipient names the greeting's name as what it refuses.
    bool NamesTheGreeting(const std::string& reply) const;
    bool finished_ = false;
};

}  // namespace mailsend
