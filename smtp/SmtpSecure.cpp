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
using engine::TEngineState;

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
        } else if (keyword == "DSN") {
            e.Dsn = true;
        } else if (keyword == "ENHANCEDSTATUSCODES") {
            e.EnhancedStatusCodes = true;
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
    Engine->WipePassword();
    FPassword = v;
}

void TEngineState::WipePassword() { Wipe(Client.FPassword); }

// ------------------------------------------------------------------ EHLO

void TCustomSmtpClient::Ehlo() {
    CurrentStep = stepEhlo;
    Engine->CheckArguments(stepEhlo, false);
    Engine->IssueRow(engine::cmdEhlo, Engine->GreetingName());
}

void TEngineState::TakeEhloReply() {
    Client.FExtensions = {};
    if (Client.RequestResult == 0) {
        Client.FExtensions = ParseExtensions(ReplyLines);
        Client.FinishRequest(0);
        return;
    }
    // A server that does not know EHLO (any 5xx; only 500 and 502 under
    // the strict greeting, where another refusal is one of the client or
    // its name) gets HELO, but only when nothing was asked for that needs
    // an extension.
    const bool needsExtension = Client.FSecurity != smtpSecurityNone || !Client.FUserName.empty();
    const bool unknown = Client.FGreeting == smtpGreetingEhloStrict
                             ? Client.StatusCode == 500 || Client.StatusCode == 502
                             : Client.StatusCode >= 500 && Client.StatusCode <= 599;
    if (!needsExtension && unknown) {
        Client.ReadyForNextCommand();  // HELO is part of the same request
        Client.CurrentStep = stepHelo;
        IssueRow(cmdHelo, GreetingName());
        return;
    }
    if (Client.FSecurity != smtpSecurityNone && !Client.Socket->Secure())
        EndInsecureSession(static_cast<uint16_t>(Client.RequestResult));
    else
        Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult));
}

void TEngineState::EndInsecureSession(uint16_t error, const std::string& detail) {
    if (detail.empty())
        Client.FinishRequest(error);
    else
        EndWithTransportError(error, detail);
    Client.Socket->Close();
}

// -------------------------------------------------------------- STARTTLS

void TCustomSmtpClient::StartTls() {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    if (Socket->Secure()) throw SmtpException("TLS is on already");
    CurrentStep = stepStartTls;
    if (!FExtensions.StartTls) {
        // Never a fall back to plain text: nothing more goes out.
        if (!InSequence) Engine->BeginRequest(smtpRqStartTls);
        Engine->EndInsecureSession(platform::socket_error::kTlsNotOffered,
                                   "TLS not offered by the server: " + FHost + " did not list STARTTLS after EHLO");
        return;
    }
    Engine->IssueRow(engine::cmdStartTls);
}

void TEngineState::TakeStartTlsReply() {
    if (Client.RequestResult != 0) {
        EndInsecureSession(static_cast<uint16_t>(Client.RequestResult));
        return;
    }
    if (Client.ReceiveLength > 0) {
        // The server says nothing after its go-ahead until the handshake:
        // bytes already here were put in by someone else, and read after the
        // handshake they would pass for the server's encrypted replies.
        const int32_t held = Client.ReceiveLength;
        Reader.Clear();
        EndInsecureSession(platform::socket_error::kTlsPlainDataWaiting,
                           std::to_string(held) + " unencrypted bytes from " + Client.FHost +
                               " came after its STARTTLS reply; the connection is dropped unread");
        return;
    }
    // What the server offered in plain text may have been forged.
    Client.FExtensions = {};
    Client.Socket->OnTlsHandshakeDone = [this](TObject* sender, uint16_t error) {
        HandleTlsHandshakeDone(sender, error);
    };
    Wait = TWait::TlsHandshake;
    Client.ChangeState(smtpTlsHandshake);
    if (Client.FState != smtpTlsHandshake) return;  // a state handler aborted
    // A server that goes silent in the handshake is a reply that never comes.
    StartTimeout(Client.FTimeouts.Reply);
    Client.Socket->StartTls({Client.FHost, Client.FCaFile});
}

void TEngineState::HandleTlsHandshakeDone(TObject*, uint16_t error) {
    try {
        if (Client.FState != smtpTlsHandshake) return;
        StopTimeout();
        Wait = TWait::Nothing;
        if (error != 0) {
            // The transport drops the connection after this handler.
            EndWithTransportError(error);
            return;
        }
        Client.FExtensions = {};
        // EHLO again, over TLS, before anything else.
        if (Client.InSequence) Client.StepSet.Include(stepEhlo);
        Client.FinishRequest(0);
    } catch (...) {
        FailOnException();
    }
}

// ------------------------------------------------------------------ AUTH

