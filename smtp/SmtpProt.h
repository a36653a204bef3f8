// SPDX-License-Identifier: MIT
// The SMTP client component: TCustomSmtpClient speaks SMTP (RFC 5321) over
// one TAsyncSocket and writes the message (RFC 5322 header, MIME type);
// TSmtpCli adds MIME multipart/mixed attachments in base64 (RFC 2045/2046).
//
// Every request returns at once. Its end is reported later, from the event
// loop, through OnRequestDone: never inside the call that ended it, in the
// order in which requests ended, and never after the client is destroyed.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AsyncSocket.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MessageTarget.h"
#include "platform/Object.h"
#include "platform/Text.h"
#include "smtp/ReplyReader.h"

namespace smtp {

namespace headertext {
struct HeaderStyle;
enum class TextSource : uint8_t;
}  // namespace headertext

// The request engine's internals (SmtpEngine.h, not installed).
namespace engine {
struct TEngineState;
}  // namespace engine

using platform::Exception;
using platform::LocalDateTime;
using platform::TComponent;
using platform::TObject;
using platform::TStringList;
using platform::TStrings;

// Misuse of the client: raised inside the call, before anything is sent.
class SmtpException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "SmtpException"; }
};

// An address that this session cannot carry, refused before anything is
// sent: bytes that are not UTF-8, a non-ASCII local part without SMTPUTF8,
// a domain that is no internationalized domain name.
class SmtpAddressRefused : public SmtpException {
public:
    SmtpAddressRefused(std::string address, const std::string& message)
        : SmtpException(message), RefusedAddress(std::move(address)) {}
    const char* ClassName() const override { return "SmtpAddressRefused"; }
    const std::string& Address() const { return RefusedAddress; }

private:
    std::string RefusedAddress;
};

enum TSmtpState : uint8_t {
    smtpReady = 0,
    smtpDnsLookup = 1,
    smtpConnecting = 2,
    smtpConnected = 3,
    smtpInternalReady = 4,
    smtpWaitingBanner = 5,
    smtpWaitingResponse = 6,
    smtpAbort = 7,
    // STARTTLS was accepted; the TLS handshake runs.
    smtpTlsHandshake = 8,
};

enum TSmtpContentType : uint8_t { smtpHTML = 0, smtpPlainText = 1 };

enum TSmtpRequest : uint8_t {
    smtpRqConnect = 0,
    smtpRqHelo = 1,
    smtpRqMailFrom = 2,
    smtpRqVrfy = 3,
    smtpRqRcptTo = 4,
    smtpRqData = 5,
    smtpRqQuit = 6,
    smtpRqRset = 7,
    smtpRqOpen = 8,
    smtpRqMail = 9,
    smtpRqEhlo = 10,
    smtpRqStartTls = 11,
    smtpRqAuth = 12,
    // Open, Mail and QUIT as one request (Send).
    smtpRqSend = 13,
};

enum TSmtpStep : uint8_t {
    stepNone = 0,
    stepHelo = 1,
    stepConnect = 2,
    stepMailFrom = 3,
    stepRcptTo = 4,
    stepData = 5,
    stepVrfy = 6,
    stepQuit = 7,
    stepRset = 8,
    stepEhlo = 9,
    stepStartTls = 10,
    stepAuth = 11,
};

// How the connection is protected.
enum TSmtpSecurity : uint8_t {
    smtpSecurityNone = 0,         // plain text, HELO: the connection as it always was
    smtpSecurityStartTls = 1,     // plain connect, then STARTTLS, required
    smtpSecurityImplicitTls = 2,  // TLS from the first byte (port 465)
};

// How Open greets a server when it asks for no TLS and no login.
enum TSmtpGreeting : uint8_t {
    smtpGreetingHelo = 0,  // HELO, as it always was
    smtpGreetingEhlo = 1,  // EHLO, falling back to HELO when it is refused
    // EHLO, falling back to HELO only when the server does not know EHLO
    // (500, 502); any other refusal ends the greeting with it.
    smtpGreetingEhloStrict = 2,
};

// What a delivery status notification request (RFC 3461) asks the
// receiving side to report to the sender: NOTIFY=, as a set of these bits.
// Never stands alone.
enum TSmtpDsnNotify : uint8_t {
    dsnNotifyDefault = 0,  // no NOTIFY: the receiving side's own choice (failures and delays)
    dsnNotifyNever = 1,
    dsnNotifySuccess = 2,
    dsnNotifyFailure = 4,
    dsnNotifyDelay = 8,
};

