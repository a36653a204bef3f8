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
#include <span>
#include <string>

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
    bool Empty() const { return commands_.empty(); }
    const TSentCommand* Front() const { return commands_.empty() ? nullptr : &commands_.front(); }
    void Push(TCommand command, std::string text, bool ahead = false) {
        commands_.push_back({command, std::move(text), ahead, false});
    }
    void PopFront() {
        if (!commands_.empty()) commands_.pop_front();
    }
    void Clear() {
        commands_.clear();
        commandBehind_ = false;
        recipientAccepted_ = false;
        messageOpen_ = false;
    }
    // The next command of the group the request has not reached; null when
    // none waits.
    TSentCommand* NextAhead() {
        const auto it = std::find_if(commands_.begin(), commands_.end(), [](const TSentCommand& c) { return c.Ahead; });
        return it == commands_.end() ? nullptr : &*it;
    }
    // The request has ended or gone another way: no reply still to come is judged.
    void AbandonAll() {
        for (TSentCommand& c : commands_) {
            c.Ahead = false;
            c.Abandoned = true;
        }
    }
    bool Holds(TCommand command) const {
        return std::any_of(commands_.begin(), commands_.end(),
                           [command](const TSentCommand& c) { return c.Command == command; });
    }
    bool HoldsAbandoned() const {
        return std::any_of(commands_.begin(), commands_.end(), [](const TSentCommand& c) { return c.Abandoned; });
    }
    // A command went out behind abandoned ones: a DATA among them that the
    // server accepts would take it as the message's text.
    void NoteCommandBehind() { commandBehind_ = commandBehind_ || HoldsAbandoned(); }
    bool CommandBehind() const { return commandBehind_; }
    // Any RCPT TO of the transaction on the wire was accepted, its reply
    // judged or abandoned: "." would deliver a message.
    void NoteRecipientAccepted() { recipientAccepted_ = true; }
    void NewTransaction() { recipientAccepted_ = false; }
    bool RecipientAccepted() const { return recipientAccepted_; }

    // The server may be reading a message: a DATA the request reached went
    // out, no refusal of it came, and "." has not gone out.
    void OpenMessage() { messageOpen_ = true; }
    void CloseMessage() { messageOpen_ = false; }
    bool MessageOpen() const { return messageOpen_; }

private:
    std::deque<TSentCommand> commands_;
    bool messageOpen_ = false;
    bool commandBehind_ = false;
    bool recipientAccepted_ = false;
};

}  // namespace smtp::engine
