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
#include "smtp/SmtpProt.h"

namespace smtp {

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
    explicit SecretText(size_t room) { text_.reserve(room); }
    ~SecretText() { Wipe(text_); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    std::string& operator*() { return text_; }
    std::string* operator->() { return &text_; }

private:
    std::string text_;
};

size_t Base64Size(size_t bytes) { return 4 * ((bytes + 2) / 3); }

void AppendBase64(std::string& out, const std::string& bytes) {
    const size_t at = out.size();
    out.resize(at + Base64Size(bytes.size()) + 1);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(at + static_cast<size_t>(n));
}

// The challenge of a 334 reply; false when it is not base64.
bool DecodeChallenge(const std::string& reply, std::string& challenge) {
    std::string text = reply.size() > 4 ? reply.substr(4) : std::string();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (text.size() % 4 != 0) return false;
    challenge.assign(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(challenge.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    size_t length = static_cast<size_t>(n);
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
    challenge.resize(length);
    return true;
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
    CheckArguments(stepEhlo);
    IssueCommand(cmdEhlo, GreetingName());
}

void TCustomSmtpClient::HandleEhloReply() {
    FExtensions = {};
    if (RequestResult == 0) {
        FExtensions = ParseExtensions(replyLines_);
        FinishRequest(0);
        return;
    }
    // A server that does not know EHLO (any 5xx) gets HELO, but only when
    // nothing was asked for that needs an extension.
    const bool needsExtension = FSecurity != smtpSecurityNone || !FUserName.empty();
    if (!needsExtension && StatusCode >= 500 && StatusCode <= 599) {
        ReadyForNextCommand();  // HELO is part of the same request
        CurrentStep = stepHelo;
        IssueCommand(smtpRqEhlo, CommandTable(cmdHelo).Text + GreetingName(), {250}, nullptr);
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
    IssueCommand(cmdStartTls);
}

void TCustomSmtpClient::HandleStartTlsReply() {
    if (RequestResult != 0) {
        EndInsecureSession(static_cast<uint16_t>(RequestResult));
        return;
    }
    if (ReceiveLength > 0) {
        // The server says nothing after its go-ahead until the handshake:
        // bytes already here were put in by someone else, and read after the
        // handshake they would pass for the server's encrypted replies.
        const int32_t held = ReceiveLength;
        Reader.Clear();
        EndInsecureSession(platform::socket_error::kTlsPlainDataWaiting,
                           std::to_string(held) + " unencrypted bytes from " + FHost +
                               " came after its STARTTLS reply; the connection is dropped unread");
        return;
    }
    // What the server offered in plain text may have been forged.
    FExtensions = {};
    Socket->OnTlsHandshakeDone = [this](TObject* sender, uint16_t error) { HandleTlsHandshakeDone(sender, error); };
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
    CheckArguments(stepAuth);
    CurrentStep = stepAuth;

    authInUse_ = ChooseMechanism();
    authRound_ = 0;
    if (authInUse_ == smtpAuthAuto) {
        // Nothing is sent: the server offers no mechanism this client may use.
        if (!InSequence) BeginRequest(smtpRqAuth);
        std::string offered;
        for (const std::string& m : FExtensions.AuthMechanisms) offered += (offered.empty() ? "" : " ") + m;
        const std::string wanted =
            FAuthMechanism == smtpAuthAuto ? std::string("AUTH PLAIN, LOGIN or CRAM-MD5") : std::string("AUTH ") + MechanismName(FAuthMechanism);
        FLastResponse = "504 " + wanted + " not offered by " + FHost + " (it offers " +
                        (offered.empty() ? std::string("no AUTH") : "AUTH " + offered) + ")";
        StatusCode = 504;
        RequestResult = 504;
        SetErrorMessage();
        FinishRequest(504);
        return;
    }

    const std::string name = MechanismName(authInUse_);
    switch (authInUse_) {
    case smtpAuthPlain: {
        // RFC 4616: authorization identity (empty), NUL, user, NUL, password.
        SecretText message(FUserName.size() + FPassword.size() + 2);
        message->push_back('\0');
        message->append(FUserName);
        message->push_back('\0');
        message->append(FPassword);
        SecretText line(name.size() + 1 + Base64Size(message->size()) + 1);
        line->append(name).push_back(' ');
        AppendBase64(*line, *message);
        SendAuthLine(cmdAuth, name + " " + kMasked, *line);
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
        AppendBase64(*line, *message);
        SendAuthLine(cmdAuth, name + " " + kMasked, *line);
        return;
    }
    case smtpAuthLogin:
    case smtpAuthCramMd5: IssueCommand(cmdAuth, name); return;
    case smtpAuthAuto: return;
    }
}

void TCustomSmtpClient::HandleAuthReply() {
    if (RequestResult != 0 || StatusCode != 334) {
        // 235: logged in; anything else ends the request with its code.
        FinishRequest(static_cast<uint16_t>(RequestResult));
        return;
    }
    ++authRound_;
    std::string challenge;
    const bool readable = DecodeChallenge(FLastResponse, challenge);
    SecretText answer(Base64Size(FUserName.size() + FPassword.size() + 1 + 2 * EVP_MAX_MD_SIZE) + 1);
    bool cancel = !readable;
    if (readable) {
        if (authInUse_ == smtpAuthLogin && authRound_ <= 2) {
            // "Username:", then "Password:"; the prompts' words are not relied on.
            AppendBase64(*answer, authRound_ == 1 ? FUserName : FPassword);
        } else if (authInUse_ == smtpAuthCramMd5 && authRound_ == 1) {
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
            AppendBase64(*answer, *response);
        } else if (authInUse_ == smtpAuthXOAuth2 && authRound_ == 1) {
            // The challenge tells why the token was refused; an empty line
            // asks for the final reply, which ends the request.
            ReadyForNextCommand();
            IssueCommand(cmdAuthResponse, "");
            return;
        } else {
            cancel = true;
        }
    }
    ReadyForNextCommand();
    if (cancel) {
        // A challenge this mechanism has no answer for: "*" ends the exchange.
        IssueCommand(cmdAuthResponse, "*");
        return;
    }
    SendAuthLine(cmdAuthResponse, kMasked, *answer);
}

void TCustomSmtpClient::SendAuthLine(TCommand Cmd, const std::string& Shown, const std::string& Secret) {
    const TCommandRow& row = CommandTable(Cmd);
    SecretText wire(std::string_view(row.Text).size() + Secret.size() + 1);
    *wire = row.Text;
    wire->append(Secret);
    StartCommand(row.Request, row.Text + Shown, row.AcceptedCodes(), row.Next, ReplyTimeout(Cmd), &*wire);
}

void TCustomSmtpClient::SendSecretCommand(const std::string& Shown, const std::string& Secret) {
    CheckCommandText(Secret, "SMTP command");
    DoCommand(Shown);
    Display("> " + Shown);
    if (Socket->State() != platform::wsConnected) return;
    SecretText line(Secret.size() + 2);
    *line = Secret;
    line->append("\r\n");
    Socket->SendSecretText(*line);
}

// ------------------------------------------------------------- MAIL FROM

std::string TCustomSmtpClient::MailParameters() const {
    if (!FExtensions.Size && !FExtensions.EightBitMime) return {};
    const TMessageForecast forecast = ForecastMessage();
    std::string parameters;
    if (FExtensions.Size && forecast.KnownSize > 0) parameters += " SIZE=" + std::to_string(forecast.KnownSize);
    if (FExtensions.EightBitMime && forecast.EightBit) parameters += " BODY=8BITMIME";
    return parameters;
}

}  // namespace smtp