// How much of the message a failure report carries: RET=.
enum TSmtpDsnReturn : uint8_t {
    dsnReturnDefault = 0,  // no RET: the receiving side's own choice
    dsnReturnFull = 1,     // the whole message
    dsnReturnHeaders = 2,  // its header only
};

// The enhanced status code of a reply (RFC 3463), "class.subject.detail"
// after the reply code, as a server that offers ENHANCEDSTATUSCODES
// (RFC 2034) puts it on every line: 5.1.1 for an address that does not
// exist. Class 0: the reply carried none.
struct TSmtpStatusCode {
    uint8_t Class = 0;  // 2 success, 4 for now, 5 for good
    uint16_t Subject = 0;
    uint16_t Detail = 0;

    bool Present() const { return Class != 0; }
    // "5.1.1"; empty for none.
    std::string Text() const;
    // The code of one reply line ("550 5.1.1 <a@x.org>: unknown"), none when
    // it holds none, or one whose class differs from the reply code's.
    static TSmtpStatusCode Parse(const std::string& replyLine);
    friend bool operator==(const TSmtpStatusCode&, const TSmtpStatusCode&) = default;
};

// A plain English sentence, without a capital or a full stop, for a status
// code: "the address does not exist" for 5.1.1, "the mailbox is full" for
// 5.2.2; a sentence by class and subject for codes it does not know one by
// one; empty for none.
std::string StatusSentence(const TSmtpStatusCode& code);
// The reply line and, when the code has one, its sentence after it:
// "550 5.1.1 unknown (the address does not exist)".
std::string ReplyWithSentence(const std::string& reply, const TSmtpStatusCode& code);

// What the lines of OnGetData will hold, said before the first is fetched,
// so that the header declares the text truly.
enum TSmtpDataText : uint8_t {
    smtpDataUnsaid = 0,     // taken as ASCII; an 8-bit line then fails the message (451)
    smtpDataAscii = 1,      // ASCII; an 8-bit line fails the message (451)
    smtpDataEightBit = 2,   // may hold 8-bit bytes: 8bit after BODY=8BITMIME, else quoted-printable
};

// The SASL mechanism of AUTH (RFC 4954).
enum TSmtpAuthMechanism : uint8_t {
    // The strongest password mechanism the server offers: SCRAM-SHA-256,
    // SCRAM-SHA-1, CRAM-MD5, PLAIN, then LOGIN.
    smtpAuthAuto = 0,
    smtpAuthPlain = 1,
    smtpAuthLogin = 2,
    smtpAuthCramMd5 = 3,
    smtpAuthXOAuth2 = 4,  // Password holds the OAuth 2 access token
    smtpAuthScramSha1 = 5,    // RFC 5802: the password never crosses the wire
    smtpAuthScramSha256 = 6,  // RFC 7677
    smtpAuthOAuthBearer = 7,  // RFC 7628; Password holds the OAuth 2 access token
    // RFC 4422 appendix A: the TLS client certificate (ClientCertFile) says
    // who logs in; UserName, when set, names whom to act as.
    smtpAuthExternal = 8,
    // OAUTHBEARER where the server offers it, else XOAUTH2; Password holds
    // the OAuth 2 access token.
    smtpAuthOAuth2 = 9,
};

// The SASL name of a mechanism, as AUTH sends it ("SCRAM-SHA-256"); empty
// for smtpAuthAuto and smtpAuthOAuth2, which choose among several.
const char* SmtpAuthMechanismName(TSmtpAuthMechanism mechanism);

// What the server's EHLO reply offered (RFC 5321 section 4.1.1.1); all
// false after HELO, and forgotten when TLS starts.
struct TSmtpExtensions {
    bool Ehlo = false;  // the server accepted EHLO on this connection
    bool StartTls = false;
    bool Pipelining = false;
    bool EightBitMime = false;
    bool SmtpUtf8 = false;
    bool Size = false;
    uint64_t SizeLimit = 0;  // 0: no limit stated
    bool Dsn = false;                  // RFC 3461
    bool EnhancedStatusCodes = false;  // RFC 2034
    // Upper case, in the server's order: "PLAIN", "LOGIN", "CRAM-MD5".
    std::vector<std::string> AuthMechanisms;

    bool OffersAuth(const std::string& mechanism) const;
};