TSmtpAuthMechanism TEngineState::ChooseMechanism() const {
    if (Client.FAuthMechanism != smtpAuthAuto)
        return Client.FExtensions.OffersAuth(MechanismName(Client.FAuthMechanism)) ? Client.FAuthMechanism
                                                                                   : smtpAuthAuto;
    // CRAM-MD5 never sends the password itself; PLAIN takes one line fewer than LOGIN.
    for (TSmtpAuthMechanism m : {smtpAuthCramMd5, smtpAuthPlain, smtpAuthLogin})
        if (Client.FExtensions.OffersAuth(MechanismName(m))) return m;
    return smtpAuthAuto;
}

void TCustomSmtpClient::Auth() {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    Engine->CheckArguments(stepAuth, false);
    CurrentStep = stepAuth;

    Engine->AuthInUse = Engine->ChooseMechanism();
    Engine->AuthRound = 0;
    if (Engine->AuthInUse == smtpAuthAuto) {
        // Nothing is sent: the server offers no mechanism this client may use.
        if (!InSequence) Engine->BeginRequest(smtpRqAuth);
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
        Engine->SendAuthLine(engine::cmdAuth, name + " " + kMasked, *line);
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
        Engine->SendAuthLine(engine::cmdAuth, name + " " + kMasked, *line);
        return;
    }
    case smtpAuthLogin:
    case smtpAuthCramMd5: Engine->IssueRow(engine::cmdAuth, name); return;
    case smtpAuthAuto: return;
    }
}

void TEngineState::TakeAuthReply() {
    if (Client.RequestResult != 0 || Client.StatusCode != 334) {
        // 235: logged in; anything else ends the request with its code.
        Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult));
        return;
    }
    ++AuthRound;
    std::string challenge;
    const bool readable = DecodeChallenge(Client.FLastResponse, challenge);
    SecretText answer(Base64Size(Client.FUserName.size() + Client.FPassword.size() + 1 + 2 * EVP_MAX_MD_SIZE) + 1);
    bool cancel = !readable;
    if (readable) {
        if (AuthInUse == smtpAuthLogin && AuthRound <= 2) {
            // "Username:", then "Password:"; the prompts' words are not relied on.
            base64::Append(*answer, AuthRound == 1 ? Client.FUserName : Client.FPassword);
        } else if (AuthInUse == smtpAuthCramMd5 && AuthRound == 1) {
            unsigned char mac[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            HMAC(EVP_md5(), Client.FPassword.data(), static_cast<int>(Client.FPassword.size()),
                 reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac, &length);
            SecretText response(Client.FUserName.size() + 1 + 2 * length);
            response->append(Client.FUserName).push_back(' ');
            static constexpr char kHex[] = "0123456789abcdef";
            for (unsigned int i = 0; i < length; ++i) {
                response->push_back(kHex[mac[i] >> 4]);
                response->push_back(kHex[mac[i] & 15]);
            }
            OPENSSL_cleanse(mac, sizeof mac);
            base64::Append(*answer, *response);
        } else if (AuthInUse == smtpAuthXOAuth2 && AuthRound == 1) {
            // The challenge tells why the token was refused; an empty line
            // asks for the final reply, which ends the request.
            Client.ReadyForNextCommand();
            IssueRow(cmdAuthResponse, "");
            return;
        } else {
            cancel = true;
        }
    }
    Client.ReadyForNextCommand();
    if (cancel) {
        // A challenge this mechanism has no answer for: "*" ends the exchange.
        IssueRow(cmdAuthResponse, "*");
        return;
    }
    SendAuthLine(cmdAuthResponse, kMasked, *answer);
}

void TEngineState::SendAuthLine(TCommand command, const std::string& shown, const std::string& secret) {
    const TCommandRow& row = CommandRow(command);
    SecretText wire(std::string_view(row.Text).size() + secret.size() + 3);
    *wire = row.Text;
    wire->append(secret);
    CheckCommandText(*wire, "SMTP command");
    wire->append("\r\n");
    IssueRow(command, shown, std::nullopt, &*wire);
}

// ------------------------------------------------------------- MAIL FROM

std::string TEngineState::MailParameters() {
    Client.Utf8Mail = Client.FExtensions.SmtpUtf8 && NeedsSmtpUtf8();
    Client.EightBitBody = Client.FExtensions.EightBitMime && Client.MessageMayBeEightBit();
    std::string parameters;
    // The size is known only of the message that this request's DATA will
    // send, made now; MAIL FROM on its own declares none.
    if (Client.FExtensions.Size && Client.InSequence && Client.StepSet.Has(stepData)) {
        if (const std::optional<uint64_t> size = Client.PrepareMessage())
            parameters += " SIZE=" + std::to_string(*size);
    }
    if (Client.EightBitBody) parameters += " BODY=8BITMIME";
    if (Client.Utf8Mail) parameters += " SMTPUTF8";
    return parameters + DsnMailParameters();
}

}  // namespace smtp
