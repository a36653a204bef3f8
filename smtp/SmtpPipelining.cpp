// SPDX-License-Identifier: MIT
// Command pipelining (RFC 2920): Mail's MAIL FROM (after RSET when a failed
// mail may have left its transaction open), RCPT TO lines and DATA
// go out in one write, and the request engine then issues them one by one
// as it always does, except that a command already on the wire is not sent
// again. Replies come in the order of the commands (section 3.1), so each
// is judged by the step that issued it. When the request ends early (a
// refused MAIL FROM, a failure of the client's own), the replies to the
// commands it never reached are shown and dropped; a DATA the server
// accepted regardless is closed at once (section 3.1), before anything
// else goes out.
#include <algorithm>

#include "smtp/SmtpProt.h"

namespace smtp {

bool TCustomSmtpClient::PipelineUsable() const {
    // Only the whole of Mail: a single command waits for its reply as ever.
    return FPipelining && FExtensions.Pipelining && InSequence && StepSet.Has(stepRcptTo) &&
           StepSet.Has(stepData) && ahead_.empty() && !FRcptName->Empty();
}

void TCustomSmtpClient::SendPipelinedGroup() {
    std::vector<std::string> group;
    // RSET goes ahead too when MailFrom will send it (RFC 2920 lets it
    // stand anywhere in a group).
    if (TransactionMayBeOpen) group.push_back(CommandTable(cmdRset).Text);
    group.push_back(CommandTable(cmdMailFrom).Text + MailFromOperand());
    for (int32_t i = 0; i < FRcptName->Count(); ++i) group.push_back(CommandTable(cmdRcptTo).Text + RcptToOperand(i));
    group.push_back(CommandTable(cmdData).Text);
    std::string wire;
    for (const std::string& command : group) {
        CheckCommandText(command, "SMTP command");
        wire += command;
        wire += "\r\n";
    }
    // The group is on its way before any handler runs, so that the replies
    // are matched to it whatever a handler does.
    commandBehindGroup_ = false;
    for (const std::string& command : group) ahead_.push_back({command, TAheadState::Sent});
    Socket->SendText(wire);
    for (const std::string& command : group) {
        DoCommand(command);
        Display("> " + command);
        if (!Connected || RequestDoneSent) return;  // a handler ended it all
    }
}

bool TCustomSmtpClient::IssuePipelined(const std::string& Cmd) {
    const auto next = std::find_if(ahead_.begin(), ahead_.end(),
                                   [](const TCommandAhead& c) { return c.State == TAheadState::Sent; });
    if (next == ahead_.end()) return false;
    if (next->Text == Cmd) {
        next->State = TAheadState::Issued;
        return true;
    }
    // The request went another way: what was sent ahead is answered first,
    // and nobody waits for it; Cmd goes out behind it.
    for (auto c = next; c != ahead_.end(); ++c) c->State = TAheadState::Abandoned;
    commandBehindGroup_ = true;
    return false;
}

bool TCustomSmtpClient::TakeAbandonedReply(const std::string& Line) {
    if (ahead_.empty()) return false;
    int32_t code = 0;
    const bool last = ParseReplyLine(Line, code);
    TCommandAhead command = ahead_.front();
    if (last) ahead_.pop_front();
    // A command the request has not reached when its reply comes is one it
    // will never reach: every step issues the next inside the reply before.
    if (command.State == TAheadState::Issued) return false;
    DoResponse(Line);
    Display("< " + Line);
    if (last && command.Text == CommandTable(cmdData).Text && code == 354) {
        // The server reads a message nobody sends. With no recipient
        // accepted and nothing sent since, "." ends it harmlessly;
        // otherwise only closing the connection keeps an empty message from
        // being delivered, or a later command from being read as its text.
        const bool anyAccepted = std::any_of(FRcptResults.begin(), FRcptResults.end(),
                                             [](const TSmtpRcptResult& r) { return r.Accepted; });
        if (anyAccepted || commandBehindGroup_) {
            ahead_.clear();
            Socket->Abort();
            return true;
        }
        ahead_.push_back({CommandTable(cmdDataEnd).Text, TAheadState::Abandoned});
        DoCommand(CommandTable(cmdDataEnd).Text);
        Display(std::string("> ") + CommandTable(cmdDataEnd).Text);
        Socket->SendText(std::string(CommandTable(cmdDataEnd).Text) + "\r\n");
    }
    return true;
}

}  // namespace smtp