// A set of steps, bit n standing for step n.
class TSmtpStepSet {
public:
    constexpr TSmtpStepSet() = default;
    constexpr TSmtpStepSet(std::initializer_list<TSmtpStep> steps) {
        for (auto s : steps) Steps |= static_cast<uint16_t>(1u << s);
    }
    constexpr bool Has(TSmtpStep s) const { return (Steps >> s) & 1u; }
    constexpr void Include(TSmtpStep s) { Steps |= static_cast<uint16_t>(1u << s); }
    constexpr void Exclude(TSmtpStep s) { Steps &= static_cast<uint16_t>(~(1u << s)); }
    constexpr bool Empty() const { return Steps == 0; }
    constexpr uint16_t Bits() const { return Steps; }
    friend constexpr bool operator==(TSmtpStepSet, TSmtpStepSet) = default;

private:
    uint16_t Steps = 0;
};

using TSmtpDisplay = std::function<void(TObject* Sender, const std::string& Msg)>;
using TSmtpGetDataEvent =
    std::function<void(TObject* Sender, int32_t LineNum, char* MsgLine, int32_t MaxLen, bool& More)>;
using TSmtpHeaderLineEvent = std::function<void(TObject* Sender, char* Msg, int32_t Size)>;
using TSmtpProcessHeaderEvent = std::function<void(TObject* Sender, TStrings& HdrLines)>;
using TSmtpRequestDone = std::function<void(TObject* Sender, TSmtpRequest RqType, uint16_t Error)>;
using TSessionConnected = std::function<void(TObject* Sender, uint16_t Error)>;
using TSessionClosed = std::function<void(TObject* Sender, uint16_t Error)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;
// Asked before each AUTH, once the mechanism is chosen ("XOAUTH2"): Secret
// holds the Password property, and a handler may put a fresh access token
// (or a password) there.
using TSmtpAuthSecretEvent = std::function<void(TObject* Sender, const std::string& Mechanism, std::string& Secret)>;
using TSmtpAttachmentContentType =
    std::function<void(TObject* Sender, int32_t FileNumber, std::string& FileName, std::string& ContentType)>;
using TSmtpAttachHeader =
    std::function<void(TObject* Sender, int32_t FileNumber, const std::string& FileName, TStrings& HdrLines)>;
using TSmtpRcptRefused = std::function<void(TObject* Sender, const std::string& Address, const std::string& Reply)>;
// The next line of the message, of any length, without its line end, into
// Line (which the client reuses); More set to false ends the message.
using TSmtpGetLineEvent = std::function<void(TObject* Sender, int32_t LineNum, std::string& Line, bool& More)>;

// How long the client waits on a silent server before it drops the
// connection and ends the request with 10060. Zero waits without end, and
// every wait is zero unless the owner sets one.
struct TSmtpTimeouts {
    std::chrono::milliseconds Connect{0};   // name lookup, TCP connection and greeting, together
    std::chrono::milliseconds Reply{0};     // the whole reply to a command not named below
    std::chrono::milliseconds MailFrom{0};  // the reply to MAIL FROM
    std::chrono::milliseconds RcptTo{0};    // the reply to each RCPT TO
    std::chrono::milliseconds Data{0};      // the reply to DATA
    std::chrono::milliseconds DataLine{0};  // each message line, until the transport has taken it
    std::chrono::milliseconds DataEnd{0};   // the verdict on the "." that ends the message

    // The client's waits of RFC 5321 section 4.5.3.2.
    // Every wait the same: the one call a program that wants "no more than
    // 30 s of silence" makes.
    static constexpr TSmtpTimeouts All(std::chrono::milliseconds wait) {
        return {.Connect = wait, .Reply = wait, .MailFrom = wait, .RcptTo = wait,
                .Data = wait, .DataLine = wait, .DataEnd = wait};
    }
    static constexpr TSmtpTimeouts Rfc5321() {
        using std::chrono::minutes;
        return {.Connect = minutes(5), .Reply = minutes(5), .MailFrom = minutes(5), .RcptTo = minutes(5),
                .Data = minutes(2), .DataLine = minutes(3), .DataEnd = minutes(10)};
    }
    friend bool operator==(const TSmtpTimeouts&, const TSmtpTimeouts&) = default;
};

// What the server answered to one RcptName entry.
struct TSmtpRcptResult {
    std::string Address;  // the entry as RcptName held it
    bool Accepted = false;
    std::string Reply;  // the reply line, the last one of a multi-line reply
    // Its enhanced status code, when the server offered ENHANCEDSTATUSCODES.
    TSmtpStatusCode Status = {};
    friend bool operator==(const TSmtpRcptResult&, const TSmtpRcptResult&) = default;
};

