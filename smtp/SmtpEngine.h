// SPDX-License-Identifier: MIT
// The request engine's own vocabulary, not installed: what the client waits
// for (one state per reply it can take, and the transport events between),
// the table of every command it sends with the replies that accept it and
// the state that takes its reply, and the commands on the wire whose reply
// has not come (RFC 5321 section 4.2; RFC 2920 section 3.1: replies come in
// the order of the commands, so the queue tells whose reply a line is).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "smtp/SmtpProt.h"

namespace smtp::engine {

// What the client waits for. Each reply state has one handler in
// TCustomSmtpClient::TakeReply; the others are ended by the transport.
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

// The request engine's state and the client's working buffers, behind the
// installed header: what TCustomSmtpClient keeps between two events.
struct TEngineState {
    TEngineState(TCustomSmtpClient& client, platform::EventLoop& loop);

    // Waits for the reply to Command, accepted by the codes given: the state
    // reads waiting, and the reply's timer runs, before any handler does.
    void AwaitReply(TCustomSmtpClient& client, TCommand command, std::span<const uint16_t> accepted);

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
    // Every line of the reply being read, for the EHLO keywords.
    std::vector<std::string> ReplyLines;
    TSmtpAuthMechanism AuthInUse = smtpAuthAuto;
    int AuthRound = 0;  // challenges answered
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
