// SPDX-License-Identifier: MIT
// The request engine: the readiness test, issuing one command with its
// accepted reply codes and continuation, judging the final reply line
// (RFC 5321 section 4.2: a hyphen after the code marks a line that goes
// on), the wait for a reply (RFC 5321 section 4.5.3.2), and the life of a
// request: it starts once, and ends once, with one OnRequestDone, whichever
// way it ends.
#include <algorithm>

#include "smtp/SmtpProt.h"

namespace smtp {

void TCustomSmtpClient::EnsureReady() {
    // Between two lines of the message the state reads ready, but the
    // server takes everything up to "." as the message's text.
    if (BodyInTransfer) throw SmtpException("SMTP not ready: a message is being sent");
    if (FState != smtpReady && FState != smtpInternalReady) throw SmtpException("SMTP not ready");
}

void TCustomSmtpClient::CheckCommandText(const std::string& text, const char* what) {
    // A line break would let the text end the command early and start
    // another; a zero byte ends it early for many servers.
    if (text.find_first_of("\r\n") != std::string::npos)
        throw SmtpException(std::string("Line break in ") + what);
    if (text.find('\0') != std::string::npos) throw SmtpException(std::string("NUL in ") + what);
}

void TCustomSmtpClient::BeginRequest(TSmtpRequest Rq) {
    if (RequestDoneSent) ++RequestSerial;
    RequestType = Rq;
    RequestDoneSent = false;
    LoginRequest = Rq == smtpRqAuth;
}

void TCustomSmtpClient::IssueCommand(TSmtpRequest Rq, const std::string& Cmd,
                                     std::initializer_list<uint16_t> OkList, TContinuation Next) {
    StartCommand(Rq, Cmd, std::span(OkList.begin(), OkList.size()), Next, FTimeouts.Reply);
}

void TCustomSmtpClient::IssueCommand(TCommand Cmd, const std::string& Operand) {
    const TCommandRow& row = CommandTable(Cmd);
    StartCommand(row.Request, row.Text + Operand, row.AcceptedCodes(), row.Next, ReplyTimeout(Cmd));
}

void TCustomSmtpClient::StartCommand(TSmtpRequest Rq, const std::string& Cmd, std::span<const uint16_t> OkList,
                                     TContinuation Next, std::chrono::milliseconds ReplyWait,
                                     const std::string* Secret) {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    CheckCommandText(Cmd, "SMTP command");

    // A command of its own starts a request; inside a sequence, or as the
    // next line of a request under way, it is one more step of that request.
    const bool starts = !InSequence && RequestDoneSent;
    if (!InSequence) BeginRequest(Rq);
    const uint32_t serial = RequestSerial;
    size_t n = 0;
    for (uint16_t code : OkList) {
        if (n == OkCodes.size()) break;
        OkCodes[n++] = code;
    }
    if (n < OkCodes.size()) OkCodes[n] = 0;
    FNext = &TCustomSmtpClient::CheckReply;
    AfterReply = Next;
    replyLines_.clear();
    try {
        // The wait is for the whole reply, however slowly it comes. It starts
        // before any handler runs or the command goes out, so that an end of
        // the request inside them (an Abort, a connection found gone) stops it.
        StartTimeout(ReplyWait);
        ChangeState(smtpWaitingResponse);
        if (Secret)
            SendSecretCommand(Cmd, *Secret);
        else if (!IssuePipelined(Cmd))
            SendCommand(Cmd);
    } catch (...) {
        if (starts) WithdrawRequest(serial);
        throw;
    }
}

void TCustomSmtpClient::SendCommand(const std::string& Cmd) {
    CheckCommandText(Cmd, "SMTP command");
    DoCommand(Cmd);
    Display("> " + Cmd);
    if (Socket->State() == platform::wsConnected) Socket->SendText(Cmd + "\r\n");
}

void TCustomSmtpClient::CheckReply() {
    DisplayLastResponse();
    // Only EHLO reads every line of its reply, for the keywords.
    if (AfterReply == &TCustomSmtpClient::HandleEhloReply) replyLines_.push_back(FLastResponse);
    if (!ParseReplyLine(FLastResponse, StatusCode)) return;
    StopTimeout();

    bool accepted;
    if (OkCodes[0] == 0) {
        accepted = StatusCode < 500;
    } else {
        accepted = false;
        for (int32_t code : OkCodes) {
            if (code == 0) break;
            if (code == StatusCode) {
                accepted = true;
                break;
            }
        }
    }
    if (accepted) {
        RequestResult = 0;
    } else {
        // The error word is 16 bits wide: a refusal whose code would read as 0
        // there (a line without a number, or 65536) must not pass for success.
        RequestResult = static_cast<uint16_t>(StatusCode) == 0 ? 500 : StatusCode;
        SetErrorMessage();
    }

    if (AfterReply)
        (this->*AfterReply)();
    else
        FinishRequest(static_cast<uint16_t>(RequestResult));
}

void TCustomSmtpClient::FinishRequest(uint16_t Error) {
    if (RequestDoneSent) return;
    if (Error == 0 && SequenceNext)
        ContinueSequence();
    else if (Error == 0 || !QuitAfterFailure(Error))
        EndRequest(Error);
}

bool TCustomSmtpClient::QuitAfterFailure(uint16_t Error) {
    if (!SequenceNext || RequestType != smtpRqSend) return false;
    if (CurrentStep == stepQuit) {
        // The message's fate was known before the goodbye: a refused or
        // unanswered QUIT does not change it.
        EndRequest(static_cast<uint16_t>(SequenceResult));
        return true;
    }
    // Only a server's refusal leaves a connection to say goodbye on; a
    // failure of the transport (10004, 10060, TLS) is dropping it. Where TLS
    // was asked for and is not on, nothing more goes out in plain text.
    const bool refusal = Error < 1000;
    const bool plainWhereSecure = FSecurity != smtpSecurityNone && !Socket->Secure();
    if (!refusal || !Connected || plainWhereSecure || FState == smtpAbort || !StepSet.Has(stepQuit)) return false;
    // AdvanceSequence keeps it as the request's error and runs only QUIT.
    RequestResult = Error;
    ContinueSequence();
    return true;
}

void TCustomSmtpClient::ContinueSequence() {
    if (FState != smtpAbort) ChangeState(smtpInternalReady);
    // The state handler may have ended the request (an Abort, say).
    if (RequestDoneSent || !SequenceNext) return;
    (this->*SequenceNext)();
}

void TCustomSmtpClient::ForgetRequest() {
    RequestDoneSent = true;
    LoginRequest = false;
    InSequence = false;
    SequenceNext = nullptr;
    StepSet = {};
    AfterReply = nullptr;
    MessageOpen = false;
    BodyInTransfer = false;
    StopTimeout();
    if (Socket) Socket->OnDataSent = nullptr;  // null while the destructor frees it
}

void TCustomSmtpClient::EndRequest(uint16_t Error) {
    if (RequestDoneSent) return;
    // Everything of the request is gone before any handler runs, so that a
    // handler may start the next request, and one that raises cannot keep
    // this one from being reported.
    const bool login = LoginRequest;
    ForgetRequest();
    // The secret is needed no longer than the request that logs in.
    if (login) WipePassword();
    // The report names its request: a request started before the report
    // is delivered must not take it over.
    ReportedRequest = RequestSerial;
    ReportNumber = ++ReportsPosted;
    MessageWindow->Post(kRequestDoneMessage, RequestType, Error);
    ChangeState(smtpReady);
}

void TCustomSmtpClient::WithdrawRequest(uint32_t Serial) {
    if (RequestDoneSent || RequestSerial != Serial) {
        // Ended inside the call that raises (a handler aborted, say): its
        // report, still on its way, is dropped. A request a handler started
        // since then is not this call's to end.
        if (ReportedRequest == Serial && ReportNumber > ReportsDelivered) WithdrawnReports.push_back(ReportNumber);
        return;
    }
    ForgetRequest();
    try {
        ChangeState(smtpReady);
    } catch (...) {
        // The caller is already getting the first exception.
    }
}

void TCustomSmtpClient::StartTimeout(std::chrono::milliseconds Wait) {
    if (Wait > Wait.zero())
        Timeout.Start(Wait);
    else
        Timeout.Stop();
}

void TCustomSmtpClient::FailRequest(const std::string& cause) {
    if (RequestDoneSent) return;
    // The client's own failures end the request with 451, "local error in
    // processing", and every text agrees with that error: LastResponse is
    // "451 " and the cause, StatusCode and RequestResult are 451, and
    // ErrorMessage takes the same text unless it already holds an earlier
    // failure of the sequence.
    FLastResponse = "451 " + cause;
    StatusCode = 451;
    RequestResult = 451;
    SetErrorMessage();
    // A server that is reading the message would deliver what it has been
    // given once "." comes; a connection that closes first makes it drop it.
    // A connection whose greeting was never accepted is of no use either,
    // nor one whose TLS handshake was under way.
    const bool dropConnection =
        Connected && (MessageOpen || FState == smtpWaitingBanner || FState == smtpTlsHandshake);
    EndRequest(451);
    if (dropConnection) Socket->Abort();
}

void TCustomSmtpClient::FailOnException() noexcept {
    std::string cause;
    try {
        throw;
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
        cause = "Unknown exception";
    }
    try {
        FailRequest(cause);
    } catch (...) {
        // A handler raised again while the request was being ended; it has
        // ended all the same.
    }
}

}  // namespace smtp