// An attachment being read: a read-only byte stream, read in large blocks.
class TAttachmentFile {
public:
    TAttachmentFile() = default;
    ~TAttachmentFile();
    TAttachmentFile(const TAttachmentFile&) = delete;
    TAttachmentFile& operator=(const TAttachmentFile&) = delete;
    bool IsOpen() const { return Fd >= 0; }

private:
    friend class TCustomSmtpClient;
    // Makes at least wanted + 1 bytes wait in the buffer, or all the file
    // has left: the byte beyond a line tells whether another one follows.
    void Fill(size_t wanted);
    int Fd = -1;
    std::unique_ptr<unsigned char[]> Buffer;
    size_t Begin = 0;     // Buffer[Begin, End) is read and not yet encoded
    size_t End = 0;
    bool AtEnd = false;   // a read found the end of the file
    std::string Name;     // for the error texts
};

class TCustomSmtpClient : public TComponent {
public:
    // The number of the message that ends a request, private to the client.
    static constexpr uint32_t kRequestDoneMessage = 1025;
    static constexpr int kLineBufferSize = 1024;
    static constexpr int kReceiveBufferSize = ReplyReader::kBufferSize;

    TCustomSmtpClient(TComponent* AOwner, platform::EventLoop& loop);
    ~TCustomSmtpClient() override;

