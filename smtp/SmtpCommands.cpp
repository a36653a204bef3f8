// SPDX-License-Identifier: MIT
// The single SMTP commands (RFC 5321 section 4.1.1: HELO, VRFY, MAIL FROM,
// RCPT TO, RSET, QUIT) and the handlers of their replies, Mail's pipelined
// group (RFC 2920), and the high-level sequences Open, Mail and Send, which
// run several of them as one request with one OnRequestDone.
#include "platform/Text.h"
#include "smtp/AddressList.h"
#include "smtp/HeaderText.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

using engine::TCommand;
using engine::TEngineState;

namespace {

// The envelope carries the addr-spec alone (RFC 5321 section 4.1.2 has no
// room for a display name or a comment). A value that is no single
// mailbox goes trimmed as it stands when it holds a bracket, for the
// server to judge, else between added brackets.
std::string BracketAddress(const std::string& value) {
    if (const std::optional<std::string> address = addresslist::SoleAddress(value)) return "<" + *address + ">";
    const std::string trimmed = platform::Trim(value);
    return trimmed.find_first_of("<>") == std::string::npos ? "<" + trimmed + ">" : trimmed;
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

std::string TEngineState::MailFromOperand() {
    const std::string parameters = MailParameters();  // first: it decides the address form
    return EnvelopeAddress(Client.FFromName, Client.Utf8Mail) + parameters;
}

std::string TEngineState::RcptToOperand(int32_t index) const {
    const std::string address = EnvelopeAddress((*Client.FRcptName)[index], Client.Utf8Mail);
    return address + DsnRcptParameters(index, address);
}

std::string TEngineState::GreetingName() const {
    return Client.FSignOn.empty() ? platform::TAsyncSocket::LocalHostName() : Client.FSignOn;
}

void TEngineState::CheckArguments(TSmtpStep step, bool utf8) const {
    switch (step) {
    case stepHelo:
    case stepEhlo: CheckCommandText(Client.FSignOn, "SignOn"); break;
    case stepAuth:
        if (!LoginAsked()) throw SmtpException("UserName is empty");
        CheckCommandText(Client.FUserName, "UserName");
        CheckCommandText(Client.FPassword, "Password");
        // Credentials never go out in the clear unless the owner says so:
        // the connection is encrypted, or Open is about to encrypt it.
        if (!Client.Socket->Secure() && (Client.Connected || Client.FSecurity == smtpSecurityNone) &&
            !Client.FAllowAuthWithoutTls)
            throw SmtpException("Login without TLS refused: set Security, or AllowAuthWithoutTls on a trusted network");
        break;
    case stepVrfy: CheckCommandText(Client.FHdrTo, "HdrTo"); break;
    case stepMailFrom:
        CheckCommandText(Client.FFromName, "FromName");
        EnvelopeAddress(Client.FFromName, utf8);
        CheckEnvelopeId(Client.FDsnEnvelopeId);
        break;
    case stepRcptTo:
        if (Client.FRcptName->Empty()) throw SmtpException("RcptName list is empty");
        for (const std::string& entry : *Client.FRcptName) CheckCommandText(entry, "RcptName");
        for (const std::string& entry : *Client.FRcptName) EnvelopeAddress(entry, utf8);
        break;
    case stepData: CheckHeaderProperties(utf8); break;
    case stepNone:
    case stepConnect:
    case stepQuit:
    case stepRset:
    case stepStartTls: break;
    }
}

void TCustomSmtpClient::Helo() {
    CurrentStep = stepHelo;
    Engine->CheckArguments(stepHelo, false);
    Engine->IssueRow(engine::cmdHelo, Engine->GreetingName());
}

void TCustomSmtpClient::Vrfy() {
    CurrentStep = stepVrfy;
    Engine->CheckArguments(stepVrfy, false);
    Engine->IssueRow(engine::cmdVrfy, FHdrTo);
}

bool TEngineState::PipelineUsable() const {
    // Only the whole of Mail: a single command waits for its reply as ever.
    return Client.FPipelining && Client.FExtensions.Pipelining && Client.InSequence && Client.StepSet.Has(stepRcptTo) &&
           Client.StepSet.Has(stepData) && Sent.Empty() && !Client.FRcptName->Empty();
}

void TCustomSmtpClient::MailFrom() {
    CurrentStep = stepMailFrom;
    Engine->CheckArguments(stepMailFrom, FExtensions.SmtpUtf8);
    Engine->GroupPlanned = Engine->PipelineUsable();
    if (!Engine->TransactionMayBeOpen) {
        Engine->SendMailFrom();
        return;
    }
    // A failed mail may have left its transaction open at the server, which
    // would refuse this MAIL FROM as nested (RFC 5321 section 4.1.1.5).
    if (Engine->GroupPlanned) {
        // RSET leads the group (RFC 2920 lets it stand anywhere in one).
        Engine->GroupPlanned = false;
        const std::string operand = Engine->MailFromOperand();
        Engine->IssueGroup(
            MailGroup(true, operand, FRcptName->Count(), [this](int32_t i) { return Engine->RcptToOperand(i); }));
        return;
    }
    Engine->IssueRow(engine::cmdRset, {}, smtpRqMailFrom);
}

void TEngineState::SendMailFrom() {
    const std::string operand = MailFromOperand();
    if (GroupPlanned) {
        GroupPlanned = false;
        IssueGroup(
            MailGroup(false, operand, Client.FRcptName->Count(), [this](int32_t i) { return RcptToOperand(i); }));
    } else {
        IssueRow(cmdMailFrom, operand);
    }
    TransactionMayBeOpen = true;
}

void TEngineState::TakeMailFromReply() {
    if (Client.RequestResult != 0) TransactionMayBeOpen = false;
    Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult));
}

