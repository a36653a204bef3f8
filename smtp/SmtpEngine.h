// SPDX-License-Identifier: MIT
// The request engine behind the installed header, not installed: what the
// client waits for (one state per reply it can take, and the transport
// events between), the table of every command it sends with the replies
// that accept it and the state that takes its reply, the commands on the
// wire whose reply has not come (RFC 5321 section 4.2; RFC 2920 section
// 3.1: replies come in the order of the commands, so the queue tells whose
// reply a line is), and TEngineState, the engine's state and its work,
// which SmtpEngine.cpp and the client's other files define.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "smtp/SaslMechanism.h"
#include "smtp/SmtpProt.h"

namespace smtp::engine {

// What the client waits for. Each reply state has one handler in
// TEngineState::TakeReply; the others are ended by the transport.
enum class TWait : uint8_t {
    Nothing,       // no request, or between two steps of one
    Lookup,        // the name lookup of Host
    Connection,    // the TCP (or TLS) connection
    Greeting,      // the server's 220
    TlsHandshake,  // after an accepted STARTTLS
    MessageLines,  // the message's lines go out, each paced by the transport
    // The reply to a command:
    HeloReply, EhloReply, StartTlsReply, AuthReply, VrfyReply, RsetReply, MailFromReply, RcptToReply,
    DataReply, DataEndReply, QuitReply,
    OtherReply,  // a command of a descendant's, with its own accepted codes
};

// The commands the client sends, one row each in CommandRow.
enum TCommand : uint8_t {
    cmdHelo, cmdVrfy, cmdMailFrom, cmdRcptTo, cmdData, cmdDataEnd, cmdQuit, cmdRset,
    cmdEhlo, cmdStartTls, cmdAuth, cmdAuthResponse,
    cmdOther,  // its text and accepted codes come with it
};

struct TCommandRow {
    TCommand Command;
    TSmtpRequest Request;              // the request it is when it is sent on its own
    const char* Text;                  // the command, or what its operand follows
    std::array<uint16_t, 4> Accepted;  // the reply codes that accept it; a 0 ends them
    TWait Reply;                       // the state that takes its reply
    std::span<const uint16_t> AcceptedCodes() const {
        return {Accepted.begin(), std::find(Accepted.begin(), Accepted.end(), 0)};
    }
};

const TCommandRow& CommandRow(TCommand Command);

// A command on the wire whose reply has not come.
struct TSentCommand {
    TCommand Command;
    std::string Text;
    // Sent ahead with a pipelined group: the request has not reached it yet.
    bool Ahead = false;
    // The request ended, or went another way, before its reply: the reply
    // is shown and not judged.
    bool Abandoned = false;
};

// The commands on the wire, oldest first: one at a time, or a pipelined
// group (RSET, MAIL FROM, every RCPT TO, DATA) walked by the same engine.
class TSentQueue {
public:
    bool Empty() const { return Commands.empty(); }
    const TSentCommand* Front() const { return Commands.empty() ? nullptr : &Commands.front(); }
    void Push(TCommand command, std::string text, bool ahead = false) {
        Commands.push_back({command, std::move(text), ahead, false});
    }
    void PopFront() {
        if (!Commands.empty()) Commands.pop_front();
    }
    void Clear() {
        Commands.clear();
        HasCommandBehind = false;
        HasAcceptedRecipient = false;
        ReadingMessage = false;
    }
    // The next command of the group the request has not reached; null when
    // none waits.
    TSentCommand* NextAhead() {
        const auto it = std::find_if(Commands.begin(), Commands.end(), [](const TSentCommand& c) { return c.Ahead; });
        return it == Commands.end() ? nullptr : &*it;
    }
    // The request has ended or gone another way: no reply still to come is judged.
    void AbandonAll() {
        for (TSentCommand& c : Commands) {
            c.Ahead = false;
            c.Abandoned = true;
        }
    }
    bool Holds(TCommand command) const {
        return std::any_of(Commands.begin(), Commands.end(),
                           [command](const TSentCommand& c) { return c.Command == command; });
    }
    bool HoldsAbandoned() const {
        return std::any_of(Commands.begin(), Commands.end(), [](const TSentCommand& c) { return c.Abandoned; });
    }
    // A command went out behind abandoned ones: a DATA among them that the
    // server accepts would take it as the message's text.
    void NoteCommandBehind() { HasCommandBehind = HasCommandBehind || HoldsAbandoned(); }
    bool CommandBehind() const { return HasCommandBehind; }
    // Any RCPT TO of the transaction on the wire was accepted, its reply
    // judged or abandoned: "." would deliver a message.
    void NoteRecipientAccepted() { HasAcceptedRecipient = true; }
    void NewTransaction() { HasAcceptedRecipient = false; }
    bool RecipientAccepted() const { return HasAcceptedRecipient; }