    // Properties. Texts are bytes, sent as given.
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& v) { FHost = v; }
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& v) { FPort = v; }
    const std::string& SignOn() const { return FSignOn; }
    void SetSignOn(const std::string& v) { FSignOn = v; }
    const std::string& FromName() const { return FFromName; }
    void SetFromName(const std::string& v) { FFromName = v; }
    TStrings& RcptName() { return *FRcptName; }
    void SetRcptName(const TStrings* list);
    TStrings& MailMessage() { return *FMailMessage; }
    void SetMailMessage(const TStrings* list);
    const std::string& HdrFrom() const { return FHdrFrom; }
    void SetHdrFrom(const std::string& v) { FHdrFrom = v; }
    const std::string& HdrTo() const { return FHdrTo; }
    void SetHdrTo(const std::string& v) { FHdrTo = v; }
    // The envelope and the To header from one address list: entries apart
    // by "," or ";" (not inside quotes or angle brackets), such as
    // "Ann <ann@example.org>, bob@example.org". RcptName gets each entry's
    // address (what stands in its angle brackets, else the entry), HdrTo
    // the entries apart by ", ". Blank entries are left out.
    void SetRecipients(const std::string& list);
    // The envelope sender and the From header from one entry such as
    // "Ann <ann@example.org>": FromName gets its address, HdrFrom the entry.
    void SetSender(const std::string& entry);
    const std::string& HdrReplyTo() const { return FHdrReplyTo; }
    void SetHdrReplyTo(const std::string& v) { FHdrReplyTo = v; }
    const std::string& HdrReturnPath() const { return FHdrReturnPath; }
    void SetHdrReturnPath(const std::string& v) { FHdrReturnPath = v; }
    const std::string& HdrSubject() const { return FHdrSubject; }
    void SetHdrSubject(const std::string& v) { FHdrSubject = v; }
    const std::string& HdrSender() const { return FHdrSender; }
    void SetHdrSender(const std::string& v) { FHdrSender = v; }
    TSmtpState State() const { return FState; }
    const std::string& CharSet() const { return FCharSet; }
    void SetCharSet(const std::string& v) { FCharSet = v; }
    TSmtpContentType ContentType() const { return FContentType; }
    void SetContentType(TSmtpContentType v);
    // The domain of the Message-ID header line after Date; empty, the
    // default, sends no such line.
    const std::string& MessageIdDomain() const { return FMessageIdDomain; }
    void SetMessageIdDomain(const std::string& v) { FMessageIdDomain = v; }
    // The body source gives the whole message, its header and the empty
    // line after it included: Data puts no header line of its own before
    // it. Off by default.
    bool CallerWritesHeader() const { return FCallerWritesHeader; }
    void SetCallerWritesHeader(bool v) { FCallerWritesHeader = v; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    const std::string& LastResponse() const { return FLastResponse; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t v) { FTag = v; }
    // Off by default; read when each wait starts.
    const TSmtpTimeouts& Timeouts() const { return FTimeouts; }
    void SetTimeouts(const TSmtpTimeouts& v) { FTimeouts = v; }
    // One entry per recipient whose reply has come, in RcptName order;
    // emptied when RcptTo or Mail starts.
    const std::vector<TSmtpRcptResult>& RcptResults() const { return FRcptResults; }
    // The error of the last request that OnRequestDone reported (0 before
    // any), set before the event fires: after the loop has run, the outcome
    // without a handler that keeps it.
    uint16_t LastRequestError() const { return FLastRequestError; }
    // The enhanced status codes of LastResponse and of ErrorMessage (the
    // first failure of the request), when the server offered
    // ENHANCEDSTATUSCODES on this connection; none otherwise.
    TSmtpStatusCode LastStatus() const;
    TSmtpStatusCode ErrorStatus() const;

    // Delivery status notifications (RFC 3461). With none set, the default,
    // MAIL FROM and RCPT TO carry no DSN parameter. With any set, and a
    // server that offers DSN, MAIL FROM carries RET= and ENVID= as set and
    // each RCPT TO its NOTIFY= (when set) and ORCPT= (its address); with a
    // server that does not, the mail goes without them, DsnRequested()
    // reads false, and OnDisplay says so.
    // The report for each recipient (TSmtpDsnNotify bits); dsnNotifyNever
    // with another bit, or an unknown bit, raises.
    uint8_t DsnNotify() const { return FDsnNotify; }
    void SetDsnNotify(unsigned v);  // unsigned: the bits joined with | are an int
    TSmtpDsnReturn DsnReturn() const { return FDsnReturn; }
    void SetDsnReturn(TSmtpDsnReturn v) { FDsnReturn = v; }
    // The sender's own name for the message, quoted in every report:
    // printable ASCII, at most 100 characters (checked when MAIL FROM goes).
    const std::string& DsnEnvelopeId() const { return FDsnEnvelopeId; }
    void SetDsnEnvelopeId(const std::string& v) { FDsnEnvelopeId = v; }
    // The NOTIFY of one RcptName entry where it differs from DsnNotify;
    // dsnNotifyDefault gives the entry DsnNotify again.
    void SetRcptDsnNotify(const std::string& entry, unsigned notify);
    uint8_t RcptDsnNotify(const std::string& entry) const;
    // The last MAIL FROM carried the DSN parameters that were set.
    bool DsnRequested() const { return FDsnRequested; }

    // Secure submission. With the defaults (no security, no user name) Open
    // is the plain HELO sequence.
    TSmtpSecurity Security() const { return FSecurity; }
    void SetSecurity(TSmtpSecurity v) { FSecurity = v; }
    // A login is asked for when it is not empty, or when AuthMechanism is
    // smtpAuthExternal (then it names whom to act as, and may be empty).
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& v) { FUserName = v; }
    // The password, the token for XOAUTH2 and OAUTHBEARER, or the
    // passphrase of ClientKeyFile. The request that logs in wipes it when it
    // ends, however it ends: set it again for the next.
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& v);
    TSmtpAuthMechanism AuthMechanism() const { return FAuthMechanism; }
    void SetAuthMechanism(TSmtpAuthMechanism v) { FAuthMechanism = v; }
    // PEM certificates trusted besides the system's store.
    const std::string& CaFile() const { return FCaFile; }
    void SetCaFile(const std::string& v) { FCaFile = v; }
    // A TLS client certificate (PEM, the issuer's chain may follow) shown to
    // the server when it asks for one, for smtpAuthExternal; its private key
    // (PEM) in ClientKeyFile, or in the same file when that is empty. An
    // encrypted key is opened with Password.
    const std::string& ClientCertFile() const { return FClientCertFile; }
    void SetClientCertFile(const std::string& v) { FClientCertFile = v; }
    const std::string& ClientKeyFile() const { return FClientKeyFile; }
    void SetClientKeyFile(const std::string& v) { FClientKeyFile = v; }
    // Lets a login go out without TLS, on a network the owner trusts.
    bool AllowAuthWithoutTls() const { return FAllowAuthWithoutTls; }
    void SetAllowAuthWithoutTls(bool v) { FAllowAuthWithoutTls = v; }
    // What the last accepted EHLO on this connection offered.
    const TSmtpExtensions& Extensions() const { return FExtensions; }
    // EHLO on a plain connection: the way to SMTPUTF8 and 8BITMIME without
    // TLS or a login. Read by Open; the strict form also by EHLO's fall back.
    TSmtpGreeting Greeting() const { return FGreeting; }
    void SetGreeting(TSmtpGreeting v) { FGreeting = v; }
    // What OnGetData's lines hold (TSmtpCli), and whether OnGetLine's may
    // be 8-bit (BODY=8BITMIME where offered; smtpDataAscii asks for none).
    TSmtpDataText GetDataText() const { return FGetDataText; }
    void SetGetDataText(TSmtpDataText v) { FGetDataText = v; }
    // Mail sends MAIL FROM, every RCPT TO and DATA in one write when the
    // last EHLO offered PIPELINING (RFC 2920), and judges their replies in
    // order, one by one, as it does without it: the same results, events
    // and errors; only the trace shows the commands ahead of the replies.
    // Off by default. When on, Open greets with EHLO (HELO if refused).
    bool Pipelining() const { return FPipelining; }
    void SetPipelining(bool v) { FPipelining = v; }

    // Events; an empty function is an unassigned event.
    TSmtpDisplay OnDisplay;
    TSmtpDisplay OnCommand;
    TSmtpDisplay OnResponse;
    TSmtpGetDataEvent OnGetData;
    TSmtpHeaderLineEvent OnHeaderLine;
    TSmtpProcessHeaderEvent OnProcessHeader;
    TSmtpRequestDone OnRequestDone;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;
    TNotifyEvent OnStateChanged;
    // A recipient was refused: its entry and the reply line, right after
    // the reply arrived and before the next recipient goes out.
    TSmtpRcptRefused OnRcptRefused;
    // When assigned, the body source in OnGetData's place, for lines longer
    // than the line buffer: TCustomSmtpClient's own body, so TSmtpCli's
    // MailMessage and attachments are not sent with it.
    TSmtpGetLineEvent OnGetLine;
    // Before each AUTH: the place to renew an expired access token.
    TSmtpAuthSecretEvent OnAuthSecret;

    // Requests. Each returns at once; misuse raises SmtpException.
    virtual void Connect();
    virtual void Helo();
    virtual void Vrfy();
    virtual void MailFrom();
    virtual void RcptTo();
    virtual void Data();
    virtual void Quit();
    virtual void Rset();
    // EHLO with SignOn; a refusal (only 500 or 502 under
    // smtpGreetingEhloStrict) falls back to HELO when nothing that needs an
    // extension was asked for (no Security, no UserName).
    virtual void Ehlo();
    // STARTTLS, then the TLS handshake (state smtpTlsHandshake). Ends with
    // 12009 when the last EHLO did not offer it; any failure drops the
    // connection, so nothing more goes out in plain text.
    virtual void StartTls();
    // AUTH with UserName and Password. Raises when the connection is not
    // encrypted, unless AllowAuthWithoutTls.
    virtual void Auth();
    // Ends any open request with 10004; may be called in any state.
    virtual void Abort();
    // Connect, then Helo: one OnRequestDone with smtpRqOpen. With Security
    // or a UserName: Connect (with TLS for implicit TLS), Ehlo, StartTls and
    // Ehlo again (for STARTTLS), then Auth (with a UserName).
    virtual void Open();
    // MailFrom, RcptTo, then Data: one OnRequestDone with smtpRqMail.
    virtual void Mail();
    // Open, Mail, then QUIT: one OnRequestDone with smtpRqSend. After a
    // refused step, QUIT still goes out while the connection is up (RFC 5321
    // section 4.1.1.10), except on a connection that was to be secure and
    // is not; the error is that of the first failed step, 0 once the
    // message was accepted, whatever the answer to QUIT.
    virtual void Send();

    // The Date header text: "Mon, 7 Jun 1999 14:05:09 +0200", English names.
    static std::string FormatMessageDate(const LocalDateTime& when);
    static std::string FormatMessageDate(const LocalDateTime& when, std::optional<int> bias);
    // "+0200" for UTC+2, "+0000" for UTC; "-0000" when the offset cannot be had.
    static std::string TimeZoneText();
    static std::string TimeZoneText(std::optional<int> bias);

    // "<unique@domain>", unique across processes and calls; raises when the
    // domain cannot stand in a message identifier.
    static std::string MakeMessageId(const std::string& domain);
    // The domain of an address ("Ann <a@x.org>" gives "x.org") when it can
    // stand in a message identifier; else this machine's name when it can,
    // else "localhost".
    static std::string MessageIdDomainFor(const std::string& address);

    // Reads an optionally signed decimal number after blanks; returns the
    // position just after it. Wraps modulo 2^32.
    static const char* ParseReplyCode(const char* p, const char* end, int32_t& value);
    // Skips TAB, LF, CR and space.
    static const char* SkipBlanks(const char* p, const char* end);
    // Reads the code at the start of a reply line into Code; false when a
    // hyphen right after the code says that the reply goes on.
    static bool ParseReplyLine(const std::string& Line, int32_t& Code);

