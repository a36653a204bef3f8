// The request engine: the readiness test, issuing one command with its
// accepted reply codes and continuation, judging the final reply line
// (RFC 5321 section 4.2: a hyphen after the code marks a line that goes
// on), and ending a request exactly once.
#include <cstring>

#include "smtp/SmtpProt.h"

namespace smtp {

void TCustomSmtpClient::EnsureReady() {
    if (FState != smtpReady && FState != smtpInternalReady) throw SmtpException("SMTP not ready");
}

void TCustomSmtpClient::CheckCommandText(const std::string& text, const char* what) {
    // A line break would let the text end the command early and start another.
    if (text.find_first_of("\r\n") != std::string::npos)
        throw SmtpException(std::string("Line break in ") + what);
}

void TCustomSmtpClient::IssueCommand(TSmtpRequest Rq, const std::string& Cmd,
                                     std::initializer_list<uint16_t> OkList, TContinuation Next) {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    CheckCommandText(Cmd, "SMTP command");

    if (!InSequence) RequestType = Rq;
    size_t n = 0;
    for (uint16_t code : OkList) {
        if (n == OkCodes.size()) break;
        OkCodes[n++] = code;
    }
    if (n < OkCodes.size()) OkCodes[n] = 0;
    RequestDoneSent = false;
    FNext = &TCustomSmtpClient::CheckReply;
    AfterReply = Next;
    ChangeState(smtpWaitingResponse);
    SendCommand(Cmd);
}

void TCustomSmtpClient::SendCommand(const std::string& Cmd) {
    CheckCommandText(Cmd, "SMTP command");
    DoCommand(Cmd);
    Display("> " + Cmd);
    if (Socket->State() == platform::wsConnected) Socket->SendText(Cmd + "\r\n");
}

void TCustomSmtpClient::CheckReply() {
    DisplayLastResponse();
    const char* begin = FLastResponse.data();
    const char* end = begin + FLastResponse.size();
    const char* p = ParseReplyCode(begin, end, StatusCode);
    if (p < end && *p == '-') return;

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
    RequestDoneSent = true;
    if (Error == 0 && SequenceNext) {
        if (FState != smtpAbort) ChangeState(smtpInternalReady);
        (this->*SequenceNext)();
        return;
    }
    ChangeState(smtpReady);
    InSequence = false;
    SequenceNext = nullptr;
    StepSet = {};
    MessageWindow->Post(kRequestDoneMessage, 0, Error);
}

}  // namespace smtp
