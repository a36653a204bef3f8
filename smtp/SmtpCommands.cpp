// SPDX-License-Identifier: MIT
// The single SMTP commands (RFC 5321 section 4.1.1: HELO, VRFY, MAIL FROM,
// RCPT TO, RSET, QUIT) and the handlers of their replies, Mail's pipelined
// group (RFC 2920), and the high-level sequences Open, Mail and Send, which
// run several of them as one request with one OnRequestDone.
#include "platform/Text.h"
#include "smtp/HeaderText.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

using engine::TCommand;

namespace {

// Any value that lacks a bracket is trimmed and put between added brackets.
// Of a value that holds both, the envelope takes the bracketed address alone
// (RFC 5321 section 4.1.2 has no room for a display name): the last "<"
// with the first ">" after it. A value with no "<" before a ">" is sent
// trimmed as it stands.
std::string BracketAddress(const std::string& value) {
    const bool bracketed = value.find('<') != std::string::npos && value.find('>') != std::string::npos;
    const std::string trimmed = platform::Trim(value);
    if (!bracketed) return "<" + trimmed + ">";
    const size_t open = trimmed.rfind('<');
    const size_t close = trimmed.find('>', open);
    if (close == std::string::npos) return trimmed;
    return trimmed.substr(open, close - open + 1);
}

// The address as the envelope carries it: IDNA A-labels, or UTF-8 in a
// transaction under SMTPUTF8.
std::string EnvelopeAddress(const std::string& value, bool utf8) {
    using headertext::AddressForm;
    return headertext::WireEnvelopeAddress(BracketAddress(value), utf8 ? AddressForm::Utf8 : AddressForm::Ascii);
}

// The order in which a sequence runs its steps, whatever order its set was
// built in. STARTTLS puts EHLO back into the set: it runs again over TLS.
constexpr TSmtpStep kRunningOrder[] = {stepConnect, stepEhlo, stepStartTls, stepAuth, stepHelo,
                                       stepVrfy,    stepMailFrom, stepRcptTo, stepData, stepQuit};

// Mail's pipelined group: RSET when the last transaction may be open, MAIL
// FROM, every RCPT TO and DATA in one write, as the steps of Mail will issue
// them; each step then finds its command sent.
template <class RcptOperand>
std::vector<std::pair<TCommand, std::string>> MailGroup(bool rset, const std::string& mailFromOperand,
                                                        int32_t recipients, RcptOperand rcptOperand) {
    std::vector<std::pair<TCommand, std::string>> group;
    const auto add = [&group](TCommand command, const std::string& operand) {
        group.emplace_back(command, engine::CommandRow(command).Text + operand);
    };
    if (rset) add(engine::cmdRset, {});
    add(engine::cmdMailFrom, mailFromOperand);
    for (int32_t i = 0; i < recipients; ++i) add(engine::cmdRcptTo, rcptOperand(i));
    add(engine::cmdData, {});
    return group;
}

}  // namespace

std::string TCustomSmtpClient::MailFromOperand() {
    const std::string parameters = MailParameters();  // first: it decides the address form
    return EnvelopeAddress(FFromName, Utf8Mail) + parameters;
}

std::string TCustomSmtpClient::RcptToOperand(int32_t Index) const {
    return EnvelopeAddress((*FRcptName)[Index], Utf8Mail);
}

std::string TCustomSmtpClient::GreetingName() const {
    return FSignOn.empty() ? platform::TAsyncSocket::LocalHostName() : FSignOn;
}

void TCustomSmtpClient::CheckArguments(TSmtpStep Step, bool Utf8) const {
    switch (Step) {
    case stepHelo:
    case stepEhlo: CheckCommandText(FSignOn, "SignOn"); break;
    case stepAuth:
        if (FUserName.empty()) throw SmtpException("UserName is empty");
        CheckCommandText(FUserName, "UserName");
        CheckCommandText(FPassword, "Password");
        // Credentials never go out in the clear unless the owner says so:
        // the connection is encrypted, or Open is about to encrypt it.
        if (!Socket->Secure() && (Connected || FSecurity == smtpSecurityNone) && !FAllowAuthWithoutTls)
            throw SmtpException("Login without TLS refused: set Security, or AllowAuthWithoutTls on a trusted network");
        break;
    case stepVrfy: CheckCommandText(FHdrTo, "HdrTo"); break;
    case stepMailFrom:
        CheckCommandText(FFromName, "FromName");
        EnvelopeAddress(FFromName, Utf8);
        break;
    case stepRcptTo:
        if (FRcptName->Empty()) throw SmtpException("RcptName list is empty");
        for (const std::string& entry : *FRcptName) CheckCommandText(entry, "RcptName");
        for (const std::string& entry : *FRcptName) EnvelopeAddress(entry, Utf8);
        break;
    case stepData: CheckHeaderProperties(Utf8); break;
    case stepNone:
    case stepConnect:
    case stepQuit:
    case stepRset:
    case stepStartTls: break;
    }
}

