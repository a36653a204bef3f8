// SPDX-License-Identifier: MIT
// The client's object model: construction and destruction, property
// setters, the event-firing operations, ChangeState and MessageWindowProc,
// which turns the posted request-done message into OnRequestDone.
#include "smtp/AddressList.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

using platform::PostedMessage;
using engine::TEngineState;

// Runs from the client's member initializer list, before that constructor's body has created the
// socket, the message window or the lists, so nothing here may use them yet.
TEngineState::TEngineState(TCustomSmtpClient& client, platform::EventLoop& loop)
    : Client(client), Reader(client.ReceiveBuffer, client.ReceiveLength), Timeout(loop, [this] { HandleTimeout(); }) {}

TCustomSmtpClient::TCustomSmtpClient(TComponent* AOwner, platform::EventLoop& loop)
    : TComponent(AOwner), Engine(std::make_unique<engine::TEngineState>(*this, loop)) {
    // The callback holds a bare this, so the target must not outlive the client; the destructor
    // drops it while Engine, which MessageWindowProc reads, still exists.
    MessageWindow =
        std::make_unique<platform::MessageTarget>(loop, [this](PostedMessage& msg) { MessageWindowProc(msg); });
    Socket = std::make_unique<platform::TAsyncSocket>(loop);
    Socket->OnSessionClosed = [this](TObject* sender, uint16_t error) { Engine->HandleSessionClosed(sender, error); };
    FRcptName = std::make_unique<TStringList>();
    FMailMessage = std::make_unique<TStringList>();
    FPort = "smtp";
    FCharSet = "iso-8859-1";
    SetContentType(smtpPlainText);
}

TCustomSmtpClient::~TCustomSmtpClient() {
    // The transport cancels a pending lookup and closes the connection as it
    // goes; none of that is reported to an owner whose client is half gone.
    Socket->OnDnsLookupDone = nullptr;
    // The handlers go before Socket.reset(), because closing the connection could otherwise call
    // back into a client being torn down.
    Socket->OnSessionConnected = nullptr;
    Socket->OnDataAvailable = nullptr;
    Socket->OnDataSent = nullptr;
    Socket->OnSessionClosed = nullptr;
    Socket.reset();
    HeaderLines.reset();
    FMailMessage.reset();
    FRcptName.reset();
    MessageWindow.reset();
    Engine->WipePassword();
}

// The local copy is complete before FRcptName is touched, so the caller may pass the client's own
// list.
void TCustomSmtpClient::SetRcptName(const TStrings* list) {
    TStringList copy;
    copy.Assign(list);
    FRcptName->Assign(&copy);
}

// Splits one entry into two uses: FHdrFrom keeps the whole trimmed text, display name included,
// while FFromName gets the bare address for MAIL FROM. When the entry is no single mailbox,
// FFromName takes the same text as FHdrFrom, and BracketAddress deals with it later.
void TCustomSmtpClient::SetSender(const std::string& entry) {
    FHdrFrom = platform::Trim(entry);
    FFromName = addresslist::SoleAddress(FHdrFrom).value_or(FHdrFrom);
}

// Replaces the envelope recipients with one address per parsed mailbox. A list that yields no
// mailbox leaves FRcptName empty, which CheckArguments refuses at the RCPT TO step.
void TCustomSmtpClient::SetRecipients(const std::string& list) {
    TStringList addresses;
    const addresslist::AddressList parsed = addresslist::Parse(list, addresslist::Separators::CommaOrSemicolon);
    for (const addresslist::Mailbox& box : parsed.Mailboxes) addresses.Add(box.Address);
    FRcptName->Assign(&addresses);
    // Vrfy sends this header text as its operand too, so setting recipients also changes what VRFY
    // asks.
    FHdrTo = addresslist::EntriesText(list);
}

void TCustomSmtpClient::SetMailMessage(const TStrings* list) {
    TStringList copy;
    copy.Assign(list);
    FMailMessage->Assign(&copy);
}

void TCustomSmtpClient::SetContentType(TSmtpContentType v) {
    if (v == FContentType) return;
    FContentType = v;
    ContentTypeText = v == smtpPlainText ? "text/plain" : "text/html";
}

