// The single SMTP commands (RFC 5321 section 4.1.1: HELO, VRFY, MAIL FROM,
// RCPT TO, RSET, QUIT) and the high-level sequences Open and Mail, which run
// several of them as one request with one OnRequestDone.
#include "platform/Text.h"
#include "smtp/SmtpProt.h"

namespace smtp {

namespace {

// Any value that lacks a bracket is trimmed and put between added brackets.
// Of a value that holds both, the envelope takes the bracketed address alone
// (RFC 5321 section 4.1.2 has no room for a display name): the last "<"
// with the first ">" after it. A value with no "<" before a ">" is sent
// trimmed as it stands.
std::string BracketAddress(const char* prefix, const std::string& value) {
    const bool bracketed = value.find('<') != std::string::npos && value.find('>') != std::string::npos;
    const std::string trimmed = platform::Trim(value);
    if (!bracketed) return std::string(prefix) + "<" + trimmed + ">";
    const size_t open = trimmed.rfind('<');
    const size_t close = trimmed.find('>', open);
    if (close == std::string::npos) return prefix + trimmed;
    return prefix + trimmed.substr(open, close - open + 1);
}

}  // namespace

void TCustomSmtpClient::Helo() {
    CurrentStep = stepHelo;
    CheckCommandText(FSignOn, "SignOn");
    const std::string name = FSignOn.empty() ? platform::TAsyncSocket::LocalHostName() : FSignOn;
    IssueCommand(smtpRqHelo, "HELO " + name, {250}, nullptr);
}

void TCustomSmtpClient::Vrfy() {
    CurrentStep = stepVrfy;
    CheckCommandText(FHdrTo, "HdrTo");
    IssueCommand(smtpRqVrfy, "VRFY " + FHdrTo, {250, 251, 252}, nullptr);
}

void TCustomSmtpClient::MailFrom() {
    CurrentStep = stepMailFrom;
    CheckCommandText(FFromName, "FromName");
    IssueCommand(smtpRqMailFrom, BracketAddress("MAIL FROM:", FFromName), {250}, nullptr);
}

void TCustomSmtpClient::Rset() {
    CurrentStep = stepRset;
    IssueCommand(smtpRqRset, "RSET", {250}, nullptr);
}

void TCustomSmtpClient::RcptTo() {
    if (FRcptName->Empty()) throw SmtpException("RcptName list is empty");
    for (const std::string& entry : *FRcptName) CheckCommandText(entry, "RcptName");
    ItemIndex = -1;
    SendNextRecipient();
}

void TCustomSmtpClient::SendNextRecipient() {
    ++ItemIndex;
    const TContinuation next = ItemIndex < FRcptName->Count() - 1 ? &TCustomSmtpClient::RcptToNext : nullptr;
    CurrentStep = stepRcptTo;
    IssueCommand(smtpRqRcptTo, BracketAddress("RCPT TO:", (*FRcptName)[ItemIndex]), {250, 251}, next);
}

void TCustomSmtpClient::RcptToNext() {
    // Plain write, no OnStateChanged: the recipients are one request.
    FState = smtpInternalReady;
    SendNextRecipient();
}

void TCustomSmtpClient::Quit() {
    EnsureReady();
    CurrentStep = stepQuit;
    if (Connected) {
        IssueCommand(smtpRqQuit, "QUIT", {221}, nullptr);
        return;
    }
    // Nothing to say goodbye to: the request ends at once.
    if (!InSequence) BeginRequest(smtpRqQuit);
    FinishRequest(0);
}

void TCustomSmtpClient::Open() {
    RunSequence(smtpRqOpen, {stepConnect, stepHelo});
}

void TCustomSmtpClient::Mail() {
    RunSequence(smtpRqMail, {stepMailFrom, stepRcptTo, stepData});
}

void TCustomSmtpClient::RunSequence(TSmtpRequest Rq, TSmtpStepSet Steps) {
    if (Connected && Steps.Has(stepConnect)) throw SmtpException("SMTP component already connected");
    EnsureReady();
    // Misuse that a later step would find is refused now, before anything of
    // the request goes out.
    if (Steps.Has(stepHelo)) CheckCommandText(FSignOn, "SignOn");
    if (Steps.Has(stepMailFrom)) CheckCommandText(FFromName, "FromName");
    if (Steps.Has(stepRcptTo)) {
        if (FRcptName->Empty()) throw SmtpException("RcptName list is empty");
        for (const std::string& entry : *FRcptName) CheckCommandText(entry, "RcptName");
    }
    if (Steps.Has(stepData)) CheckHeaderProperties();

    BeginRequest(Rq);
    RequestResult = 0;
    StepSet = Steps;
    CurrentStep = stepNone;
    SequenceResult = 0;
    InSequence = true;
    FLastResponse.clear();
    FErrorMessage.clear();
    try {
        AdvanceSequence();
    } catch (...) {
        // The first step runs inside this call: when it raises, the caller
        // gets the exception, nothing was sent, and no report follows.
        WithdrawRequest();
        throw;
    }
}

// Later steps run inside the handling of a reply or of the connection, whose
// guard ends the sequence when a step raises.
void TCustomSmtpClient::AdvanceSequence() {
    if (FState == smtpAbort) {
        StepSet = {};
        SequenceResult = 426;
        FErrorMessage = "426 Operation aborted.";
    }
    SequenceNext = &TCustomSmtpClient::AdvanceSequence;
    if (RequestResult != 0) {
        SequenceResult = RequestResult;
        StepSet = CurrentStep != stepQuit && StepSet.Has(stepQuit) ? TSmtpStepSet{stepQuit} : TSmtpStepSet{};
    }

    static constexpr TSmtpStep kRunningOrder[] = {stepConnect, stepHelo,  stepVrfy, stepMailFrom,
                                                  stepRcptTo,  stepData, stepQuit};
    for (TSmtpStep step : kRunningOrder) {
        if (!StepSet.Has(step)) continue;
        CurrentStep = step;
        StepSet.Exclude(step);
        RunStep(step);
        return;
    }
    EndRequest(static_cast<uint16_t>(SequenceResult));
}

void TCustomSmtpClient::RunStep(TSmtpStep step) {
    switch (step) {
    case stepConnect: Connect(); break;
    case stepHelo: Helo(); break;
    case stepVrfy: Vrfy(); break;
    case stepMailFrom: MailFrom(); break;
    case stepRcptTo: RcptTo(); break;
    case stepData: Data(); break;
    case stepQuit: Quit(); break;
    case stepNone:
    case stepRset: break;
    }
}

}  // namespace smtp