    // The server may be reading a message: a DATA the request reached went
    // out, no refusal of it came, and "." has not gone out.
    void OpenMessage() { ReadingMessage = true; }
    void CloseMessage() { ReadingMessage = false; }
    bool MessageOpen() const { return ReadingMessage; }

private:
    std::deque<TSentCommand> Commands;
    bool ReadingMessage = false;
    bool HasCommandBehind = false;
    bool HasAcceptedRecipient = false;
};

// The request engine behind the installed header: what TCustomSmtpClient
// keeps between two events, and the work of its requests, which reaches
// the client's properties, events and Do... operations through Client.
struct TEngineState {
    TEngineState(TCustomSmtpClient& client, platform::EventLoop& loop);

    // Waits for the reply to a command, accepted by the codes given: the
    // state reads waiting, and the reply's timer runs, before any handler does.
    void AwaitReply(TCommand command, std::span<const uint16_t> accepted);

    // ---- The request engine (SmtpEngine.cpp): one state, what the client
    // waits for (Wait), and one function that takes a reply in each state.
    // Handlers run only once the state is complete.
    void BeginRequest(TSmtpRequest request);
    // Reports the request, naming it, and leaves nothing of it behind; does
    // nothing once the request has ended.
    void EndRequest(uint16_t error);
    void ForgetRequest();
    // A step of a sequence ended well: the next step runs at once.
    void ContinueSequence();
    // A step of Send failed: true when QUIT follows (the connection is up
    // and may carry it), then the request ends after it with the error.
    bool QuitAfterFailure(uint16_t error);
    // The call that started request serial raised: the caller has the
    // exception, so no report of that request follows, not even one a
    // handler inside the call has already caused (an Abort, say).
    void WithdrawRequest(uint32_t serial);
    // A failure of the client's own (a handler or the body source raised)
    // ends the open request with 451; inside a message the connection is
    // dropped before "." so that no cut-short message is delivered, and
    // before the greeting was accepted, so that no half-open one stays.
    void FailRequest(const std::string& cause);
    // FailRequest with the text of the exception being handled; for the
    // catch blocks of the handlers that the transport calls.
    void FailOnException() noexcept;
    // The server may be reading a message: DATA went out and "." has not.
    bool ServerReadsMessage() const;
    // Sends one command and waits for its reply in the state of its row:
    // the one place a command goes out. The request named the request when the
    // command starts one (its row's request when omitted). A secret, when
    // given, goes on the wire in place of the text that is shown.
    void IssueRow(TCommand command, const std::string& operand = {}, std::optional<TSmtpRequest> request = {},
                  const std::string* secret = nullptr);
    void StartCommand(TCommand command, const std::string& text, std::span<const uint16_t> accepted,
                      TSmtpRequest request, const std::string* secret);
    // The pipelined group of Mail, issued as its first command: every
    // command of it is recorded and shown, then all go in one write.
    void IssueGroup(const std::vector<std::pair<TCommand, std::string>>& group);
    void WriteCommand(const std::string& text, const std::string* secret);
    // Every reply line: recorded against the command it answers, shown,
    // then taken by the state that waits for it.
    void TakeLine(std::string& line, uint16_t error);
    // A reply line to a command the request no longer waits for. On the
    // 354 of such a DATA the message is closed or the connection dropped
    // before any handler runs.
    void TakeAbandonedLine(const TSentCommand& sent, const std::string& line, bool final, int32_t code);
    // The final line of a reply: judged against OkCodes, then handed to
    // the handler of the state that waits for it.
    void TakeReply();
    void TakeGreeting(uint16_t error);
    // A reply whose verdict ends its command's request (HELO, VRFY, QUIT).
    void TakeVerdict();
    void TakeEhloReply();
    void TakeStartTlsReply();
    void TakeAuthReply();
    void TakeRsetReply();
    void TakeMailFromReply();
    void TakeRcptToReply();
    void TakeDataReply();
    void TakeDataEndReply();
    // Timeouts: one wait at a time (the connection, a reply, a message line
    // handed to the transport); starting one replaces the last, and a zero
    // one only stops it. Every end of a request stops it.
    void StartTimeout(std::chrono::milliseconds wait);
    void StopTimeout();
    std::chrono::milliseconds ReplyTimeout(TCommand command) const;
    void HandleTimeout();
    // Refuses text that could end a command line early.
    static void CheckCommandText(const std::string& text, const char* what);