void TCustomSmtpClient::Display(const std::string& Msg) {
    if (OnDisplay) OnDisplay(this, Msg);
}

void TCustomSmtpClient::DoCommand(const std::string& Msg) {
    if (OnCommand) OnCommand(this, Msg);
}

void TCustomSmtpClient::DoResponse(const std::string& Msg) {
    if (OnResponse) OnResponse(this, Msg);
}

void TCustomSmtpClient::DoStateChanged() {
    if (OnStateChanged) OnStateChanged(this);
}

// Without a handler, More becomes false, so the source of lines ends at once.
void TCustomSmtpClient::DoGetData(int32_t LineNum, char* MsgLine, int32_t MaxLen, bool& More) {
    if (OnGetData)
        OnGetData(this, LineNum, MsgLine, MaxLen, More);
    else
        More = false;
}

void TCustomSmtpClient::DoHeaderLine(char* Msg, int32_t Size) {
    if (OnHeaderLine) OnHeaderLine(this, Msg, Size);
}

void TCustomSmtpClient::DoProcessHeader(TStrings& HdrLines) {
    if (OnProcessHeader) OnProcessHeader(this, HdrLines);
}

void TCustomSmtpClient::DoSessionConnected(uint16_t Error) {
    if (OnSessionConnected) OnSessionConnected(this, Error);
}

void TCustomSmtpClient::DoSessionClosed(uint16_t Error) {
    if (OnSessionClosed) OnSessionClosed(this, Error);
}

// Called by TakeRcptToReply in the middle of a request. The handler may end that request, so the
// caller looks at RequestDoneSent and FState again afterwards.
void TCustomSmtpClient::DoRcptRefused(const std::string& Address, const std::string& Reply) {
    if (OnRcptRefused) OnRcptRefused(this, Address, Reply);
}

void TCustomSmtpClient::DoAuthSecret(const std::string& Mechanism, std::string& Secret) {
    if (OnAuthSecret) OnAuthSecret(this, Mechanism, Secret);
}

void TCustomSmtpClient::DoGetLine(int32_t LineNum, std::string& Line, bool& More) {
    if (OnGetLine)
        OnGetLine(this, LineNum, Line, More);
    else
        More = false;
}

// Every write of State is in ChangeState or ReadyForNextCommand.
void TCustomSmtpClient::ChangeState(TSmtpState NewState) {
    if (FState == NewState) return;
    // Stored before the event fires, so a handler that reads the state sees the new one.
    FState = NewState;
    DoStateChanged();
}

// Fires no OnStateChanged, unlike ChangeState: it serves the gap between two commands of one
// request, as when TakeRcptToReply goes on to the next recipient.
void TCustomSmtpClient::ReadyForNextCommand() {
    FState = smtpInternalReady;
}

// The first error wins: a later reply, such as the one to the QUIT that follows a failed step,
// does not replace it. RunSequence clears the text for the next request.
void TCustomSmtpClient::SetErrorMessage() {
    if (FErrorMessage.empty()) FErrorMessage = FLastResponse;
}

void TCustomSmtpClient::DisplayLastResponse() {
    Display("< " + FLastResponse);
}

void TCustomSmtpClient::MessageWindowProc(PostedMessage& Msg) {
    // Any other message is not the client's: its result stays 0.
    if (Msg.Number != kRequestDoneMessage) return;
    // Reports arrive in the order they were posted.
    const bool withdrawn = !Engine->PostedReports.empty() && Engine->PostedReports.front().Withdrawn;
    // A withdrawn report is popped as well, since its message has now arrived; otherwise the queue
    // would fall out of step with the messages. Popping before OnRequestDone keeps it in step when
    // the handler starts another request.
    if (!Engine->PostedReports.empty()) Engine->PostedReports.pop_front();
    if (withdrawn) return;
    // Only the low 16 bits carry the result: 0x1022A gives 0x022A, which is 554.
    FLastRequestError = static_cast<uint16_t>(Msg.Value & 0xFFFF);
    if (OnRequestDone) OnRequestDone(this, static_cast<TSmtpRequest>(Msg.Detail), FLastRequestError);
}

LocalDateTime TCustomSmtpClient::CurrentTime() const {
    return platform::Now();
}

}  // namespace smtp