void TCustomSmtpClient::Rset() {
    CurrentStep = stepRset;
    Engine->IssueRow(engine::cmdRset);
}

void TEngineState::TakeRsetReply() {
    if (Client.RequestResult == 0) TransactionMayBeOpen = false;
    // A refused RSET ends the request, MailFrom's as well: the transaction
    // it was to close may still be open.
    if (Client.CurrentStep != stepMailFrom || Client.RequestResult != 0) {
        Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult));
        return;
    }
    Client.ReadyForNextCommand();
    SendMailFrom();
}

void TCustomSmtpClient::RcptTo() {
    Engine->CheckArguments(stepRcptTo, FExtensions.SmtpUtf8);
    // A refused call must not touch the recipients of a request under way.
    EnsureReady();
    FRcptResults.clear();
    ItemIndex = -1;
    Engine->SendNextRecipient();
}

void TEngineState::SendNextRecipient() {
    ++Client.ItemIndex;
    Client.CurrentStep = stepRcptTo;
    IssueRow(cmdRcptTo, RcptToOperand(Client.ItemIndex));
}

void TEngineState::TakeRcptToReply() {
    // Every recipient gets its line whatever the verdict on the one before.
    const TSmtpRcptResult result{(*Client.FRcptName)[Client.ItemIndex], Client.RequestResult == 0,
                                 Client.FLastResponse, Client.LastStatus()};
    Client.FRcptResults.push_back(result);
    const bool last = Client.ItemIndex + 1 >= Client.FRcptName->Count();
    // The accepted recipients get the message whatever the place of the
    // refused ones (RFC 5321 section 3.3); only when every one was refused
    // does the last refusal end the request.
    const bool anyAccepted = std::any_of(Client.FRcptResults.begin(), Client.FRcptResults.end(),
                                         [](const TSmtpRcptResult& r) { return r.Accepted; });
    if (!result.Accepted) {
        Client.DoRcptRefused(result.Address, result.Reply);
        // The handler may have ended the request (an Abort, say).
        if (Client.RequestDoneSent || Client.FState != smtpWaitingResponse) return;
    }
    if (last) {
        if (anyAccepted) Client.RequestResult = 0;
        Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult));
        return;
    }
    Client.ReadyForNextCommand();
    SendNextRecipient();
}

void TCustomSmtpClient::Quit() {
    EnsureReady();
    CurrentStep = stepQuit;
    if (Connected) {
        Engine->IssueRow(engine::cmdQuit);
        return;
    }
    // Nothing to say goodbye to: the request ends at once.
    if (InSequence) {
        FinishRequest(0);
        return;
    }
    Engine->BeginRequest(smtpRqQuit);
    const uint32_t serial = Engine->RequestSerial;
    try {
        FinishRequest(0);
    } catch (...) {
        Engine->WithdrawRequest(serial);
        throw;
    }
}