void TCustomSmtpClient::Helo() {
    CurrentStep = stepHelo;
    CheckArguments(stepHelo, false);
    IssueRow(engine::cmdHelo, GreetingName());
}

void TCustomSmtpClient::Vrfy() {
    CurrentStep = stepVrfy;
    CheckArguments(stepVrfy, false);
    IssueRow(engine::cmdVrfy, FHdrTo);
}

bool TCustomSmtpClient::PipelineUsable() const {
    // Only the whole of Mail: a single command waits for its reply as ever.
    return FPipelining && FExtensions.Pipelining && InSequence && StepSet.Has(stepRcptTo) &&
           StepSet.Has(stepData) && Engine->Sent.Empty() && !FRcptName->Empty();
}

void TCustomSmtpClient::MailFrom() {
    CurrentStep = stepMailFrom;
    CheckArguments(stepMailFrom, FExtensions.SmtpUtf8);
    Engine->GroupPlanned = PipelineUsable();
    if (!Engine->TransactionMayBeOpen) {
        SendMailFrom();
        return;
    }
    // A failed mail may have left its transaction open at the server, which
    // would refuse this MAIL FROM as nested (RFC 5321 section 4.1.1.5).
    if (Engine->GroupPlanned) {
        // RSET leads the group (RFC 2920 lets it stand anywhere in one).
        Engine->GroupPlanned = false;
        const std::string operand = MailFromOperand();
        IssueGroup(MailGroup(true, operand, FRcptName->Count(), [this](int32_t i) { return RcptToOperand(i); }));
        return;
    }
    IssueRow(engine::cmdRset, {}, smtpRqMailFrom);
}

void TCustomSmtpClient::SendMailFrom() {
    const std::string operand = MailFromOperand();
    if (Engine->GroupPlanned) {
        Engine->GroupPlanned = false;
        IssueGroup(MailGroup(false, operand, FRcptName->Count(), [this](int32_t i) { return RcptToOperand(i); }));
    } else {
        IssueRow(engine::cmdMailFrom, operand);
    }
    Engine->TransactionMayBeOpen = true;
}

void TCustomSmtpClient::TakeMailFromReply() {
    if (RequestResult != 0) Engine->TransactionMayBeOpen = false;
    FinishRequest(static_cast<uint16_t>(RequestResult));
}

void TCustomSmtpClient::Rset() {
    CurrentStep = stepRset;
    IssueRow(engine::cmdRset);
}

void TCustomSmtpClient::TakeRsetReply() {
    if (RequestResult == 0) Engine->TransactionMayBeOpen = false;
    // A refused RSET ends the request, MailFrom's as well: the transaction
    // it was to close may still be open.
    if (CurrentStep != stepMailFrom || RequestResult != 0) {
        FinishRequest(static_cast<uint16_t>(RequestResult));
        return;
    }
    ReadyForNextCommand();
    SendMailFrom();
}

void TCustomSmtpClient::RcptTo() {
    CheckArguments(stepRcptTo, FExtensions.SmtpUtf8);
    // A refused call must not touch the recipients of a request under way.
    EnsureReady();
    FRcptResults.clear();
    ItemIndex = -1;
    SendNextRecipient();
}

void TCustomSmtpClient::SendNextRecipient() {
    ++ItemIndex;
    CurrentStep = stepRcptTo;
    IssueRow(engine::cmdRcptTo, RcptToOperand(ItemIndex));
}