protected:
    // Event-firing operations; the client never fires an event directly.
    virtual void Display(const std::string& Msg);
    virtual void DoCommand(const std::string& Msg);
    virtual void DoResponse(const std::string& Msg);
    virtual void FinishRequest(uint16_t Error);
    virtual void DoStateChanged();
    virtual void DoGetData(int32_t LineNum, char* MsgLine, int32_t MaxLen, bool& More);
    // Body lines that may go out many at a time, on one data-sent report:
    // none passes a handler, begins with "." or holds a line break. A
    // descendant appends them to Wire, each followed by CR LF, shows each
    // through Display, and returns their number; 0 (the default) has the
    // next line come from DoGetData.
    virtual int32_t TakeReadyLines(std::string& Wire);
    virtual void DoHeaderLine(char* Msg, int32_t Size);
    virtual void DoProcessHeader(TStrings& HdrLines);
    virtual void DoSessionConnected(uint16_t Error);
    virtual void DoSessionClosed(uint16_t Error);
    virtual void DoRcptRefused(const std::string& Address, const std::string& Reply);
    virtual void DoGetLine(int32_t LineNum, std::string& Line, bool& More);
    virtual void DoAuthSecret(const std::string& Mechanism, std::string& Secret);
    virtual void SendCommand(const std::string& Cmd);
    virtual void OpenAttachment(TAttachmentFile& file, const std::string& FileName);
    virtual void EncodeAttachmentLine(TAttachmentFile& file, std::string& Line, bool& More);
    // The lines EncodeAttachmentLine gives one by one, at most MaxLines of
    // them at once, each followed by CR LF, appended to Wire; returns how
    // many, and sets More as the last of them would.
    virtual int32_t EncodeAttachmentLines(TAttachmentFile& file, std::string& Wire, int32_t MaxLines, bool& More);
    virtual void CloseAttachment(TAttachmentFile& file);
    virtual void MessageWindowProc(platform::PostedMessage& Msg);
    // The local date and time for the Date header and the boundary; tests pin it.
    virtual LocalDateTime CurrentTime() const;
    // Whether the message may carry 8-bit bytes, for BODY=8BITMIME: a part
    // the client holds has some, or a handler gives text that cannot be
    // looked at in advance.
    virtual bool MessageMayBeEightBit() const;
    // Makes the message that the DATA of this request will send (its header
    // lines, and a descendant's parts) and returns its size as it goes on
    // the wire, for SIZE=: every line with CR LF, dot-stuffed, without the
    // closing "."; none when a handler writes any of it.
    virtual std::optional<uint64_t> PrepareMessage();
    // How header text of this message is written: its charset, and the
    // address form of the transaction under way.
    headertext::HeaderStyle HeaderStyle(headertext::TextSource Source) const;
    // The bytes a text line takes on the wire: every break a CR LF, each
    // line dot-stuffed, CR LF at the end.
    static uint64_t WireSize(std::string_view Text);

    // Request engine (SmtpEngine.cpp). A request of the owner starts once
    // (BeginRequest) and ends once (EndRequest, reached through
    // FinishRequest), with exactly one OnRequestDone, however it ends.
    void EnsureReady();
    void ChangeState(TSmtpState NewState);
    // The silent reset between two commands of one request (the next
    // recipient, the next message line, the next step of a login): the
    // next command's smtpWaitingResponse is reported again, the reset not.
    void ReadyForNextCommand();
    // A command of the descendant's own, judged by OkList (with none, a
    // code below 500 accepts it); its reply ends the request.
    void IssueCommand(TSmtpRequest Rq, const std::string& Cmd, std::initializer_list<uint16_t> OkList);
    // LastResponse becomes ErrorMessage unless that holds an earlier failure.
    void SetErrorMessage();
    // Shows LastResponse as a reply line ("< ").
    void DisplayLastResponse();

    // Property storage.
    std::string FHost;
    std::string FPort;
    std::string FSignOn;
    std::string FFromName;
    std::unique_ptr<TStringList> FRcptName;
    std::unique_ptr<TStringList> FMailMessage;
    std::string FHdrFrom;
    std::string FHdrTo;
    std::string FHdrReplyTo;
    std::string FHdrReturnPath;
    std::string FHdrSubject;
    std::string FHdrSender;
    std::string FMessageIdDomain;
    bool FCallerWritesHeader = false;
    TSmtpState FState = smtpReady;
    std::string FCharSet;
    TSmtpContentType FContentType = smtpHTML;
    std::string FErrorMessage;
    std::string FLastResponse;
    int32_t FTag = 0;
    TSmtpTimeouts FTimeouts;
    uint16_t FLastRequestError = 0;
    std::vector<TSmtpRcptResult> FRcptResults;
    TSmtpSecurity FSecurity = smtpSecurityNone;
    std::string FUserName;
    std::string FPassword;
    TSmtpAuthMechanism FAuthMechanism = smtpAuthAuto;
    std::string FCaFile;
    std::string FClientCertFile;
    std::string FClientKeyFile;
    bool FAllowAuthWithoutTls = false;
    TSmtpExtensions FExtensions;
    TSmtpGreeting FGreeting = smtpGreetingHelo;
    TSmtpDataText FGetDataText = smtpDataUnsaid;
    bool FPipelining = false;
    uint8_t FDsnNotify = dsnNotifyDefault;
    TSmtpDsnReturn FDsnReturn = dsnReturnDefault;
    std::string FDsnEnvelopeId;
    std::vector<std::pair<std::string, uint8_t>> FRcptDsnNotify;
    bool FDsnRequested = false;

    // Internal fields shared by the parts of the client.
    std::unique_ptr<platform::TAsyncSocket> Socket;
    std::string ContentTypeText;
    bool Connected = false;
    TSmtpRequest RequestType = smtpRqConnect;
    bool RequestDoneSent = true;  // true while no request is open
    int32_t ReceiveLength = 0;
    int32_t RequestResult = 0;
    int32_t StatusCode = 0;
    char ReceiveBuffer[kReceiveBufferSize] = {};
    TSmtpStepSet StepSet;
    TSmtpStep CurrentStep = stepNone;
    int32_t SequenceResult = 0;
    bool InSequence = false;
    std::array<int32_t, 16> OkCodes = {};
    std::unique_ptr<platform::MessageTarget> MessageWindow;
    int32_t ItemIndex = 0;
    std::unique_ptr<TStringList> HeaderLines;
    int32_t DataLineCount = 0;
    bool MoreData = false;
    // Decided by the last MAIL FROM: the transaction runs under SMTPUTF8,
    // and its body may be declared 8bit.
    bool Utf8Mail = false;
    bool EightBitBody = false;
    // The Content-Transfer-Encoding line that Data puts after Content-Type
    // when the body needs one; empty for none.
    std::string MessageTransferEncoding;

