// SPDX-License-Identifier: MIT
// Secure submission: EHLO and the extensions its reply lists (RFC 5321
// section 4.1.1.1; SIZE, RFC 1870; 8BITMIME, RFC 6152; PIPELINING, RFC 2920;
// SMTPUTF8, RFC 6531), STARTTLS (RFC 3207), AUTH (RFC 4954) driven by the
// SASL mechanisms of SaslMechanism.h (the initial response, each 334
// challenge and its answer, the mechanism's verdict on 235), and the care a
// secret needs here: it is shown masked, and every copy the client makes is
// wiped once it has gone out.
#include <algorithm>
#include <cctype>

#include "platform/SocketErrors.h"
#include "smtp/Base64.h"
#include "smtp/SaslMechanism.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

using engine::TCommand;
using engine::TEngineState;

namespace {

constexpr const char* kMasked = "****";

// The challenge of a 334 reply; false when it is not base64.
bool DecodeChallenge(const std::string& reply, std::string& challenge) {
    std::string_view text = reply.size() > 4 ? std::string_view(reply).substr(4) : std::string_view();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return base64::Decode(text, challenge);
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

const char* SmtpAuthMechanismName(TSmtpAuthMechanism mechanism) {
    switch (mechanism) {
    case smtpAuthPlain: return "PLAIN";
    case smtpAuthLogin: return "LOGIN";
    case smtpAuthCramMd5: return "CRAM-MD5";
    case smtpAuthXOAuth2: return "XOAUTH2";
    case smtpAuthScramSha1: return "SCRAM-SHA-1";
    case smtpAuthScramSha256: return "SCRAM-SHA-256";
    case smtpAuthOAuthBearer: return "OAUTHBEARER";
    case smtpAuthExternal: return "EXTERNAL";
    case smtpAuthAuto:
    case smtpAuthOAuth2: break;
    }
    return "";
}

bool TSmtpExtensions::OffersAuth(const std::string& mechanism) const {
    return std::find(AuthMechanisms.begin(), AuthMechanisms.end(), mechanism) != AuthMechanisms.end();
}

void TCustomSmtpClient::SetPassword(const std::string& v) {
    Engine->WipePassword();
    FPassword = v;
}

void TEngineState::WipePassword() { WipeString(Client.FPassword); }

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
    const bool needsExtension = Client.FSecurity != smtpSecurityNone || LoginAsked();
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
    Client.Socket->StartTls(TlsSettings());
}

platform::TlsSettings TEngineState::TlsSettings() const {
    platform::TlsSettings settings{Client.FHost, Client.FCaFile, Client.FClientCertFile, Client.FClientKeyFile, {}};
    // The passphrase of an encrypted key comes the way a password does.
    if (!Client.FClientCertFile.empty()) settings.keyPassphrase = Client.FPassword;
    return settings;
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

std::string_view TEngineState::ChooseMechanism() const {
    const auto& offered = Client.FExtensions.AuthMechanisms;
    auto offers = [&offered](std::string_view name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    switch (Client.FAuthMechanism) {
    case smtpAuthAuto: return ChooseSaslMechanism(offered);
    // The standard form first; XOAUTH2 where a server has only that.
    case smtpAuthOAuth2: return offers("OAUTHBEARER") ? "OAUTHBEARER" : offers("XOAUTH2") ? "XOAUTH2" : "";
    default: {
        const std::string_view asked = SmtpAuthMechanismName(Client.FAuthMechanism);
        return offers(asked) ? asked : std::string_view();
    }
    }
}

bool TEngineState::LoginAsked() const {
    return !Client.FUserName.empty() || Client.FAuthMechanism == smtpAuthExternal;
}

void TCustomSmtpClient::Auth() {
    EnsureReady();
    if (!Connected) throw SmtpException("SMTP component not connected");
    Engine->CheckArguments(stepAuth, false);
    CurrentStep = stepAuth;

    const std::string name(Engine->ChooseMechanism());
    if (name.empty()) {
        // Nothing is sent: the server offers no mechanism this client may use.
        if (!InSequence) Engine->BeginRequest(smtpRqAuth);
        std::string offered;
        for (const std::string& m : FExtensions.AuthMechanisms) offered += (offered.empty() ? "" : " ") + m;
        std::string wanted = std::string("AUTH ") + SmtpAuthMechanismName(FAuthMechanism);
        if (FAuthMechanism == smtpAuthAuto) wanted = "AUTH PLAIN, LOGIN or CRAM-MD5";
        if (FAuthMechanism == smtpAuthOAuth2) wanted = "AUTH OAUTHBEARER or XOAUTH2";
        FLastResponse = "504 " + wanted + " not offered by " + FHost + " (it offers " +
                        (offered.empty() ? std::string("no AUTH") : "AUTH " + offered) + ")";
        StatusCode = 504;
        RequestResult = 504;
        SetErrorMessage();
        FinishRequest(504);
        return;
    }
    Engine->StartLogin(name);
}

void TEngineState::StartLogin(const std::string& name) {
    // The owner's last chance to renew a token that has expired.
    const bool running = !Client.RequestDoneSent;
    const uint32_t serial = RequestSerial;
    Client.DoAuthSecret(name, Client.FPassword);
    // The handler may have ended the request (an Abort, say): nothing goes out.
    if (running && (Client.RequestDoneSent || RequestSerial != serial)) return;
    CheckCommandText(Client.FPassword, "Password");
    const bool external = name == "EXTERNAL";
    TSaslCredentials credentials{
        .UserName = external ? std::string_view() : std::string_view(Client.FUserName),
        .Password = Client.FPassword,
        .AuthorizationId = external ? std::string_view(Client.FUserName) : std::string_view(),
        .Host = Client.FHost,
        .Port = Client.FPort,
    };
    Login = MakeSaslMechanism(name, credentials);
    if (const std::string problem = Login->CheckCredentials(); !problem.empty()) {
        Login.reset();
        throw SmtpException(problem);
    }
    const std::optional<TSecretBytes> first = Login->InitialResponse();
    if (!first) {
        IssueRow(cmdAuth, name);
        return;
    }
    SendAuthLine(cmdAuth, name + " " + kMasked, name + " ", first->View());
}

void TEngineState::TakeAuthReply() {
    if (Client.RequestResult != 0 || Client.StatusCode != 334) {
        // 235: logged in, once the mechanism agrees; anything else ends the
        // request with its code and what the mechanism learnt of why.
        if (Login && Client.RequestResult == 0 && !Login->AcceptsSuccess()) {
            Client.FLastResponse =
                "535 " + Login->Problem() + " (" + Client.FHost + " said: " + Client.FLastResponse + ")";
            Client.StatusCode = 535;
            Client.RequestResult = 535;
            Client.SetErrorMessage();
        } else if (Login && Client.RequestResult != 0) {
            // LastResponse stays the server's line; the failure's text says more.
            const std::string problem = Login->Problem();
            if (!problem.empty() && Client.FErrorMessage == Client.FLastResponse)
                Client.FErrorMessage += " (" + problem + ")";
        }
        Login.reset();
        Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult));
        return;
    }
    std::string challenge;
    const bool readable = DecodeChallenge(Client.FLastResponse, challenge);
    TSaslResponse response;
    if (readable && Login)
        response = Login->Answer(challenge);
    else
        response.Kind = TSaslResponse::TKind::Cancel;
    Client.ReadyForNextCommand();
    if (response.Kind == TSaslResponse::TKind::Cancel) {
        // A challenge the mechanism has no answer for: "*" ends the exchange.
        IssueRow(cmdAuthResponse, "*");
        return;
    }
    // An empty answer hides nothing: it is shown as it goes.
    if (response.Bytes.Empty()) {
        IssueRow(cmdAuthResponse, "");
        return;
    }
    SendAuthLine(cmdAuthResponse, kMasked, "", response.Bytes.View());
}

void TEngineState::SendAuthLine(TCommand command, const std::string& shown, std::string_view head,
                                std::string_view secret) {
    const TCommandRow& row = CommandRow(command);
    std::string wire;
    // Room for all of it up front, so that no growing leaves a copy behind.
    wire.reserve(std::string_view(row.Text).size() + head.size() + base64::EncodedSize(secret.size()) + 3);
    try {
        wire.append(row.Text).append(head);
        // RFC 4954 section 4: an empty response is sent as "=".
        if (secret.empty())
            wire.push_back('=');
        else
            base64::Append(wire, secret);
        wire.append("\r\n");
        IssueRow(command, shown, std::nullopt, &wire);
    } catch (...) {
        WipeString(wire);
        throw;
    }
    WipeString(wire);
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
