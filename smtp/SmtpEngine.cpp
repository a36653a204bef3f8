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
using engine::TEngineState;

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

void TEngineState::AwaitReply(TCommand command, std::span<const uint16_t> accepted) {
    std::fill(Client.OkCodes.begin(), Client.OkCodes.end(), 0);
    std::copy_n(accepted.begin(), std::min(accepted.size(), Client.OkCodes.size()), Client.OkCodes.begin());
    ReplyLines.clear();
    Wait = CommandRow(command).Reply;
    // The wait is for the whole reply, however slowly it comes. It starts
    // before any handler runs, so that an end of the request inside them
    // (an Abort, a connection found gone) stops it.
    StartTimeout(ReplyTimeout(command));
    Client.ChangeState(smtpWaitingResponse);
}

}  // namespace engine

void TCustomSmtpClient::EnsureReady() {
    // Between two lines of the message the state reads ready, but the
    // server takes everything up to "." as the message's text.
    if (Engine->Wait == TWait::MessageLines) throw SmtpException("SMTP not ready: a message is being sent");
    if (FState != smtpReady && FState != smtpInternalReady) throw SmtpException("SMTP not ready");
}

void TEngineState::CheckCommandText(const std::string& text, const char* what) {
    // A line break would let the text end the command early and start
    // another; a zero byte ends it early for many servers.
    if (text.find_first_of("\r\n") != std::string::npos)
        throw SmtpException(std::string("Line break in ") + what);
    if (text.find('\0') != std::string::npos) throw SmtpException(std::string("NUL in ") + what);
}

bool TEngineState::ServerReadsMessage() const { return Sent.MessageOpen(); }

void TEngineState::BeginRequest(TSmtpRequest request) {
    if (Client.RequestDoneSent) ++RequestSerial;
    Client.RequestType = request;
    Client.RequestDoneSent = false;
    LoginRequest = request == smtpRqAuth;
}

std::chrono::milliseconds TEngineState::ReplyTimeout(TCommand command) const {
    switch (command) {
    case cmdMailFrom: return Client.FTimeouts.MailFrom;
    case cmdRcptTo: return Client.FTimeouts.RcptTo;
    case cmdData: return Client.FTimeouts.Data;
    case cmdDataEnd: return Client.FTimeouts.DataEnd;
    default: return Client.FTimeouts.Reply;
    }
}

// ------------------------------------------------------------ one command

void TCustomSmtpClient::IssueCommand(TSmtpRequest Rq, const std::string& Cmd, std::initializer_list<uint16_t> OkList) {
    Engine->StartCommand(engine::cmdOther, Cmd, std::span(OkList.begin(), OkList.size()), Rq, nullptr);
}

void TEngineState::IssueRow(TCommand command, const std::string& operand, std::optional<TSmtpRequest> request,
                            const std::string* secret) {
    const TCommandRow& row = CommandRow(command);
    StartCommand(command, row.Text + operand, row.AcceptedCodes(), request.value_or(row.Request), secret);
}

void TEngineState::StartCommand(TCommand command, const std::string& text, std::span<const uint16_t> accepted,
                                TSmtpRequest request, const std::string* secret) {
    Client.EnsureReady();
    if (!Client.Connected) throw SmtpException("SMTP component not connected");
    CheckCommandText(text, "SMTP command");

    // A command of its own starts a request; inside a sequence, or as the
    // next command of a request under way, it is one more step of it.
    const bool starts = !Client.InSequence && Client.RequestDoneSent;
    if (starts) BeginRequest(request);
    const uint32_t serial = RequestSerial;
    // The command sent ahead with the group, reached now: it is on the wire.
    TSentCommand* ahead = Sent.NextAhead();
    const bool reached = ahead && ahead->Text == text;
    if (ahead && !reached) {
        // The request went another way: what was sent ahead is answered
        // first, and nobody waits for it.
        Sent.AbandonAll();
    }
    try {
        AwaitReply(command, accepted);
        if (reached) {
            ahead->Ahead = false;
            if (command == cmdData) Sent.OpenMessage();
            return;
        }
        if (secret) {
            Client.DoCommand(text);
            Client.Display("> " + text);
        } else {
            Client.SendCommand(text);
        }
        // A handler may have ended the request (an Abort, say): then the
        // command is not sent.
        if (Client.RequestDoneSent || RequestSerial != serial || !Client.Connected) return;
        if (Client.Socket->State() != platform::wsConnected) return;
        Sent.NoteCommandBehind();
        Sent.Push(command, text);
        if (command == cmdMailFrom) Sent.NewTransaction();
        if (command == cmdData) Sent.OpenMessage();
        if (command == cmdDataEnd) Sent.CloseMessage();
        WriteCommand(text, secret);
    } catch (...) {
        if (starts) WithdrawRequest(serial);
        throw;
    }
}