private:
    friend class TSmtpCli;

    // The request engine's state and working buffers (SmtpEngine.h).
    friend struct engine::TEngineState;
    std::unique_ptr<engine::TEngineState> Engine;
};

// How TSmtpCli sends the text, the MailMessage and OnGetData lines.
enum class TTextEncoding : uint8_t { SevenBit, EightBit, QuotedPrintable };

class TSmtpCli : public TCustomSmtpClient {
public:
    TSmtpCli(TComponent* AOwner, platform::EventLoop& loop);
    ~TSmtpCli() override;

    TStrings& EmailFiles() { return *FEmailFiles; }
    // Copies the trimmed, non-blank names; raises "File not found '<name>'"
    // at the first name of no existing file, keeping the names before it.
    void SetEmailFiles(const TStrings* list);

    TSmtpAttachmentContentType OnAttachContentType;
    TSmtpAttachHeader OnAttachHeader;

    void Data() override;
    // Checks EmailFiles as SetEmailFiles does, so that a missing file raises
    // before anything goes out, then sends.
    void Send() override;

protected:
    bool MessageMayBeEightBit() const override;
    std::optional<uint64_t> PrepareMessage() override;
    void DoGetData(int32_t LineNum, char* MsgLine, int32_t MaxLen, bool& More) override;
    void DoHeaderLine(char* Msg, int32_t Size) override;
    int32_t TakeReadyLines(std::string& Wire) override;
    virtual void DoAttachContentType(int32_t FileNumber, std::string& FileName, std::string& ContentType);
    virtual void DoAttachHeader(int32_t FileNumber, const std::string& FileName, TStrings& HdrLines);
    // The text part and the lines before it, in AttachLines.
    void PrepareParts();
    // The part header of file FileNumber, with its name as the part shows it.
    void AddPartHeader(int32_t FileNumber, std::string& Name);
    // The part header lines in AttachLines as the wire carries them: encoded,
    // folded, one entry per line.
    void EncodePartHeader();

    std::unique_ptr<TStringList> AttachLines;
    std::unique_ptr<TStringList> FEmailFiles;
    // Decided from the MailMessage lines: the only text held before the
    // header goes out.
    TTextEncoding TextEncoding = TTextEncoding::SevenBit;
    int32_t CurrentFile = 0;
    std::string Boundary;
    TAttachmentFile AttachFile;
    bool PartInProgress = false;
    bool UserDataPending = false;
    int32_t UserLineCount = 0;

private:
    friend struct engine::TEngineState;
};

}  // namespace smtp
