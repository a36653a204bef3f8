// SPDX-License-Identifier: MIT
// The request engine: one state, what the client waits for (engine::TWait),
// and the one place that sends a command and the one that takes its reply
// (RFC 5321 section 4.2: a hyphen after the code marks a line that goes
// on), with a handler per reply state; the commands on the wire, one at a
// time or a pipelined group (RFC 2920), matched to their replies in order;
// the wait for a reply (RFC 5321 section 4.5.3.2); and the life of a
// request: it starts once, and ends once, with one OnRequestDone, whichever
// way it ends. Every handler of the owner runs where the state is complete:
// a command is recorded and written with no handler in between, and a reply
// is recorded against its command before OnResponse sees it.
#include <algorithm>

#include "smtp/SmtpEngine.h"

namespace smtp {

using engine::TCommand;
using engine::TWait;

namespace engine {

const TCommandRow& CommandRow(TCommand Command) {
    static constexpr TCommandRow kRows[] = {
        // command, request, text, accepted reply codes, the state that takes the reply
        {cmdHelo,         smtpRqHelo,     "HELO ",      {250},           TWait::HeloReply},
        {cmdVrfy,         smtpRqVrfy,     "VRFY ",      {250, 251, 252}, TWait::VrfyReply},
        {cmdMailFrom,     smtpRqMailFrom, "MAIL FROM:", {250},           TWait::MailFromReply},
        {cmdRcptTo,       smtpRqRcptTo,   "RCPT TO:",   {250, 251},      TWait::RcptToReply},
        {cmdData,         smtpRqData,     "DATA",       {354},           TWait::DataReply},
        {cmdDataEnd,      smtpRqData,     ".",          {250},           TWait::DataEndReply},
        {cmdQuit,         smtpRqQuit,     "QUIT",       {221},           TWait::QuitReply},
        {cmdRset,         smtpRqRset,     "RSET",       {250},           TWait::RsetReply},
        {cmdEhlo,         smtpRqEhlo,     "EHLO ",      {250},           TWait::EhloReply},
        {cmdStartTls,     smtpRqStartTls, "STARTTLS",   {220},           TWait::StartTlsReply},
        {cmdAuth,         smtpRqAuth,     "AUTH ",      {235, 334},      TWait::AuthReply},
        {cmdAuthResponse, smtpRqAuth,     "",           {235, 334},      TWait::AuthReply},
        {cmdOther,        smtpRqRset,     "",           {},              TWait::OtherReply},
    };
    static_assert([] {
        for (size_t i = 0; i < std::size(kRows); ++i)
            if (kRows[i].Command != i) return false;
        return true;
    }(), "a row out of place");
    return kRows[Command];
}

void TEngineState::AwaitReply(TCustomSmtpClient& client, TCommand command, std::span<const uint16_t> accepted) {
    std::fill(client.OkCodes.begin(), client.OkCodes.end(), 0);
    std::copy_n(accepted.begin(), std::min(accepted.size(), client.OkCodes.size()), client.OkCodes.begin());
    ReplyLines.clear();
    Wait = CommandRow(command).Reply;
    // The wait is for the whole reply, however slowly it comes. It starts
    // before any handler runs, so that an end of the request inside them
    // (an Abort, a connection found gone) stops it.
    client.StartTimeout(client.ReplyTimeout(command));
    client.ChangeState(smtpWaitingResponse);
}

}  // namespace engine

void TCustomSmtpClient::EnsureReady() {
    // Between two lines of the message the state reads ready, but the
    // server takes everything up to "." as the message's text.
    if (Engine->Wait == TWait::MessageLines) throw SmtpException("SMTP not ready: a message is being sent");
    if (FState != smtpReady && FState != smtpInternalReady) throw SmtpException("SMTP not ready");
}

void TCustomSmtpClient::CheckCommandText(const std::string& text, const char* what) {
    // A line break would let the text end the command early and start
    // another; a zero byte ends it early for many servers.
    if (text.find_first_of("\r\n") != std::string::npos)
        throw SmtpException(std::string("Line break in ") + what);
    if (text.find('\0') != std::string::npos) throw SmtpException(std::string("NUL in ") + what);
}

bool TCustomSmtpClient::ServerReadsMessage() const { return Engine->Sent.MessageOpen(); }

void TCustomSmtpClient::BeginRequest(TSmtpRequest Rq) {
    if (RequestDoneSent) ++Engine->RequestSerial;
    RequestType = Rq;
    RequestDoneSent = false;
    Engine->LoginRequest = Rq == smtpRqAuth;
}

std::chrono::milliseconds TCustomSmtpClient::ReplyTimeout(TCommand Cmd) const {
    switch (Cmd) {
    case engine::cmdMailFrom: return FTimeouts.MailFrom;
    case engine::cmdRcptTo: return FTimeouts.RcptTo;
    case engine::cmdData: return FTimeouts.Data;
    case engine::cmdDataEnd: return FTimeouts.DataEnd;
    default: return FTimeouts.Reply;
    }
}

// ------------------------------------------------------------ one command

void TCustomSmtpClient::IssueCommand(TSmtpRequest Rq, const std::string& Cmd, std::initializer_list<uint16_t> OkList) {
    StartCommand(engine::cmdOther, Cmd, std::span(OkList.begin(), OkList.size()), Rq, nullptr);
}

void TCustomSmtpClient::IssueRow(TCommand Cmd, const std::string& Operand, std::optional<TSmtpRequest> Rq,
                                 const std::string* Secret) {
    const engine::TCommandRow& row = engine::CommandRow(Cmd);
    StartCommand(Cmd, row.Text + Operand, row.AcceptedCodes(), Rq.value_or(row.Request), Secret);
}

void TCustomSmtpClient::StartCommand(TCommand Cmd, const std::string& text, std::span<const uint16_t> accepted,
                                     TSmtpRequest Rq, const std::string* Secret) {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    CheckCommandText(text, "SMTP command");

    // A command of its own starts a request; inside a sequence, or as the
    // next command of a request under way, it is one more step of it.
    const bool starts = !InSequence && RequestDoneSent;
    if (starts) BeginRequest(Rq);
    const uint32_t serial = Engine->RequestSerial;
    // The command sent ahead with the group, reached now: it is on the wire.
    engine::TSentCommand* ahead = Engine->Sent.NextAhead();
    const bool reached = ahead && ahead->Text == text;
    if (ahead && !reached) {
        // The request went another way: what was sent ahead is answered
        // first, and nobody waits for it.
        Engine->Sent.AbandonAll();
    }
    try {
        Engine->AwaitReply(*this, Cmd, accepted);
        if (reached) {
            ahead->Ahead = false;
            if (Cmd == engine::cmdData) Engine->Sent.OpenMessage();
            return;
        }
        if (Secret) {
            DoCommand(text);
            Display("> " + text);
        } else {
            SendCommand(text);
        }
        // A handler may have ended the request (an Abort, say): then the
        // command is not sent.
        if (RequestDoneSent || Engine->RequestSerial != serial || !Connected) return;
        if (Socket->State() != platform::wsConnected) return;
        Engine->Sent.NoteCommandBehind();
        Engine->Sent.Push(Cmd, text);
        if (Cmd == engine::cmdMailFrom) Engine->Sent.NewTransaction();
        if (Cmd == engine::cmdData) Engine->Sent.OpenMessage();
        if (Cmd == engine::cmdDataEnd) Engine->Sent.CloseMessage();
        WriteCommand(text, Secret);
    } catch (...) {
        if (starts) WithdrawRequest(serial);
        throw;
    }
}

void TCustomSmtpClient::SendCommand(const std::string& Cmd) {
    CheckCommandText(Cmd, "SMTP command");
    DoCommand(Cmd);
    Display("> " + Cmd);
}

void TCustomSmtpClient::WriteCommand(const std::string& Text, const std::string* Secret) {
    // A secret line comes with its line end, so that no copy of it is made here.
    if (Secret)
        Socket->SendSecretText(*Secret);
    else
        Socket->SendText(Text + "\r\n");
}

void TCustomSmtpClient::IssueGroup(const std::vector<std::pair<TCommand, std::string>>& Group) {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    std::string wire;
    for (const auto& [command, text] : Group) {
        CheckCommandText(text, "SMTP command");
        wire += text;
        wire += "\r\n";
    }
    const uint32_t serial = Engine->RequestSerial;
    // The state says that replies are awaited before any handler of the
    // group runs, so that a request started from one is refused as it
    // would be one command at a time.
    const TCommand first = Group.front().first;
    Engine->AwaitReply(*this, first, engine::CommandRow(first).AcceptedCodes());
    for (const auto& [command, text] : Group) {
        DoCommand(text);
        Display("> " + text);
        if (RequestDoneSent || Engine->RequestSerial != serial || !Connected) return;  // a handler ended it all
    }
    if (Socket->State() != platform::wsConnected) return;
    // Recorded and written together, the first as reached.
    Engine->Sent.NoteCommandBehind();
    for (const auto& [command, text] : Group) {
        Engine->Sent.Push(command, text, &text != &Group.front().second);
        if (command == engine::cmdMailFrom) Engine->Sent.NewTransaction();
    }
    Socket->SendText(wire);
}

// -------------------------------------------------------------- the reply

void TCustomSmtpClient::TakeLine(std::string& Line, uint16_t Error) {
    int32_t code = 0;
    const bool final = ParseReplyLine(Line, code);
    const engine::TSentCommand* front = Engine->Sent.Front();
    if (front && front->Abandoned) {
        const engine::TSentCommand sent = *front;
        if (final) Engine->Sent.PopFront();
        TakeAbandonedLine(sent, Line, final, code);
        return;
    }
    // The reply is recorded against its command before any handler runs.
    if (front && final) {
        if (front->Command == engine::cmdRcptTo && (code == 250 || code == 251)) Engine->Sent.NoteRecipientAccepted();
        if (front->Command == engine::cmdData && code != 354) Engine->Sent.CloseMessage();
        Engine->Sent.PopFront();
    }
    FLastResponse.swap(Line);
    DoResponse(FLastResponse);
    switch (Engine->Wait) {
    case TWait::Greeting: TakeGreeting(Error); return;
    case TWait::HeloReply:
    case TWait::EhloReply:
    case TWait::StartTlsReply:
    case TWait::AuthReply:
    case TWait::VrfyReply:
    case TWait::RsetReply:
    case TWait::MailFromReply:
    case TWait::RcptToReply:
    case TWait::DataReply:
    case TWait::DataEndReply:
    case TWait::QuitReply:
    case TWait::OtherReply:
        DisplayLastResponse();
        // Only EHLO reads every line of its reply, for the keywords.
        if (Engine->Wait == TWait::EhloReply) Engine->ReplyLines.push_back(FLastResponse);
        if (!ParseReplyLine(FLastResponse, StatusCode)) return;
        TakeReply();
        return;
    case TWait::Nothing:
    case TWait::Lookup:
    case TWait::Connection:
    case TWait::TlsHandshake:
    case TWait::MessageLines:
        // A line the server sends before the verdict on "." (in the same
        // segment as 354, or during the body), or with no command in
        // flight, is shown and has no other effect.
        if (Engine->Wait == TWait::Nothing && FState == smtpWaitingResponse)
            throw SmtpException("Program error: waiting for a response with no command awaiting one");
        DisplayLastResponse();
        return;
    }
}

void TCustomSmtpClient::TakeAbandonedLine(const engine::TSentCommand& sent, const std::string& line, bool final,
                                          int32_t code) {
    if (final && sent.Command == engine::cmdRcptTo && (code == 250 || code == 251))
        Engine->Sent.NoteRecipientAccepted();
    const bool dataAccepted = final && sent.Command == engine::cmdData && code == 354;
    bool closeMessage = false;
    if (dataAccepted) {
        // The server reads a message nobody sends. With no recipient
        // accepted and nothing sent behind, "." ends it harmlessly; else
        // only dropping the connection keeps a message from being
        // delivered, or a later command from being read as its text. The
        // choice is made and carried out before any handler runs.
        if (Engine->Sent.RecipientAccepted() || Engine->Sent.CommandBehind()) {
            Engine->Sent.Clear();
            Socket->Abort();
        } else {
            Engine->Sent.Push(engine::cmdDataEnd, engine::CommandRow(engine::cmdDataEnd).Text);
            Engine->Sent.AbandonAll();
            Socket->SendText(std::string(engine::CommandRow(engine::cmdDataEnd).Text) + "\r\n");
            closeMessage = true;
        }
    }
    DoResponse(line);
    Display("< " + line);
    if (closeMessage) {
        DoCommand(engine::CommandRow(engine::cmdDataEnd).Text);
        Display(std::string("> ") + engine::CommandRow(engine::cmdDataEnd).Text);
    }
}

void TCustomSmtpClient::TakeReply() {
    StopTimeout();
    const auto okEnd = std::find(OkCodes.begin(), OkCodes.end(), 0);
    const bool accepted =
        OkCodes[0] == 0 ? StatusCode < 500 : std::find(OkCodes.begin(), okEnd, StatusCode) != okEnd;
    if (accepted) {
        RequestResult = 0;
    } else {
        // The error word is 16 bits wide: a refusal whose code would read as 0
        // there (a line without a number, or 65536) must not pass for success.
        RequestResult = static_cast<uint16_t>(StatusCode) == 0 ? 500 : StatusCode;
        SetErrorMessage();
    }
    const TWait taking = Engine->Wait;
    Engine->Wait = TWait::Nothing;
    switch (taking) {
    case TWait::HeloReply:
    case TWait::VrfyReply:
    case TWait::QuitReply:
    case TWait::OtherReply: TakeVerdict(); return;
    case TWait::EhloReply: TakeEhloReply(); return;
    case TWait::StartTlsReply: TakeStartTlsReply(); return;
    case TWait::AuthReply: TakeAuthReply(); return;
    case TWait::RsetReply: TakeRsetReply(); return;
    case TWait::MailFromReply: TakeMailFromReply(); return;
    case TWait::RcptToReply: TakeRcptToReply(); return;
    case TWait::DataReply: TakeDataReply(); return;
    case TWait::DataEndReply: TakeDataEndReply(); return;
    case TWait::Nothing:
    case TWait::Lookup:
    case TWait::Connection:
    case TWait::Greeting:
    case TWait::TlsHandshake:
    case TWait::MessageLines: return;
    }
}

void TCustomSmtpClient::TakeVerdict() { FinishRequest(static_cast<uint16_t>(RequestResult)); }

// ------------------------------------------------------- end of a request

void TCustomSmtpClient::FinishRequest(uint16_t Error) {
    if (RequestDoneSent) return;
    if (Error == 0 && InSequence)
        ContinueSequence();
    else if (Error == 0 || !QuitAfterFailure(Error))
        EndRequest(Error);
}

bool TCustomSmtpClient::QuitAfterFailure(uint16_t Error) {
    if (!InSequence || RequestType != smtpRqSend) return false;
    if (CurrentStep == stepQuit) {
        // The message's fate was known before the goodbye: a refused or
        // unanswered QUIT does not change it.
        EndRequest(static_cast<uint16_t>(SequenceResult));
        return true;
    }
    // Only a server's refusal, or a failure of the client's own outside a
    // message, leaves a connection to say goodbye on; a failure of the
    // transport (10004, 10060, TLS) is dropping it. Where TLS was asked for
    // and is not on, nothing more goes out in plain text.
    const bool refusal = Error < 1000;
    const bool plainWhereSecure = FSecurity != smtpSecurityNone && !Socket->Secure();
    if (!refusal || !Connected || plainWhereSecure || FState == smtpAbort || !StepSet.Has(stepQuit) ||
        ServerReadsMessage())
        return false;
    // What the failed step still awaits is no longer judged; QUIT goes behind it.
    Engine->Sent.AbandonAll();
    Engine->Wait = TWait::Nothing;
    Socket->OnDataSent = nullptr;
    // AdvanceSequence keeps it as the request's error and runs only QUIT.
    RequestResult = Error;
    ContinueSequence();
    return true;
}

void TCustomSmtpClient::ContinueSequence() {
    if (FState != smtpAbort) ChangeState(smtpInternalReady);
    // The state handler may have ended the request (an Abort, say).
    if (RequestDoneSent || !InSequence) return;
    AdvanceSequence();
}

void TCustomSmtpClient::ForgetRequest() {
    RequestDoneSent = true;
    Engine->LoginRequest = false;
    InSequence = false;
    StepSet = {};
    Engine->GroupPlanned = false;
    Engine->HeaderPrepared = false;
    Engine->Wait = TWait::Nothing;
    // Replies still to come belong to a request that has ended.
    if (Engine) Engine->Sent.AbandonAll();
    StopTimeout();
    if (Socket) Socket->OnDataSent = nullptr;  // null while the destructor frees it
}

void TCustomSmtpClient::EndRequest(uint16_t Error) {
    if (RequestDoneSent) return;
    // Everything of the request is gone before any handler runs, so that a
    // handler may start the next request, and one that raises cannot keep
    // this one from being reported.
    const bool login = Engine->LoginRequest;
    ForgetRequest();
    // The secret is needed no longer than the request that logs in.
    if (login) WipePassword();
    // The report names its request: a request started before the report
    // is delivered must not take it over.
    Engine->PostedReports.push_back({Engine->RequestSerial, false});
    MessageWindow->Post(kRequestDoneMessage, RequestType, Error);
    ChangeState(smtpReady);
}

void TCustomSmtpClient::WithdrawRequest(uint32_t Serial) {
    // Ended inside the call that raises (a handler aborted, say): its
    // report, still on its way, is dropped. Reports of requests that a
    // handler started since then are not this call's to withdraw.
    for (engine::TEngineState::TPostedReport& report : Engine->PostedReports)
        if (report.Serial == Serial) report.Withdrawn = true;
    if (RequestDoneSent || Engine->RequestSerial != Serial) return;
    // Commands of the call that went out ahead and await their replies: a
    // DATA among them that the server accepts would deliver what "." ends,
    // so the connection goes before the call returns.
    const bool dataOnTheWire = Engine->Sent.Holds(engine::cmdData);
    ForgetRequest();
    try {
        ChangeState(smtpReady);
    } catch (...) {
        // The caller is already getting the first exception.
    }
    if (dataOnTheWire && Connected) {
        Engine->Sent.Clear();
        try {
            Socket->Abort();
        } catch (...) {
            // A handler of the close raised; the connection is gone all the same.
        }
    }
}

void TCustomSmtpClient::StartTimeout(std::chrono::milliseconds wait) {
    if (wait > wait.zero())
        Engine->Timeout.Start(wait);
    else
        Engine->Timeout.Stop();
}

void TCustomSmtpClient::StopTimeout() { Engine->Timeout.Stop(); }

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
    const bool dropConnection = Connected && (ServerReadsMessage() || FState == smtpWaitingBanner ||
                                              FState == smtpTlsHandshake || Engine->Wait == TWait::Greeting);
    if (dropConnection) {
        EndRequest(451);
        Socket->Abort();
        return;
    }
    // Send still says goodbye where the connection is fit for it.
    if (!QuitAfterFailure(451)) EndRequest(451);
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
        try {
            EndRequest(451);
        } catch (...) {
        }
    }
}

}  // namespace smtp