TSmtpStepSet TEngineState::OpenSteps() const {
    const bool login = LoginAsked();
    // Pipelining needs EHLO to learn whether the server offers it.
    if (Client.FSecurity == smtpSecurityNone && !login && !Client.FPipelining)
        return {stepConnect, Client.FGreeting == smtpGreetingHelo ? stepHelo : stepEhlo};
    TSmtpStepSet steps{stepConnect, stepEhlo};
    if (Client.FSecurity == smtpSecurityStartTls) steps.Include(stepStartTls);
    if (login) steps.Include(stepAuth);
    return steps;
}

void TCustomSmtpClient::Open() { Engine->RunSequence(smtpRqOpen, Engine->OpenSteps()); }

void TCustomSmtpClient::Mail() { Engine->RunSequence(smtpRqMail, {stepMailFrom, stepRcptTo, stepData}); }

void TCustomSmtpClient::Send() {
    TSmtpStepSet steps = Engine->OpenSteps();
    for (TSmtpStep step : {stepMailFrom, stepRcptTo, stepData, stepQuit}) steps.Include(step);
    Engine->RunSequence(smtpRqSend, steps);
}

void TEngineState::RunSequence(TSmtpRequest request, TSmtpStepSet steps) {
    if (Client.Connected && steps.Has(stepConnect)) throw SmtpException("SMTP component already connected");
    Client.EnsureReady();
    // Misuse that a later step would find is refused now, before anything of
    // the request goes out. Whether an address needs SMTPUTF8 that the
    // server does not offer is judged by this session's EHLO: when the
    // request connects, only after it.
    const bool utf8 = steps.Has(stepConnect) || Client.FExtensions.SmtpUtf8;
    for (TSmtpStep step : kRunningOrder)
        if (steps.Has(step)) CheckArguments(step, utf8);

    BeginRequest(request);
    const uint32_t serial = RequestSerial;
    LoginRequest = steps.Has(stepAuth);
    Client.RequestResult = 0;
    Client.StepSet = steps;
    Client.CurrentStep = stepNone;
    Client.SequenceResult = 0;
    Client.InSequence = true;
    Client.FLastResponse.clear();
    Client.FErrorMessage.clear();
    if (steps.Has(stepRcptTo)) Client.FRcptResults.clear();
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
void TEngineState::AdvanceSequence() {
    if (Client.FState == smtpAbort) {
        Client.StepSet = {};
        Client.SequenceResult = 426;
        Client.FErrorMessage = "426 Operation aborted.";
    }
    if (Client.RequestResult != 0) {
        Client.SequenceResult = Client.RequestResult;
        Client.StepSet =
            Client.CurrentStep != stepQuit && Client.StepSet.Has(stepQuit) ? TSmtpStepSet{stepQuit} : TSmtpStepSet{};
    }
    for (TSmtpStep step : kRunningOrder) {
        if (!Client.StepSet.Has(step)) continue;
        // The transaction's addresses against what this session's EHLO
        // offered, before the first of its commands goes out.
        if (step == stepMailFrom)
            for (TSmtpStep later : {stepMailFrom, stepRcptTo, stepData})
                if (Client.StepSet.Has(later)) CheckArguments(later, Client.FExtensions.SmtpUtf8);
        Client.CurrentStep = step;
        Client.StepSet.Exclude(step);
        RunStep(step);
        return;
    }
    EndRequest(static_cast<uint16_t>(Client.SequenceResult));
}

void TEngineState::RunStep(TSmtpStep step) {
    switch (step) {
    case stepConnect: Client.Connect(); break;
    case stepHelo: Client.Helo(); break;
    case stepVrfy: Client.Vrfy(); break;
    case stepMailFrom: Client.MailFrom(); break;
    case stepRcptTo: Client.RcptTo(); break;
    case stepData: Client.Data(); break;
    case stepQuit: Client.Quit(); break;
    case stepEhlo: Client.Ehlo(); break;
    case stepStartTls: Client.StartTls(); break;
    case stepAuth: Client.Auth(); break;
    case stepNone:
    case stepRset: break;
    }
}

}  // namespace smtp
