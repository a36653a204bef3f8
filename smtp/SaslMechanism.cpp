// SPDX-License-Identifier: MIT
// The SASL mechanisms that are one message each, and the choice among all:
// PLAIN (RFC 4616), LOGIN (draft-murchison-sasl-login), CRAM-MD5 (RFC 2195)
// and EXTERNAL (RFC 4422 appendix A); the bytes that hold a secret and are
// wiped when they go. SCRAM lives in SaslScram.cpp, the OAuth 2.0 bearer
// mechanisms in SaslOAuth.cpp.
#include "smtp/SaslMechanism.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/TlsSession.h"

namespace smtp {

// Made in SaslScram.cpp and SaslOAuth.cpp.
std::unique_ptr<TSaslMechanism> MakeScramMechanism(std::string_view name, const TSaslCredentials& credentials);
std::unique_ptr<TSaslMechanism> MakeXOAuth2Mechanism(const TSaslCredentials& credentials);
std::unique_ptr<TSaslMechanism> MakeOAuthBearerMechanism(const TSaslCredentials& credentials);

// The server's words, fit for one line of a log: printable ASCII, at most
// 200 characters, and the secret, should the server repeat it, masked.
// Used by SaslScram.cpp and SaslOAuth.cpp.
std::string SaslPrintable(std::string_view text, std::string_view secret) {
    std::string masked(text);
    for (size_t at = 0; !secret.empty() && (at = masked.find(secret, at)) != std::string::npos; at += 4)
        masked.replace(at, secret.size(), "****");
    std::string out;
    for (char c : std::string_view(masked).substr(0, 200)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    WipeString(masked);
    return out;
}

// ------------------------------------------------------------ TSecretBytes

TSecretBytes::TSecretBytes(TSecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)), room_(std::exchange(other.room_, 0)) {}

TSecretBytes& TSecretBytes::operator=(TSecretBytes&& other) noexcept {
    if (this != &other) {
        Wipe();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        room_ = std::exchange(other.room_, 0);
    }
    return *this;
}

void TSecretBytes::Append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (size_ + bytes.size() > room_) {
        // The old buffer is wiped before it is given back.
        const size_t room = std::max({size_ + bytes.size(), room_ * 2, size_t{64}});
        auto grown = std::make_unique<char[]>(room);
        if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
        if (data_) OPENSSL_cleanse(data_.get(), room_);
        data_ = std::move(grown);
        room_ = room;
    }
    std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void TSecretBytes::Wipe() {
    if (data_) OPENSSL_cleanse(data_.get(), room_);
    data_.reset();
    size_ = 0;
    room_ = 0;
}

void WipeString(std::string& text) { platform::WipeText(text); }

namespace {

bool HasByte(std::string_view text, char byte) { return text.find(byte) != std::string_view::npos; }

TSaslResponse Cancel() { return {TSaslResponse::TKind::Cancel, {}}; }

TSaslResponse AnswerWith(TSecretBytes bytes) { return {TSaslResponse::TKind::Answer, std::move(bytes)}; }

// RFC 4616: authorization identity, NUL, user, NUL, password.
class TPlain final : public TSaslMechanism {
public:
    explicit TPlain(const TSaslCredentials& c)
        : user_(c.UserName), password_(c.Password), authzid_(c.AuthorizationId) {}
    std::string_view Name() const override { return "PLAIN"; }
    std::string CheckCredentials() const override {
        // A NUL would move the fields apart where the server cuts them.
        if (HasByte(user_.View(), '\0') || HasByte(password_.View(), '\0') || HasByte(authzid_.View(), '\0'))
            return "PLAIN cannot carry a NUL byte in the user name or the password";
        return {};
    }
    std::optional<TSecretBytes> InitialResponse() override {
        TSecretBytes message;
        message.Append(authzid_.View());
        message.Append('\0');
        message.Append(user_.View());
        message.Append('\0');
        message.Append(password_.View());
        return message;
    }
    TSaslResponse Answer(std::string_view) override { return Cancel(); }

private:
    TSecretBytes user_, password_, authzid_;
};

// The user name, then the password, each after one challenge; the
// challenges' words ("Username:", "Password:") are not relied on.
class TLogin final : public TSaslMechanism {
public:
    explicit TLogin(const TSaslCredentials& c) : user_(c.UserName), password_(c.Password) {}
    std::string_view Name() const override { return "LOGIN"; }
    std::string CheckCredentials() const override { return {}; }
    std::optional<TSecretBytes> InitialResponse() override { return std::nullopt; }
    TSaslResponse Answer(std::string_view) override {
        switch (++round_) {
        case 1: return AnswerWith(TSecretBytes(user_.View()));
        case 2: return AnswerWith(TSecretBytes(password_.View()));
        default: return Cancel();
        }
    }

private:
    TSecretBytes user_, password_;
    int round_ = 0;
};

// RFC 2195: the user name, a space and the keyed MD5 of the challenge in
// lower-case hex.
class TCramMd5 final : public TSaslMechanism {
public:
    explicit TCramMd5(const TSaslCredentials& c) : user_(c.UserName), password_(c.Password) {}
    std::string_view Name() const override { return "CRAM-MD5"; }
    std::string CheckCredentials() const override { return {}; }
    std::optional<TSecretBytes> InitialResponse() override { return std::nullopt; }
    TSaslResponse Answer(std::string_view challenge) override {
        if (++round_ != 1) return Cancel();
        std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
        unsigned int length = 0;
        HMAC(EVP_md5(), password_.View().data(), static_cast<int>(password_.Size()),
             reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac.data(), &length);
        TSecretBytes response(user_.View());
        response.Append(' ');
        static constexpr char kHex[] = "0123456789abcdef";
        for (unsigned int i = 0; i < length; ++i) {
            response.Append(kHex[mac[i] >> 4]);
            response.Append(kHex[mac[i] & 15]);
        }
        OPENSSL_cleanse(mac.data(), mac.size());
        return AnswerWith(std::move(response));
    }

private:
    TSecretBytes user_, password_;
    int round_ = 0;
};

// RFC 4422 appendix A: the TLS client certificate has said who the user
// is; the response names whom to act as, empty for that same user.
class TExternal final : public TSaslMechanism {
public:
    explicit TExternal(const TSaslCredentials& c) : authzid_(c.AuthorizationId) {}
    std::string_view Name() const override { return "EXTERNAL"; }
    std::string CheckCredentials() const override {
        if (HasByte(authzid_, '\0')) return "EXTERNAL cannot carry a NUL byte in the authorization identity";
        return {};
    }
    std::optional<TSecretBytes> InitialResponse() override { return TSecretBytes(authzid_); }
    // A server that asks again with an empty challenge gets the same answer.
    TSaslResponse Answer(std::string_view challenge) override {
        if (++round_ > 1 || !challenge.empty()) return Cancel();
        return AnswerWith(TSecretBytes(authzid_));
    }

private:
    std::string authzid_;
    int round_ = 0;
};

constexpr std::string_view kPasswordPreference[] = {"SCRAM-SHA-256", "SCRAM-SHA-1", "CRAM-MD5", "PLAIN", "LOGIN"};

}  // namespace

std::unique_ptr<TSaslMechanism> MakeSaslMechanism(std::string_view name, const TSaslCredentials& credentials) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper == "PLAIN") return std::make_unique<TPlain>(credentials);
    if (upper == "LOGIN") return std::make_unique<TLogin>(credentials);
    if (upper == "CRAM-MD5") return std::make_unique<TCramMd5>(credentials);
    if (upper == "EXTERNAL") return std::make_unique<TExternal>(credentials);
    if (upper == "SCRAM-SHA-1" || upper == "SCRAM-SHA-256") return MakeScramMechanism(upper, credentials);
    if (upper == "XOAUTH2") return MakeXOAuth2Mechanism(credentials);
    if (upper == "OAUTHBEARER") return MakeOAuthBearerMechanism(credentials);
    return nullptr;
}

std::span<const std::string_view> SaslPasswordPreference() { return kPasswordPreference; }

std::string_view ChooseSaslMechanism(std::span<const std::string> offered) {
    for (std::string_view name : kPasswordPreference)
        if (std::find(offered.begin(), offered.end(), name) != offered.end()) return name;
    return {};
}

}  // namespace smtp
