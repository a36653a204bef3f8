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

bool IsTransportError(uint16_t error) { return error >= 10000; }


}  // namespace

bool NeedsSecret(const TServer& server) {
    const bool login = !server.User.empty() && server.Mechanism != smtp::smtpAuthExternal;
    return login ||
           platform::KeyNeedsPassphrase(server.ClientKeyFile.empty() ? server.ClientCertFile : server.ClientKeyFile);
}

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
    if (!IsTransportError(error) && login) return EX_NOPERM;
    return EX_UNAVAILABLE;
}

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
    client.SetFromName(envelope_.From);
    for (const std::string& recipient : envelope_.Recipients) client.RcptName().Add(recipient);
    client.SetCallerWritesHeader(true);
    client.OnGetLine = [this](platform::TObject*, int32_t, std::string& line, bool& more) {
        try {
            more = lines_(line);
        } catch (const TMessageError& e) {
            inputFailure_ = TOutcome{EX_DATAERR, {std::string("nothing was sent: ") + e.what()}};
            throw;
        } catch (const TInputError& e) {
            inputFailure_ = TOutcome{EX_IOERR, {std::string("nothing was sent: ") + e.what()}};
            throw;
        }
    };
    client.OnCommand = [this, trace](platform::TObject*, const std::string& command) {
        loginSent_ = command.rfind("AUTH", 0) == 0 || (loginSent_ && command.find(' ') == std::string::npos);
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

TOutcome TSubmission::Run() {
    if (NeedsSecret(server_)) client_->SetPassword(server_.Password);
    std::fill(server_.Password.begin(), server_.Password.end(), '\0');
    client_->Open();
    // Every wait of the session has its timeout, so the loop always ends.
    while (!finished_) loop_.RunUntil([this] { return finished_; }, std::chrono::hours(24));
    return outcome_.value_or(TOutcome{EX_SOFTWARE, {"the session ended without an outcome"}});
}

void TSubmission::RequestDone(smtp::TSmtpRequest request, uint16_t error) {
    smtp::TCustomSmtpClient& client = *client_;
    switch (request) {
    case smtp::smtpRqOpen:
        if (error) return Fail(error, "the server refused the session");
        client.MailFrom();
        return;
    case smtp::smtpRqMailFrom:
        if (error) return Fail(error, "the server refused the sender <" + envelope_.From + ">");
        client.RcptTo();
        return;
    case smtp::smtpRqRcptTo: {
        if (IsTransportError(error)) return Fail(error, "the server refused the recipients");
        TOutcome refused{EX_TEMPFAIL, {}};
        size_t accepted = 0;
        for (const smtp::TSmtpRcptResult& result : client.RcptResults()) {
            if (result.Accepted) {
                ++accepted;
                continue;
            }
            refused.Lines.push_back("recipient <" + result.Address + "> refused: " + result.Reply);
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
        const bool partly = accepted > 0 && (partial_ == TPartialDelivery::Always ||
                                             (partial_ == TPartialDelivery::WhenOthersWait &&
                                              refused.RefusedForGood.empty()));
        if (count == 0 || partly) {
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
            if (inputFailure_) {
                outcome_ = inputFailure_;
                return End();
            }
            return Fail(error, "the server refused the message");
        }
        outcome_ = TOutcome{EX_OK, {"sent: " + client.LastResponse()}};
        outcome_->Delivered = true;
        outcome_->Reply = client.LastResponse();
        if (refusedRecipients_) {
            // Sent to those the server took; the others are for the caller.
            outcome_->Lines = std::move(refusedRecipients_->Lines);
            const size_t all = client.RcptResults().size();
            const size_t took = all - refusedRecipients_->Deferred.size() - refusedRecipients_->RefusedForGood.size();
            outcome_->Lines.push_back("sent to " + std::to_string(took) + " of " + std::to_string(all) +
                                      " recipients: " + client.LastResponse());
            outcome_->Deferred = std::move(refusedRecipients_->Deferred);
            outcome_->RefusedForGood = std::move(refusedRecipients_->RefusedForGood);
            outcome_->Reply = refusedRecipients_->Reply;
        }
        if (OnDelivered) OnDelivered(*outcome_);
        End();
        return;
    case smtp::smtpRqQuit:
    default:
        finished_ = true;
        loop_.Quit();
        return;
    }
}

void TSubmission::Fail(uint16_t error, const std::string& refused) {
    const std::string reply = client_->LastResponse();
    const bool login = loginSent_;
    outcome_ = TOutcome{ExitCodeFor(error, reply, login), {}};
    outcome_->Temporary = outcome_->ExitCode == EX_TEMPFAIL;
    outcome_->NoSession = client_->RcptResults().empty() && (IsTransportError(error) || error == 421);
    // A closed connection leaves the server's last reply in LastResponse: a
    // 4xx or 5xx there is the server's own account of why.
    int32_t code = 0;
    const bool replied = !IsTransportError(error) || (error == platform::socket_error::kInterrupted &&
                                                      smtp::TCustomSmtpClient::ParseReplyLine(reply, code) &&
                                                      code >= 400 && code < 600);
    std::string line;
    if (replied) {
        const std::string whom = server_.User.empty() ? std::string() : " of " + server_.User;
        line = (login ? "the server refused the login" + whom : refused) + ": " + reply;
    } else {
        line = "the connection to " + server_.Host + " port " + server_.Port + " failed: ";
        if (error == platform::socket_error::kTimedOut) line += "the server did not answer in time";
        else if (error == platform::socket_error::kInterrupted) line += "the server closed it";
        else if (reply.rfind("500 ", 0) == 0) line += reply.substr(4);
        else line += platform::SocketErrorText(error);
    }
    outcome_->Lines.push_back(line);
    outcome_->Reply = replied ? reply : line;
    End();
}

void TSubmission::End() {
    // A polite goodbye where the session is still there; its answer changes
    // nothing, since the outcome is known.
    try {
        client_->Quit();
    } catch (const std::exception&) {
        finished_ = true;
    }
}

}  // namespace mailsend