void TCustomSmtpClient::TakeRcptToReply() {
    // Every recipient gets its line whatever the verdict on the one before.
    const TSmtpRcptResult result{(*FRcptName)[ItemIndex], RequestResult == 0, FLastResponse};
    FRcptResults.push_back(result);
    const bool last = ItemIndex + 1 >= FRcptName->Count();
    // The accepted recipients get the message whatever the place of the
    // refused ones (RFC 5321 section 3.3); only when every one was refused
    // does the last refusal end the request.
    const bool anyAccepted = std::any_of(FRcptResults.begin(), FRcptResults.end(),
                                         [](const TSmtpRcptResult& r) { return r.Accepted; });
    if (!result.Accepted) {
        DoRcptRefused(result.Address, result.Reply);
        // The handler may have ended the request (an Abort, say).
        if (RequestDoneSent || FState != smtpWaitingResponse) return;
    }
    if (last) {
        if (anyAccepted) RequestResult = 0;
        FinishRequest(static_cast<uint16_t>(RequestResult));
        return;
    }
    ReadyForNextCommand();
    SendNextRecipient();
}

void TCustomSmtpClient::Quit() {
    EnsureReady();
    CurrentStep = stepQuit;
    if (Connected) {
        IssueRow(engine::cmdQuit);
        return;
    }
    // Nothing to say goodbye to: the request ends at once.
    if (InSequence) {
        FinishRequest(0);
        return;
    }
    BeginRequest(smtpRqQuit);
    const uint32_t serial = Engine->RequestSerial;
    try {
        FinishRequest(0);
    } catch (...) {
        WithdrawRequest(serial);
        throw;
    }
}

TSmtpStepSet TCustomSmtpClient::OpenSteps() const {
    const bool login = !FUserName.empty();
    // Pipelining needs EHLO to learn whether the server offers it.
    if (FSecurity == smtpSecurityNone && !login && !FPipelining)
        return {stepConnect, FGreeting == smtpGreetingEhlo ? stepEhlo : stepHelo};
    TSmtpStepSet steps{stepConnect, stepEhlo};
    if (FSecurity == smtpSecurityStartTls) steps.Include(stepStartTls);
    if (login) steps.Include(stepAuth);
    return steps;
}

void TCustomSmtpClient::Open() {
    RunSequence(smtpRqOpen, OpenSteps());
}

void TCustomSmtpClient::Mail() {
    RunSequence(smtpRqMail, {stepMailFrom, stepRcptTo, stepData});
}

void TCustomSmtpClient::Send() {
    TSmtpStepSet steps = OpenSteps();
    for (TSmtpStep step : {stepMailFrom, stepRcptTo, stepData, stepQuit}) steps.Include(step);
    RunSequence(smtpRqSend, steps);
}

void TCustomSmtpClient::RunSequence(TSmtpRequest Rq, TSmtpStepSet Steps) {
    if (Connected && Steps.Has(stepConnect)) throw SmtpException("SMTP component already connected");
    EnsureReady();
    // Misuse that a later step would find is refused now, before anything of
    // the request goes out. Whether an address needs SMTPUTF8 that the
    // server does not offer is judged by this session's EHLO: when the
    // request connects, only after it.
    const bool utf8 = Steps.Has(stepConnect) || FExtensions.SmtpUtf8;
    for (TSmtpStep step : kRunningOrder)
        if (Steps.Has(step)) CheckArguments(step, utf8);

    BeginRequest(Rq);
    const uint32_t serial = Engine->RequestSerial;
    Engine->LoginRequest = Steps.Has(stepAuth);
    RequestResult = 0;
    StepSet = Steps;
    CurrentStep = stepNone;
    SequenceResult = 0;
    InSequence = true;
    FLastResponse.clear();
    FErrorMessage.clear();
    if (Steps.Has(stepRcptTo)) FRcptResults.clear();
    try {
        AdvanceSequence();
    } catch (...) {
        // The first step runs inside this call: when it raises, the caller
        // gets the exception and no report follows.
        WithdrawRequest(serial);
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
    if (RequestResult != 0) {
        SequenceResult = RequestResult;
        StepSet = CurrentStep != stepQuit && StepSet.Has(stepQuit) ? TSmtpStepSet{stepQuit} : TSmtpStepSet{};
    }
    for (TSmtpStep step : kRunningOrder) {
        if (!StepSet.Has(step)) continue;
        // The transaction's addresses against what this session's EHLO
        // offered, before the first of its commands goes out.
        if (step == stepMailFrom)
            for (TSmtpStep later : {stepMailFrom, stepRcptTo, stepData})
                if (StepSet.Has(later)) CheckArguments(later, FExtensions.SmtpUtf8);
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
    case stepEhlo: Ehlo(); break;
    case stepStartTls: StartTls(); break;
    case stepAuth: Auth(); break;
    case stepNone:
    case stepRset: break;
    }
}

}  // namespace smtp