void TCustomSmtpClient::SendCommand(const std::string& Cmd) {
    TEngineState::CheckCommandText(Cmd, "SMTP command");
    DoCommand(Cmd);
    Display("> " + Cmd);
}

void TEngineState::WriteCommand(const std::string& text, const std::string* secret) {
    // A secret line comes with its line end, so that no copy of it is made here.
    if (secret)
        Client.Socket->SendSecretText(*secret);
    else
        Client.Socket->SendText(text + "\r\n");
}

void TEngineState::IssueGroup(const std::vector<std::pair<TCommand, std::string>>& group) {
    Client.EnsureReady();
    if (!Client.Connected) throw SmtpException("SMTP component not connected");
    std::string wire;
    for (const auto& [command, text] : group) {
        CheckCommandText(text, "SMTP command");
        wire += text;
        wire += "\r\n";
    }
    const uint32_t serial = RequestSerial;
    // The state says that replies are awaited before any handler of the
    // group runs, so that a request started from one is refused as it
    // would be one command at a time.
    const TCommand first = group.front().first;
    AwaitReply(first, CommandRow(first).AcceptedCodes());
    for (const auto& [command, text] : group) {
        Client.DoCommand(text);
        Client.Display("> " + text);
        if (Client.RequestDoneSent || RequestSerial != serial || !Client.Connected) return;  // a handler ended it all
    }
    if (Client.Socket->State() != platform::wsConnected) return;
    // Recorded and written together, the first as reached.
    Sent.NoteCommandBehind();
    for (const auto& [command, text] : group) {
        Sent.Push(command, text, &text != &group.front().second);
        if (command == cmdMailFrom) Sent.NewTransaction();
    }
    Client.Socket->SendText(wire);
}

// -------------------------------------------------------------- the reply

void TEngineState::TakeLine(std::string& line, uint16_t error) {
    int32_t code = 0;
    const bool final = Client.ParseReplyLine(line, code);
    const TSentCommand* front = Sent.Front();
    if (front && front->Abandoned) {
        const TSentCommand sent = *front;
        if (final) Sent.PopFront();
        TakeAbandonedLine(sent, line, final, code);
        return;
    }
    // The reply is recorded against its command before any handler runs.
    if (front && final) {
        if (front->Command == cmdRcptTo && (code == 250 || code == 251)) Sent.NoteRecipientAccepted();
        if (front->Command == cmdData && code != 354) Sent.CloseMessage();
        Sent.PopFront();
    }
    Client.FLastResponse.swap(line);
    Client.DoResponse(Client.FLastResponse);
    switch (Wait) {
    case TWait::Greeting: TakeGreeting(error); return;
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
        Client.DisplayLastResponse();
        // Only EHLO reads every line of its reply, for the keywords.
        if (Wait == TWait::EhloReply) ReplyLines.push_back(Client.FLastResponse);
        if (!Client.ParseReplyLine(Client.FLastResponse, Client.StatusCode)) return;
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
        if (Wait == TWait::Nothing && Client.FState == smtpWaitingResponse)
            throw SmtpException("Program error: waiting for a response with no command awaiting one");
        Client.DisplayLastResponse();
        return;
    }
}