    // ---- Connection (SmtpConnection.cpp).
    void HandleLookupDone(TObject* sender, uint16_t error);
    void HandleConnected(TObject* sender, uint16_t error);
    // A step of the connection to a host with several addresses, for the trace.
    void HandleConnectProgress(TObject* sender, const std::string& text);
    void HandleIncomingData(TObject* sender, uint16_t error);
    void HandleSessionClosed(TObject* sender, uint16_t error);
    // A failure of the transport ends the request with its error number and
    // leaves the text "500 Connection refused (Winsock error #10061)".
    void EndWithTransportError(uint16_t error);
    // The same with the transport's words for the failure in the detail's place:
    // "500 certificate verify failed: ... (Winsock error #12002)".
    void EndWithTransportError(uint16_t error, const std::string& detail);
    // Ends the request with a transport error, then drops the connection
    // and a pending lookup without a report of theirs taking its place.
    void DropConnection(uint16_t error);

    // ---- Commands and sequences (SmtpCommands.cpp).
    void SendNextRecipient();
    // MAIL FROM, and the RCPT TO lines and DATA with it when pipelined.
    void SendMailFrom();
    // Open's steps for the Security and UserName set now.
    TSmtpStepSet OpenSteps() const;
    void RunSequence(TSmtpRequest request, TSmtpStepSet steps);
    void AdvanceSequence();
    void RunStep(TSmtpStep step);
    // Refuses what the step's command would refuse in the properties it
    // sends, before anything goes out. utf8 says whether the transaction
    // may run under SMTPUTF8.
    void CheckArguments(TSmtpStep step, bool utf8) const;
    // The name HELO and EHLO give: SignOn, else this host's name.
    std::string GreetingName() const;
    std::string MailFromOperand();
    std::string RcptToOperand(int32_t index) const;
    bool PipelineUsable() const;

    // ---- Secure submission (SmtpSecure.cpp).
    void HandleTlsHandshakeDone(TObject* sender, uint16_t error);
    // What the TLS session needs: the host, the CA file, the client certificate.
    platform::TlsSettings TlsSettings() const;
    // Ends the request with the error (and the detail as a transport failure's
    // text, when given) and drops the connection: after a failure on the
    // way to a secure session nothing more may go out.
    void EndInsecureSession(uint16_t error, const std::string& detail = {});
    // The AUTH line or the answer to a challenge: head, then the response
    // base64-encoded ("=" for an empty one), shown as shown.
    void SendAuthLine(TCommand command, const std::string& shown, std::string_view head, std::string_view secret);
    // The SASL name of the mechanism AUTH uses: the one asked for, or the
    // strongest offered; empty when none can be used.
    std::string_view ChooseMechanism() const;
    // A login is part of Open: a UserName, or EXTERNAL's certificate.
    bool LoginAsked() const;
    // Asks OnAuthSecret, then sends AUTH with the mechanism's initial response.
    void StartLogin(const std::string& name);
    void WipePassword();
    // The SIZE= and BODY= parameters of MAIL FROM, from the extensions and
    // what is known of the message before it is sent.
    // Also decides, for the transaction it starts, whether it runs under
    // SMTPUTF8 and whether the body may be 8bit.
    std::string MailParameters();
    // An envelope or header address has a non-ASCII local part.
    bool NeedsSmtpUtf8() const;

