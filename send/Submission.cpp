// SPDX-License-Identifier: MIT
// The session, request by request from OnRequestDone, and the sysexits code
// of each way it can end: 4xx replies and transport failures are worth a
// later try (EX_TEMPFAIL), 5xx replies are not (EX_UNAVAILABLE), a refused
// login (EX_NOPERM) or recipient (EX_NOUSER) says what to fix.
#include "send/Submission.h"

#include <sysexits.h>


#include "account/Outbox.h"
#include "platform/SocketErrors.h"

namespace mailsend {

namespace {

using platform::socket_error::Code;

// One error word carries two ranges: three-digit SMTP reply codes such as 421, and socket error
// numbers from 10000 up, such as 10061. The tests on the error word below depend on the two not
// overlapping.
bool IsTransportError(uint16_t error) { return error >= 10000; }

// The transport's words without the error number the client adds for its
// own callers: "Connection refused (Winsock error #10061)" is told as
// "connection refused".
std::string PlainTransportText(std::string text) {
    const size_t number = text.rfind(" (Winsock error #");
    // A match means the text is not empty, so back() is valid here.
    if (number != std::string::npos && text.back() == ')') text.erase(number);
    // The first letter is lowered only when a small letter follows, so a leading abbreviation such
    // as "TLS" keeps its capitals.
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Takes the words in their wire form, in capitals, and adds one bit for each one found:
// "SUCCESS,DELAY" adds two bits to the default, and an empty string leaves the default alone. A
// plain substring search is enough because none of the four words is contained in another.
uint8_t NotifyBits(const std::string& words) {
    uint8_t bits = smtp::dsnNotifyDefault;
    for (const auto& [word, bit] :
         {std::pair{"NEVER", smtp::dsnNotifyNever}, std::pair{"SUCCESS", smtp::dsnNotifySuccess},
          std::pair{"FAILURE", smtp::dsnNotifyFailure}, std::pair{"DELAY", smtp::dsnNotifyDelay}})
        if (words.find(word) != std::string::npos) bits |= bit;
    return bits;
}

}  // namespace

// An empty ClientKeyFile means the key is kept in the certificate file, so that file is then the
// one asked about a passphrase.
bool NeedsSecret(const TServer& server) {
    const bool login = !server.User.empty() && server.Mechanism != smtp::smtpAuthExternal;
    return login ||
           platform::KeyNeedsPassphrase(server.ClientKeyFile.empty() ? server.ClientCertFile : server.ClientKeyFile);
}

// The order of the tests matters. The check for a temporary failure comes first, so a login put
// off for now gives EX_TEMPFAIL rather than EX_NOPERM; the host and TLS file cases decide only
// what that check let through.
int TSubmission::ExitCodeFor(uint16_t error, const std::string& reply, bool login) {
    if (app::IsTemporaryFailure(error, reply)) return EX_TEMPFAIL;
    switch (error) {
    case Code::kHostNotFound:
    case Code::kNoAddress:
    case Code::kNonRecoverable: return EX_NOHOST;
    case Code::kTlsCaFileUnusable:
    case Code::kTlsClientCertificateUnusable: return EX_CONFIG;
    default: break;
    }
    // A connection lost during the login says nothing about the password, so only a failure with a
    // reply code counts as a refused login.
    if (!IsTransportError(error) && login) return EX_NOPERM;
    return EX_UNAVAILABLE;
}

// Sets up the client and its callbacks without connecting; Run opens the session. The callbacks
// capture this, so the object has to stay alive while the client can call them. loop_ is declared
// before client_, so it is built first and destroyed last.
TSubmission::TSubmission(TServer server, TEnvelope envelope, TLines lines, TTrace trace, TPartialDelivery partial)
    : server_(std::move(server)), envelope_(std::move(envelope)), lines_(std::move(lines)), partial_(partial) {
    client_ = std::make_unique<smtp::TCustomSmtpClient>(nullptr, loop_);
    smtp::TCustomSmtpClient& client = *client_;
    client.SetHost(server_.Host);
    client.SetPort(server_.Port);
    client.SetSecurity(server_.Security);
    client.SetCaFile(server_.CaFile);
    client.SetClientCertFile(server_.ClientCertFile);
    client.SetClientKeyFile(server_.ClientKeyFile);
    client.SetUserName(server_.User);
    client.SetAuthMechanism(server_.Mechanism);
    client.SetTimeouts(server_.Timeouts);
    // EHLO, as every client of today greets: the way to SMTPUTF8, 8BITMIME,
    // SIZE and DSN; HELO only where the server does not know EHLO.
    client.SetGreeting(smtp::smtpGreetingEhloStrict);
    client.SetSignOn(server_.Domain);
    client.SetGetDataText(envelope_.EightBit ? smtp::smtpDataEightBit : smtp::smtpDataAscii);
    client.SetDsnNotify(NotifyBits(envelope_.DsnNotify));
    client.SetDsnReturn(envelope_.DsnReturn == "FULL"   ? smtp::dsnReturnFull
                        : envelope_.DsnReturn == "HDRS" ? smtp::dsnReturnHeaders
                                                        : smtp::dsnReturnDefault);
    client.SetDsnEnvelopeId(envelope_.DsnEnvelopeId);
    client.SetFromName(envelope_.From);
    for (const std::string& recipient : envelope_.Recipients) client.RcptName().Add(recipient);
    // The lines from lines_ begin with the message's own header, so the client must not write
    // another.
    client.SetCallerWritesHeader(true);
    client.OnGetLine = [this](platform::TObject*, int32_t, std::string& line, bool& more) {
        try {
            more = lines_(line);
        } catch (const TMessageError& e) {
            // The failure is noted before the exception goes on to the client, which turns it into
            // an error of its own for the DATA request. RequestDone looks at this note first and
            // so can tell bad input from a refusal by the server.
            inputFailure_ = TOutcome{EX_DATAERR, {std::string("nothing was sent: ") + e.what()}};
            throw;
        } catch (const TInputError& e) {
            inputFailure_ = TOutcome{EX_IOERR, {std::string("nothing was sent: ") + e.what()}};
            throw;
        }
    };
    client.OnCommand = [this, trace](platform::TObject*, const std::string& command) {
        // Answers within a login are single words, so a line without a blank keeps the flag once
        // AUTH has set it. "AUTH LOGIN" sets it, an encoded answer keeps it, and "MAIL FROM:<...>"
        // clears it; the later "DATA" has no blank either, but finds the flag already off.
        loginSent_ = command.rfind("AUTH", 0) == 0 || (loginSent_ && command.find(' ') == std::string::npos);
        lastCommand_ = command;
        // A HELO sent after a refused EHLO replaces it, so greeting_ holds the latest greeting.
        if (command.rfind("EHLO ", 0) == 0 || command.rfind("HELO ", 0) == 0) greeting_ = command;
        if (trace) trace("> " + command);
    };
    if (trace) client.OnResponse = [trace](platform::TObject*, const std::string& reply) { trace("< " + reply); };
    client.OnRequestDone = [this](platform::TObject*, smtp::TSmtpRequest request, uint16_t error) {
        RequestDone(request, error);
    };
}

TSubmission::~TSubmission() {
    std::fill(server_.Password.begin(), server_.Password.end(), '\0');
}

// Good for one call per object: the password is overwritten here and finished_ stays true
// afterwards. Open starts the session, and the callbacks that run from the loop carry it on until
// RequestDone or End sets finished_. The 24 hours bound a single RunUntil, which the while loop
// starts again if needed.
TOutcome TSubmission::Run() {
    if (NeedsSecret(server_)) client_->SetPassword(server_.Password);
    std::fill(server_.Password.begin(), server_.Password.end(), '\0');
    client_->Open();
    // Every wait of the session has its timeout, so the loop always ends.
    while (!finished_) loop_.RunUntil([this] { return finished_; }, std::chrono::hours(24));
    return outcome_.value_or(TOutcome{EX_SOFTWARE, {"the session ended without an outcome"}});
}

// Each case that succeeds starts the next request: open, MAIL FROM, RCPT TO, DATA. Each failure
// sets outcome_ and goes to End, whose QUIT comes back here as the last request and stops the
// loop. outcome_ must therefore be set before End is called.
void TSubmission::RequestDone(smtp::TSmtpRequest request, uint16_t error) {
    smtp::TCustomSmtpClient& client = *client_;
    switch (request) {
    case smtp::smtpRqOpen: {
        // Equal strings mean that nothing was sent after the greeting, so the error answers it.
        // When the server turns the client away before any greeting, greeting_ is still empty and
        // the other wording is used.
        const bool greeting = !greeting_.empty() && lastCommand_ == greeting_;
        if (error) return Fail(error, greeting ? "the server refused the greeting " + greeting_
                                               : "the server refused the session");
        try {
            client.MailFrom();
        } catch (const smtp::SmtpAddressRefused& e) {
            return CannotCarry(e);
        }
        return;
    }
    case smtp::smtpRqMailFrom:
        if (error) return Fail(error, "the server refused the sender <" + envelope_.From + ">");
        try {
            client.RcptTo();
        } catch (const smtp::SmtpAddressRefused& e) {
            return CannotCarry(e);
        }
        return;
    case smtp::smtpRqRcptTo: {
        // After a lost connection the results per recipient do not decide anything. Otherwise the
        // error word is left aside from here on, and each recipient's own reply is judged.
        if (IsTransportError(error)) return Fail(error, "the server refused the recipients");
        // A server that judges the greeting only at RCPT TO (Postfix's
        // smtpd_delay_reject) names the greeting's name as what it refuses:
        // that is no refusal of a recipient, and is told as what it is.
        for (const smtp::TSmtpRcptResult& result : client.RcptResults()) {
            if (result.Accepted || !NamesTheGreeting(result.Reply)) continue;
            int32_t code = 0;
            smtp::TCustomSmtpClient::ParseReplyLine(result.Reply, code);
            // The login flag is false because the reply concerns the greeting, whatever was sent
            // before it.
            outcome_ = TOutcome{ExitCodeFor(static_cast<uint16_t>(code), result.Reply, false),
                                {"the server refused the greeting " + greeting_ + ": " +
                                 smtp::ReplyWithSentence(result.Reply, result.Status)}};
            outcome_->Temporary = outcome_->ExitCode == EX_TEMPFAIL;
            outcome_->Reply = result.Reply;
            return End();
        }
        // Starts as temporary, and the first reply outside 4xx changes the code to EX_NOUSER for
        // good. With one 450 and one 550, the code is EX_NOUSER, and each address stands in its
        // own list. Reply keeps the last refusal.
        TOutcome refused{EX_TEMPFAIL, {}};
        size_t accepted = 0;
        for (const smtp::TSmtpRcptResult& result : client.RcptResults()) {
            if (result.Accepted) {
                ++accepted;
                continue;
            }
            refused.Lines.push_back("recipient <" + result.Address + "> refused: " +
                                    smtp::ReplyWithSentence(result.Reply, result.Status));
            refused.Reply = result.Reply;
            int32_t code = 0;
            smtp::TCustomSmtpClient::ParseReplyLine(result.Reply, code);
            if (code >= 400 && code < 500) {
                refused.Deferred.push_back(result.Address);
            } else {
                refused.ExitCode = EX_NOUSER;
                refused.RefusedForGood.push_back(result.Address);
            }
        }
        const size_t count = client.RcptResults().size() - accepted;
        // With three recipients, two taken and one refused with 450, WhenOthersWait sends to the
        // two; had the one been refused with 550, nothing would be sent. Never sends nothing in
        // either case, and Always sends in both.
        const bool partly = accepted > 0 && (partial_ == TPartialDelivery::Always ||
                                             (partial_ == TPartialDelivery::WhenOthersWait &&
                                              refused.RefusedForGood.empty()));
        if (count == 0 || partly) {
            // Held back until the server has answered the data, since only then is it known
            // whether the others have the message.
            if (count > 0) refusedRecipients_ = std::move(refused);
            client.Data();
            return;
        }
        refused.Temporary = refused.ExitCode == EX_TEMPFAIL;
        refused.Lines.push_back("nothing was sent: " + std::to_string(count) + " of " +
                                std::to_string(client.RcptResults().size()) + " recipients refused");
        outcome_ = refused;
        End();
        return;
    }
    case smtp::smtpRqData:
        if (error) {
            // Has to come before Fail, which would report the client's own error as the server's
            // refusal of the message.
            if (inputFailure_) {
                outcome_ = inputFailure_;
                return End();
            }
            return Fail(error, "the server refused the message");
        }
        outcome_ = TOutcome{EX_OK, {"sent: " + client.LastResponse()}};
        if (!envelope_.DsnNotify.empty() || !envelope_.DsnReturn.empty() || !envelope_.DsnEnvelopeId.empty()) {
            outcome_->Lines.push_back(client.DsnRequested()
                                          ? "delivery reports requested"
                                          : "no delivery reports requested: the server offers no DSN");
        }
        outcome_->Delivered = true;
        outcome_->Reply = client.LastResponse();
        // The refusal lines take the place of the "sent" and delivery report lines set above,
        // while the exit code stays EX_OK and Delivered stays true.
        if (refusedRecipients_) {
            // Sent to those the server took; the others are for the caller.
            outcome_->Lines = std::move(refusedRecipients_->Lines);
            const size_t all = client.RcptResults().size();
            // Counted before the two lists are moved out below, which would leave their sizes
            // unreliable. Three results with one deferred give "sent to 2 of 3 recipients".
            const size_t took = all - refusedRecipients_->Deferred.size() - refusedRecipients_->RefusedForGood.size();
            outcome_->Lines.push_back("sent to " + std::to_string(took) + " of " + std::to_string(all) +
                                      " recipients: " + client.LastResponse());
            outcome_->Deferred = std::move(refusedRecipients_->Deferred);
            outcome_->RefusedForGood = std::move(refusedRecipients_->RefusedForGood);
            // The refusal, not the 250, is the reply that explains why some recipients are left
            // over.
            outcome_->Reply = refusedRecipients_->Reply;
        }
        if (OnDelivered) OnDelivered(*outcome_);
        End();
        return;
    case smtp::smtpRqQuit:
    default:
        // The answer to QUIT is not looked at, whether it succeeded or failed, because outcome_ is
        // already settled.
        finished_ = true;
        loop_.Quit();
        return;
    }
}

// Everything about the failure is read from the client before End, because QUIT brings a new
// reply.
void TSubmission::Fail(uint16_t error, const std::string& refused) {
    const std::string reply = client_->LastResponse();
    const bool login = loginSent_;
    outcome_ = TOutcome{ExitCodeFor(error, reply, login), {}};
    outcome_->Temporary = outcome_->ExitCode == EX_TEMPFAIL;
    // A timeout at the greeting or a 421 before any RCPT TO sets this; a 535 to the login does
    // not, and neither does a connection lost during the data, when recipient results exist.
    outcome_->NoSession = client_->RcptResults().empty() && (IsTransportError(error) || error == 421);
    // A closed connection leaves the server's last reply in LastResponse: a
    // 4xx or 5xx there is the server's own account of why.
    int32_t code = 0;
    // A connection closed after "421 ..." counts as replied and is told in the server's words; one
    // closed after a "250 ..." is told as a failed connection.
    const bool replied = !IsTransportError(error) || (error == platform::socket_error::kInterrupted &&
                                                      smtp::TCustomSmtpClient::ParseReplyLine(reply, code) &&
                                                      code >= 400 && code < 600);
    std::string line;
    if (replied) {
        const std::string whom = server_.User.empty() ? std::string() : " of " + server_.User;
        // A refused login overrides the text the caller passed, which names the request and not
        // the login.
        line = (login ? "the server refused the login" + whom : refused) + ": " +
               smtp::ReplyWithSentence(reply, client_->LastStatus());
    } else {
        line = "the connection to " + server_.Host + " port " + server_.Port + " failed: ";
        if (error == platform::socket_error::kTimedOut) line += "the server did not answer in time";
        else if (error == platform::socket_error::kInterrupted) line += "the server closed it";
        else if (reply.rfind("500 ", 0) == 0) line += PlainTransportText(reply.substr(4));
        else line += platform::SocketErrorText(error);
    }
    outcome_->Lines.push_back(line);
    outcome_->Reply = replied ? reply : line;
    End();
}

// With greeting_ "EHLO pc", the reply "504 5.5.2 <pc>: Helo command rejected" loses "504 " and
// then "5.5.2 ", and the rest starts with "<pc>:", so it matches. "550 5.1.1 <a@b>: ..." does not.
// The length test ensures that a name follows the five characters of "EHLO ".
bool TSubmission::NamesTheGreeting(const std::string& reply) const {
    // "504 5.5.2 <name>: Helo command rejected: ...": the refused thing in
    // angle brackets first, after the codes.
    if (greeting_.size() < 6 || reply.size() < 4) return false;
    std::string_view text = std::string_view(reply).substr(4);
    // The enhanced status code is optional: in "504 <pc>: ..." the text starts with "<", so
    // nothing more is cut off.
    if (const size_t blank = text.find(' '); blank != std::string_view::npos && text.size() > 1 &&
                                             text[0] >= '2' && text[0] <= '5' && text[1] == '.')
        text.remove_prefix(blank + 1);
    return text.starts_with("<" + greeting_.substr(5) + ">:");
}

void TSubmission::CannotCarry(const smtp::SmtpAddressRefused& e) {
    outcome_ =
        TOutcome{EX_UNAVAILABLE, {"nothing was sent: the server cannot take <" + e.Address() + ">: " + e.what()}};
    // There is no server reply for an address that was not sent, so our own line stands in for it.
    // Temporary stays false, since the exit code is EX_UNAVAILABLE.
    outcome_->Reply = outcome_->Lines.back();
    End();
}

void TSubmission::End() {
    // A polite goodbye where the session is still there; its answer changes
    // nothing, since the outcome is known.
    try {
        client_->Quit();
    } catch (const std::exception&) {
        // When QUIT cannot be started, no completion can be counted on to end the wait, so Run is
        // released here.
        finished_ = true;
    }
}

}  // namespace mailsend