void TEngineState::TakeAbandonedLine(const TSentCommand& sent, const std::string& line, bool final, int32_t code) {
    if (final && sent.Command == cmdRcptTo && (code == 250 || code == 251)) Sent.NoteRecipientAccepted();
    const bool dataAccepted = final && sent.Command == cmdData && code == 354;
    bool closeMessage = false;
    if (dataAccepted) {
        // The server reads a message nobody sends. With no recipient
        // accepted and nothing sent behind, "." ends it harmlessly; else
        // only dropping the connection keeps a message from being
        // delivered, or a later command from being read as its text. The
        // choice is made and carried out before any handler runs.
        if (Sent.RecipientAccepted() || Sent.CommandBehind()) {
            Sent.Clear();
            Client.Socket->Abort();
        } else {
            Sent.Push(cmdDataEnd, CommandRow(cmdDataEnd).Text);
            Sent.AbandonAll();
            Client.Socket->SendText(std::string(CommandRow(cmdDataEnd).Text) + "\r\n");
            closeMessage = true;
        }
    }
    Client.DoResponse(line);
    Client.Display("< " + line);
    if (closeMessage) {
        Client.DoCommand(CommandRow(cmdDataEnd).Text);
        Client.Display(std::string("> ") + CommandRow(cmdDataEnd).Text);
    }
}

void TEngineState::TakeReply() {
    StopTimeout();
    const auto okEnd = std::find(Client.OkCodes.begin(), Client.OkCodes.end(), 0);
    const bool accepted = Client.OkCodes[0] == 0 ? Client.StatusCode < 500
                                                 : std::find(Client.OkCodes.begin(), okEnd, Client.StatusCode) != okEnd;
    if (accepted) {
        Client.RequestResult = 0;
    } else {
        // The error word is 16 bits wide: a refusal whose code would read as 0
        // there (a line without a number, or 65536) must not pass for success.
        Client.RequestResult = static_cast<uint16_t>(Client.StatusCode) == 0 ? 500 : Client.StatusCode;
        Client.SetErrorMessage();
    }
    const TWait taking = Wait;
    Wait = TWait::Nothing;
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

void TEngineState::TakeVerdict() { Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult)); }

// ------------------------------------------------------- end of a request

void TCustomSmtpClient::FinishRequest(uint16_t Error) {
    if (RequestDoneSent) return;
    if (Error == 0 && InSequence)
        Engine->ContinueSequence();
    else if (Error == 0 || !Engine->QuitAfterFailure(Error))
        Engine->EndRequest(Error);
}

bool TEngineState::QuitAfterFailure(uint16_t error) {
    if (!Client.InSequence || Client.RequestType != smtpRqSend) return false;
    if (Client.CurrentStep == stepQuit) {
        // The message's fate was known before the goodbye: a refused or
        // unanswered QUIT does not change it.
        EndRequest(static_cast<uint16_t>(Client.SequenceResult));
        return true;
    }
    // Only a server's refusal, or a failure of the client's own outside a
    // message, leaves a connection to say goodbye on; a failure of the
    // transport (10004, 10060, TLS) is dropping it. Where TLS was asked for
    // and is not on, nothing more goes out in plain text.
    const bool refusal = error < 1000;
    const bool plainWhereSecure = Client.FSecurity != smtpSecurityNone && !Client.Socket->Secure();
    if (!refusal || !Client.Connected || plainWhereSecure || Client.FState == smtpAbort ||
        !Client.StepSet.Has(stepQuit) || ServerReadsMessage())
        return false;
    // What the failed step still awaits is no longer judged; QUIT goes behind it.
    Sent.AbandonAll();
    Wait = TWait::Nothing;
    Client.Socket->OnDataSent = nullptr;
    // AdvanceSequence keeps it as the request's error and runs only QUIT.
    Client.RequestResult = error;
    ContinueSequence();
    return true;
}