    // ---- Delivery status notifications (SmtpDsn.cpp).
    // Any DSN property is set.
    bool DsnAsked() const;
    // RET= and ENVID= for MAIL FROM when the server offers DSN; records in
    // DsnRequested whether they go, and says so when they cannot.
    std::string DsnMailParameters();
    // NOTIFY= and ORCPT= for the RCPT TO of entry index, whose address goes
    // on the wire as envelopeAddress (in angle brackets).
    std::string DsnRcptParameters(int32_t index, const std::string& envelopeAddress) const;
    static void CheckEnvelopeId(const std::string& id);

    // ---- The message's header (SmtpHeader.cpp) and its transfer (SmtpTransfer.cpp).
    static void CheckHeaderText(const std::string& text, const char* what);
    // The header properties, checked before anything of a message goes out;
    // utf8 says whether its addresses may go as UTF-8.
    void CheckHeaderProperties(bool utf8) const;
    // A header line in its wire form: display text encoded, addresses in the
    // transaction's form, folded.
    std::string HeaderLine(const char* name, const std::string& value, bool addresses) const;
    // The header lines of the message from the properties, before
    // OnProcessHeader sees them.
    void BuildHeaderLines();
    // Header line index as it goes out, after OnHeaderLine: the built line
    // itself, or a handler's text encoded and folded in scratch.
    std::string_view HeaderLineText(int32_t index, std::string& scratch);
    void SendWireLine(const char* text, size_t length);
    // A body source's line while it still writes the caller's own header:
    // a line break that starts no continuation line would start a header
    // line of the text's choosing, and becomes a blank. The empty line ends
    // the header.
    void KeepHeaderLineWhole(char* text, size_t length);
    void SendNextDataLine();
    void HandleDataSent(TObject* sender, uint16_t error);

    // ---- TSmtpCli's attachments (SmtpMultipart.cpp).
    // After a file's last line: closes it, and after the last file queues
    // the closing boundary.
    static void FinishFile(TSmtpCli& client);
    // After a failure: closes the file quietly; the message has failed.
    static void DropFile(TSmtpCli& client) noexcept;

    TCustomSmtpClient& Client;

    // What the client waits for.
    TWait Wait = TWait::Nothing;
    // The commands on the wire whose reply has not come.
    TSentQueue Sent;
    // Counts the requests begun, so that a call can tell its own request.
    uint32_t RequestSerial = 0;
    // The reports posted and not yet delivered, oldest first: the request
    // each names, and whether the call that started it raised after all.
    struct TPostedReport {
        uint32_t Serial;
        bool Withdrawn;
    };
    std::deque<TPostedReport> PostedReports;
    // The request runs its steps with a login: Password is wiped at its end.
    bool LoginRequest = false;
    // MAIL FROM went out on this connection and no RSET, no refusal of it
    // and no accepted message has closed the transaction since.
    bool TransactionMayBeOpen = false;
    // MailFrom sends the pipelined group with its MAIL FROM.
    bool GroupPlanned = false;
    // The header lines Data built, whose size MAIL FROM declared, kept
    // from the MAIL FROM of the same request for its DATA.
    bool HeaderPrepared = false;
    // The body source is writing the header of a message of the caller's own.
    bool CallerHeaderOpen = false;
    // Every line of the reply being read, for the EHLO keywords.
    std::vector<std::string> ReplyLines;
    // The mechanism of the AUTH exchange under way.
    std::unique_ptr<TSaslMechanism> Login;
    // Cuts the client's ReceiveBuffer into reply lines.
    ReplyReader Reader;
    std::string Incoming;  // the reply line being read
    // The header lines Data built, which need no second look when they go.
    std::vector<std::string> BuiltHeaderLines;
    // One header or body line between the client and the handlers.
    char LineBuffer[TCustomSmtpClient::kLineBufferSize] = {};
    std::string Wire;  // reused for every message line
    std::string Shown;
    std::unique_ptr<char[]> LongLine;  // for a header line that outgrows LineBuffer
    std::string BodyLine;              // OnGetLine's line, reused for every one
    std::string EncodedBlock;          // base64 of a block of a file, before it is cut into lines
    // TSmtpCli's base64 line and its trace text, reused for every line.
    std::string EncodedLine;
    std::string ShownLine = "> ";
    // The wait under way, when Timeouts asks for one.
    platform::Timer Timeout;
};

}  // namespace smtp::engine
