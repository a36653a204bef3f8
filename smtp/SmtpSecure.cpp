// SPDX-License-Identifier: MIT
// Secure submission: EHLO and the extensions its reply lists (RFC 5321
// section 4.1.1.1; SIZE, RFC 1870; 8BITMIME, RFC 6152; PIPELINING, RFC 2920;
// SMTPUTF8, RFC 6531), STARTTLS (RFC 3207), AUTH (RFC 4954) with PLAIN
// (RFC 4616), LOGIN, CRAM-MD5 (RFC 2195) and XOAUTH2, and the care a secret
// needs here: it is shown masked, and every copy the client makes is wiped
// once it has gone out.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

#include "platform/SocketErrors.h"
#include "smtp/Base64.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

using engine::TCommand;

namespace {

constexpr const char* kMasked = "****";

// Overwrites every byte the string's buffer holds before emptying it.
void Wipe(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// A text that holds a secret, wiped when it goes. Its room is reserved up
// front, so that no growing leaves an unwiped copy behind.
class SecretText {
public:
    explicit SecretText(size_t room) { Text.reserve(room); }
    ~SecretText() { Wipe(Text); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    std::string& operator*() { return Text; }
    std::string* operator->() { return &Text; }

private:
    std::string Text;
};

size_t Base64Size(size_t bytes) { return base64::EncodedSize(bytes); }

// The challenge of a 334 reply; false when it is not base64.
bool DecodeChallenge(const std::string& reply, std::string& challenge) {
    std::string_view text = reply.size() > 4 ? std::string_view(reply).substr(4) : std::string_view();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return base64::Decode(text, challenge);
}

const char* MechanismName(TSmtpAuthMechanism m) {
    switch (m) {
    case smtpAuthPlain: return "PLAIN";
    case smtpAuthLogin: return "LOGIN";
    case smtpAuthCramMd5: return "CRAM-MD5";
    case smtpAuthXOAuth2: return "XOAUTH2";
    case smtpAuthAuto: break;
    }
    return "";
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The keyword lines of an accepted EHLO reply: every line after the first,
// without its code and separator.
TSmtpExtensions ParseExtensions(const std::vector<std::string>& lines) {
    TSmtpExtensions e;
    e.Ehlo = true;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.size() < 5) continue;
        std::vector<std::string> words;
        size_t at = 4;
        while (at < line.size()) {
            const size_t end = std::min(line.find(' ', at), line.size());
            if (end > at) words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        if (words.empty()) continue;
        std::string keyword = Upper(words[0]);
        // "AUTH=LOGIN PLAIN", the form some older servers still send.
        if (keyword.rfind("AUTH=", 0) == 0) {
            words[0] = keyword.substr(5);
            keyword = "AUTH";
        } else {
            words.erase(words.begin());
        }
        if (keyword == "AUTH") {
            for (const std::string& w : words)
                if (!w.empty() && !e.OffersAuth(Upper(w))) e.AuthMechanisms.push_back(Upper(w));
        } else if (keyword == "STARTTLS") {
            e.StartTls = true;
        } else if (keyword == "PIPELINING") {
            e.Pipelining = true;
        } else if (keyword == "8BITMIME") {
            e.EightBitMime = true;
        } else if (keyword == "SMTPUTF8") {
            e.SmtpUtf8 = true;
        } else if (keyword == "SIZE") {
            e.Size = true;
            uint64_t limit = 0;
            const std::string digits = words.empty() ? std::string() : words[0];
            for (char c : digits) {
                if (c < '0' || c > '9' || limit > (UINT64_MAX - 9) / 10) {
                    limit = 0;  // not a number we can hold: no limit known
                    break;
                }
                limit = limit * 10 + static_cast<uint64_t>(c - '0');
            }
            e.SizeLimit = limit;
        }
    }
    return e;
}

}  // namespace

bool TSmtpExtensions::OffersAuth(const std::string& mechanism) const {
    return std::find(AuthMechanisms.begin(), AuthMechanisms.end(), mechanism) != AuthMechanisms.end();
}

void TCustomSmtpClient::SetPassword(const std::string& v) {
    WipePassword();
    FPassword = v;
}

void TCustomSmtpClient::WipePassword() { Wipe(FPassword); }

// ------------------------------------------------------------------ EHLO

void TCustomSmtpClient::Ehlo() {
    CurrentStep = stepEhlo;
    CheckArguments(stepEhlo, false);
    IssueRow(engine::cmdEhlo, GreetingName());
}

void TCustomSmtpClient::TakeEhloReply() {
    FExtensions = {};
    if (RequestResult == 0) {
        FExtensions = ParseExtensions(Engine->ReplyLines);
        FinishRequest(0);
        return;
    }
    // A server that does not know EHLO (any 5xx) gets HELO, but only when
    // nothing was asked for that needs an extension.
    const bool needsExtension = FSecurity != smtpSecurityNone || !FUserName.empty();
    if (!needsExtension && StatusCode >= 500 && StatusCode <= 599) {
        ReadyForNextCommand();  // HELO is part of the same request
        CurrentStep = stepHelo;
        IssueRow(engine::cmdHelo, GreetingName());
        return;
    }
    if (FSecurity != smtpSecurityNone && !Socket->Secure())
        EndInsecureSession(static_cast<uint16_t>(RequestResult));
    else
        FinishRequest(static_cast<uint16_t>(RequestResult));
}

void TCustomSmtpClient::EndInsecureSession(uint16_t Error, const std::string& Detail) {
    if (Detail.empty())
        FinishRequest(Error);
    else
        EndWithTransportError(Error, Detail);
    Socket->Close();
}

// -------------------------------------------------------------- STARTTLS

void TCustomSmtpClient::StartTls() {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    if (Socket->Secure()) throw SmtpException("TLS is on already");
    CurrentStep = stepStartTls;
    if (!FExtensions.StartTls) {
        // Never a fall back to plain text: nothing more goes out.
        if (!InSequence) BeginRequest(smtpRqStartTls);
        EndInsecureSession(platform::socket_error::kTlsNotOffered,
                           "TLS not offered by the server: " + FHost + " did not list STARTTLS after EHLO");
        return;
    }
    IssueRow(engine::cmdStartTls);
}

void TCustomSmtpClient::TakeStartTlsReply() {
    if (RequestResult != 0) {
        EndInsecureSession(static_cast<uint16_t>(RequestResult));
        return;
    }
    if (ReceiveLength > 0) {
        // The server says nothing after its go-ahead until the handshake:
        // bytes already here were put in by someone else, and read after the
        // handshake they would pass for the server's encrypted replies.
        const int32_t held = ReceiveLength;
        Engine->Reader.Clear();
        EndInsecureSession(platform::socket_error::kTlsPlainDataWaiting,
                           std::to_string(held) + " unencrypted bytes from " + FHost +
                               " came after its STARTTLS reply; the connection is dropped unread");
        return;
    }
    // What the server offered in plain text may have been forged.
    FExtensions = {};
    Socket->OnTlsHandshakeDone = [this](TObject* sender, uint16_t error) { HandleTlsHandshakeDone(sender, error); };
    Engine->Wait = engine::TWait::TlsHandshake;
    ChangeState(smtpTlsHandshake);
    if (FState != smtpTlsHandshake) return;  // a state handler aborted
    // A server that goes silent in the handshake is a reply that never comes.
    StartTimeout(FTimeouts.Reply);
    Socket->StartTls({FHost, FCaFile});
}

void TCustomSmtpClient::HandleTlsHandshakeDone(TObject*, uint16_t Error) {
    try {
        if (FState != smtpTlsHandshake) return;
        StopTimeout();
        Engine->Wait = engine::TWait::Nothing;
        if (Error != 0) {
            // The transport drops the connection after this handler.
            EndWithTransportError(Error);
            return;
        }
        FExtensions = {};
        // EHLO again, over TLS, before anything else.
        if (InSequence) StepSet.Include(stepEhlo);
        FinishRequest(0);
    } catch (...) {
        FailOnException();
    }
}

// ------------------------------------------------------------------ AUTH

TSmtpAuthMechanism TCustomSmtpClient::ChooseMechanism() const {
    if (FAuthMechanism != smtpAuthAuto)
        return FExtensions.OffersAuth(MechanismName(FAuthMechanism)) ? FAuthMechanism : smtpAuthAuto;
    // CRAM-MD5 never sends the password itself; PLAIN takes one line fewer than LOGIN.
    for (TSmtpAuthMechanism m : {smtpAuthCramMd5, smtpAuthPlain, smtpAuthLogin})
        if (FExtensions.OffersAuth(MechanismName(m))) return m;
    return smtpAuthAuto;
}

void TCustomSmtpClient::Auth() {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    CheckArguments(stepAuth, false);
    CurrentStep = stepAuth;

    Engine->AuthInUse = ChooseMechanism();
    Engine->AuthRound = 0;
    if (Engine->AuthInUse == smtpAuthAuto) {
        // Nothing is sent: the server offers no mechanism this client may use.
        if (!InSequence) BeginRequest(smtpRqAuth);
        std::string offered;
        for (const std::string& m : FExtensions.AuthMechanisms) offered += (offered.empty() ? "" : " ") + m;
        const std::string wanted =
            FAuthMechanism == smtpAuthAuto ? std::string("AUTH PLAIN, LOGIN or CRAM-MD5")
                                           : std::string("AUTH ") + MechanismName(FAuthMechanism);
        FLastResponse = "504 " + wanted + " not offered by " + FHost + " (it offers " +
                        (offered.empty() ? std::string("no AUTH") : "AUTH " + offered) + ")";
        StatusCode = 504;
        RequestResult = 504;
        SetErrorMessage();
        FinishRequest(504);
        return;
    }

    const std::string name = MechanismName(Engine->AuthInUse);
    switch (Engine->AuthInUse) {
    case smtpAuthPlain: {
        // RFC 4616: authorization identity (empty), NUL, user, NUL, password.
        SecretText message(FUserName.size() + FPassword.size() + 2);
        message->push_back('\0');
        message->append(FUserName);
        message->push_back('\0');
        message->append(FPassword);
        SecretText line(name.size() + 1 + Base64Size(message->size()) + 1);
        line->append(name).push_back(' ');
        base64::Append(*line, *message);
        SendAuthLine(engine::cmdAuth, name + " " + kMasked, *line);
        return;
    }
    case smtpAuthXOAuth2: {
        SecretText message(FUserName.size() + FPassword.size() + 32);
        *message = "user=";
        message->append(FUserName);
        message->append("\x01" "auth=Bearer ");
        message->append(FPassword);
        message->append("\x01\x01");
        SecretText line(name.size() + 1 + Base64Size(message->size()) + 1);
        line->append(name).push_back(' ');
        base64::Append(*line, *message);
        SendAuthLine(engine::cmdAuth, name + " " + kMasked, *line);
        return;
    }
    case smtpAuthLogin:
    case smtpAuthCramMd5: IssueRow(engine::cmdAuth, name); return;
    case smtpAuthAuto: return;
    }
}

void TCustomSmtpClient::TakeAuthReply() {
    if (RequestResult != 0 || StatusCode != 334) {
        // 235: logged in; anything else ends the request with its code.
        FinishRequest(static_cast<uint16_t>(RequestResult));
        return;
    }
    ++Engine->AuthRound;
    std::string challenge;
    const bool readable = DecodeChallenge(FLastResponse, challenge);
    SecretText answer(Base64Size(FUserName.size() + FPassword.size() + 1 + 2 * EVP_MAX_MD_SIZE) + 1);
    bool cancel = !readable;
    if (readable) {
        if (Engine->AuthInUse == smtpAuthLogin && Engine->AuthRound <= 2) {
            // "Username:", then "Password:"; the prompts' words are not relied on.
            base64::Append(*answer, Engine->AuthRound == 1 ? FUserName : FPassword);
        } else if (Engine->AuthInUse == smtpAuthCramMd5 && Engine->AuthRound == 1) {
            unsigned char mac[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            HMAC(EVP_md5(), FPassword.data(), static_cast<int>(FPassword.size()),
                 reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac, &length);
            SecretText response(FUserName.size() + 1 + 2 * length);
            response->append(FUserName).push_back(' ');
            static constexpr char kHex[] = "0123456789abcdef";
            for (unsigned int i = 0; i < length; ++i) {
                response->push_back(kHex[mac[i] >> 4]);
                response->push_back(kHex[mac[i] & 15]);
            }
            OPENSSL_cleanse(mac, sizeof mac);
            base64::Append(*answer, *response);
        } else if (Engine->AuthInUse == smtpAuthXOAuth2 && Engine->AuthRound == 1) {
            // The challenge tells why the token was refused; an empty line
            // asks for the final reply, which ends the request.
            ReadyForNextCommand();
            IssueRow(engine::cmdAuthResponse, "");
            return;
        } else {
            cancel = true;
        }
    }
    ReadyForNextCommand();
    if (cancel) {
        // A challenge this mechanism has no answer for: "*" ends the exchange.
        IssueRow(engine::cmdAuthResponse, "*");
        return;
    }
    SendAuthLine(engine::cmdAuthResponse, kMasked, *answer);
}

void TCustomSmtpClient::SendAuthLine(TCommand Cmd, const std::string& Shown, const std::string& Secret) {
    const engine::TCommandRow& row = engine::CommandRow(Cmd);
    SecretText wire(std::string_view(row.Text).size() + Secret.size() + 3);
    *wire = row.Text;
    wire->append(Secret);
    CheckCommandText(*wire, "SMTP command");
    wire->append("\r\n");
    IssueRow(Cmd, Shown, std::nullopt, &*wire);
}

// ------------------------------------------------------------- MAIL FROM

std::string TCustomSmtpClient::MailParameters() {
    Utf8Mail = FExtensions.SmtpUtf8 && NeedsSmtpUtf8();
    EightBitBody = FExtensions.EightBitMime && MessageMayBeEightBit();
    std::string parameters;
    // The size is known only of the message that this request's DATA will
    // send, made now; MAIL FROM on its own declares none.
    if (FExtensions.Size && InSequence && StepSet.Has(stepData)) {
        if (const std::optional<uint64_t> size = PrepareMessage()) parameters += " SIZE=" + std::to_string(*size);
    }
    if (EightBitBody) parameters += " BODY=8BITMIME";
    if (Utf8Mail) parameters += " SMTPUTF8";
    return parameters;
}

}  // namespace smtp