void TEngineState::ContinueSequence() {
    if (Client.FState != smtpAbort) Client.ChangeState(smtpInternalReady);
    // The state handler may have ended the request (an Abort, say).
    if (Client.RequestDoneSent || !Client.InSequence) return;
    AdvanceSequence();
}

void TEngineState::ForgetRequest() {
    Client.RequestDoneSent = true;
    LoginRequest = false;
    Login.reset();
    Client.InSequence = false;
    Client.StepSet = {};
    GroupPlanned = false;
    HeaderPrepared = false;
    Wait = TWait::Nothing;
    // Replies still to come belong to a request that has ended.
    Sent.AbandonAll();
    StopTimeout();
    if (Client.Socket) Client.Socket->OnDataSent = nullptr;  // null while the destructor frees it
}

void TEngineState::EndRequest(uint16_t error) {
    if (Client.RequestDoneSent) return;
    // Everything of the request is gone before any handler runs, so that a
    // handler may start the next request, and one that raises cannot keep
    // this one from being reported.
    const bool login = LoginRequest;
    ForgetRequest();
    // The secret is needed no longer than the request that logs in.
    if (login) WipePassword();
    // The report names its request: a request started before the report
    // is delivered must not take it over.
    PostedReports.push_back({RequestSerial, false});
    Client.MessageWindow->Post(Client.kRequestDoneMessage, Client.RequestType, error);
    Client.ChangeState(smtpReady);
}

void TEngineState::WithdrawRequest(uint32_t serial) {
    // Ended inside the call that raises (a handler aborted, say): its
    // report, still on its way, is dropped. Reports of requests that a
    // handler started since then are not this call's to withdraw.
    for (TEngineState::TPostedReport& report : PostedReports)
        if (report.Serial == serial) report.Withdrawn = true;
    if (Client.RequestDoneSent || RequestSerial != serial) return;
    // Commands of the call that went out ahead and await their replies: a
    // DATA among them that the server accepts would deliver what "." ends,
    // so the connection goes before the call returns.
    const bool dataOnTheWire = Sent.Holds(cmdData);
    ForgetRequest();
    try {
        Client.ChangeState(smtpReady);
    } catch (...) {
        // The caller is already getting the first exception.
    }
    if (dataOnTheWire && Client.Connected) {
        Sent.Clear();
        try {
            Client.Socket->Abort();
        } catch (...) {
            // A handler of the close raised; the connection is gone all the same.
        }
    }
}

void TEngineState::StartTimeout(std::chrono::milliseconds wait) {
    if (wait > wait.zero())
        Timeout.Start(wait);
    else
        Timeout.Stop();
}

void TEngineState::StopTimeout() { Timeout.Stop(); }

void TEngineState::FailRequest(const std::string& cause) {
    if (Client.RequestDoneSent) return;
    // The client's own failures end the request with 451, "local error in
    // processing", and every text agrees with that error: LastResponse is
    // "451 " and the cause, StatusCode and RequestResult are 451, and
    // ErrorMessage takes the same text unless it already holds an earlier
    // failure of the sequence.
    Client.FLastResponse = "451 " + cause;
    Client.StatusCode = 451;
    Client.RequestResult = 451;
    Client.SetErrorMessage();
    // A server that is reading the message would deliver what it has been
    // given once "." comes; a connection that closes first makes it drop it.
    // A connection whose greeting was never accepted is of no use either,
    // nor one whose TLS handshake was under way.
    const bool dropConnection = Client.Connected && (ServerReadsMessage() || Client.FState == smtpWaitingBanner ||
                                                     Client.FState == smtpTlsHandshake || Wait == TWait::Greeting);
    if (dropConnection) {
        EndRequest(451);
        Client.Socket->Abort();
        return;
    }
    // Send still says goodbye where the connection is fit for it.
    if (!QuitAfterFailure(451)) EndRequest(451);
}

void TEngineState::FailOnException() noexcept {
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
