// SPDX-License-Identifier: MIT
// The OAuth 2.0 bearer-token mechanisms: OAUTHBEARER (RFC 7628 section 3.1:
// a gs2 header naming the user, then host, port and "auth=Bearer <token>"
// apart by 0x01) and XOAUTH2 (the older form Google and Microsoft still
// take: "user=", "auth=Bearer", 0x01 apart). A refused token comes back as
// a 334 challenge holding a JSON error (RFC 7628 section 3.2.2), which the
// client must answer before the final reply: with the single byte 0x01 for
// OAUTHBEARER, with an empty line for XOAUTH2. The error's status and scope
// are kept, in words, for the request's failure.
#include <nlohmann/json.hpp>

#include <string>

#include "smtp/SaslMechanism.h"

namespace smtp {

// In SaslMechanism.cpp.
std::string SaslPrintable(std::string_view text, std::string_view secret);

namespace {

// RFC 6750 section 2.1: b64token = 1*( ALPHA / DIGIT / "-" / "." / "_" / "~" / "+" / "/" ) *"="
bool IsBearerToken(std::string_view token) {
    size_t i = 0;
    auto tokenChar = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || c == '+' || c == '/';
    };
    while (i < token.size() && tokenChar(static_cast<unsigned char>(token[i]))) ++i;
    if (i == 0) return false;
    while (i < token.size() && token[i] == '=') ++i;
    return i == token.size();
}

class TBearer : public TSaslMechanism {
public:
    explicit TBearer(const TSaslCredentials& c) : user_(c.UserName), token_(c.Password) {}

    std::string CheckCredentials() const override {
        if (token_.Empty()) return std::string(Name()) + " needs an access token in the password's place";
        if (user_.find('\x01') != std::string::npos)
            return std::string(Name()) + " cannot carry the byte 0x01 in the user name";
        if (!IsBearerToken(token_.View()))
            return std::string(Name()) + ": the access token holds characters a bearer token cannot (RFC 6750)";
        return {};
    }

    TSaslResponse Answer(std::string_view challenge) override {
        if (++round_ > 1) return {TSaslResponse::TKind::Cancel, {}};
        problem_ = RefusalText(challenge);
        return {TSaslResponse::TKind::Answer, TSecretBytes(ErrorAcknowledgement())};
    }

    std::string Problem() const override { return problem_; }

    // "the server refused the token: invalid_token (scope: https://mail.google.com/)"
    std::string RefusalText(std::string_view challenge) const {
        std::string text = "the server refused the token";
        const nlohmann::json error = nlohmann::json::parse(challenge, nullptr, false);
        if (!error.is_object()) {
            if (!challenge.empty()) text += ": " + SaslPrintable(challenge, token_.View());
            return text;
        }
        auto field = [this, &error](const char* name) -> std::string {
            const auto it = error.find(name);
            if (it == error.end()) return {};
            return SaslPrintable(it->is_string() ? it->get<std::string>() : it->dump(), token_.View());
        };
        const std::string status = field("status");
        const std::string scope = field("scope");
        if (!status.empty()) text += ": " + status;
        if (!scope.empty()) text += " (scope: " + scope + ")";
        return text;
    }

protected:
    // The answer that ends an exchange after the server's error.
    virtual std::string_view ErrorAcknowledgement() const = 0;

    std::string user_;
    TSecretBytes token_;

private:
    int round_ = 0;
    std::string problem_;
};

class TXOAuth2 final : public TBearer {
public:
    using TBearer::TBearer;
    std::string_view Name() const override { return "XOAUTH2"; }
    std::optional<TSecretBytes> InitialResponse() override {
        TSecretBytes message("user=");
        message.Append(user_);
        message.Append(
            "\x01"
            "auth=Bearer ");
        message.Append(token_.View());
        message.Append("\x01\x01");
        return message;
    }

protected:
    std::string_view ErrorAcknowledgement() const override { return {}; }
};

class TOAuthBearer final : public TBearer {
public:
    explicit TOAuthBearer(const TSaslCredentials& c) : TBearer(c), host_(c.Host) {
        const bool numeric =
            !c.Port.empty() && c.Port.size() <= 5 && c.Port.find_first_not_of("0123456789") == std::string_view::npos;
        if (numeric) port_ = c.Port;
    }
    std::string_view Name() const override { return "OAUTHBEARER"; }
    std::optional<TSecretBytes> InitialResponse() override {
        // RFC 5801 section 4: "," and "=" in the saslname are escaped.
        TSecretBytes message("n,a=");
        for (char c : user_) {
            if (c == ',')
                message.Append("=2C");
            else if (c == '=')
                message.Append("=3D");
            else
                message.Append(c);
        }
        message.Append(",\x01");
        if (!host_.empty()) {
            message.Append("host=");
            message.Append(host_);
            message.Append('\x01');
        }
        if (!port_.empty()) {
            message.Append("port=");
            message.Append(port_);
            message.Append('\x01');
        }
        message.Append("auth=Bearer ");
        message.Append(token_.View());
        message.Append("\x01\x01");
        return message;
    }
    std::string CheckCredentials() const override {
        if (host_.find('\x01') != std::string::npos) return "OAUTHBEARER cannot carry the byte 0x01 in the host name";
        return TBearer::CheckCredentials();
    }

protected:
    std::string_view ErrorAcknowledgement() const override { return "\x01"; }

private:
    std::string host_;
    std::string port_;
};

}  // namespace

std::unique_ptr<TSaslMechanism> MakeXOAuth2Mechanism(const TSaslCredentials& credentials) {
    return std::make_unique<TXOAuth2>(credentials);
}

std::unique_ptr<TSaslMechanism> MakeOAuthBearerMechanism(const TSaslCredentials& credentials) {
    return std::make_unique<TOAuthBearer>(credentials);
}

}  // namespace smtp
