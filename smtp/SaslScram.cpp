// SPDX-License-Identifier: MIT
// SCRAM-SHA-1 and SCRAM-SHA-256 (RFC 5802, RFC 7677) through GNU SASL: the
// client-first message, the proof in the client-final message, and the
// check of the server's signature in its final message (section 3), which
// proves that the server knows the password. The library also runs SASLprep
// (RFC 4013) on the user name and the password, so that a password typed in
// another Unicode normalization form logs in. Without channel binding: the
// gs2 header says "n" (section 6), and no -PLUS variant is spoken.
//
// Over SMTP the server-final message comes as a 334 challenge, which is
// answered with an empty line before the 235 (RFC 4954 section 4).
#include <gsasl.h>
#include <openssl/crypto.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "smtp/SaslMechanism.h"

namespace smtp {

// In SaslMechanism.cpp.
std::string SaslPrintable(std::string_view text, std::string_view secret);

namespace {

// Output of the library, wiped before the library frees it.
class TLibraryBytes {
public:
    TLibraryBytes() = default;
    TLibraryBytes(const TLibraryBytes&) = delete;
    TLibraryBytes& operator=(const TLibraryBytes&) = delete;
    ~TLibraryBytes() {
        if (!data_) return;
        OPENSSL_cleanse(data_, size_);
        gsasl_free(data_);
    }
    char** Data() { return &data_; }
    size_t* Size() { return &size_; }
    // For output that is a C string, whose size the library does not tell.
    void MeasureString() { size_ = data_ ? std::strlen(data_) : 0; }
    std::string_view View() const { return {data_, data_ ? size_ : 0}; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// What SASLprep makes of text, or why it refuses it.
bool Prepares(std::string_view text, std::string& problem) {
    if (text.find('\0') != std::string_view::npos) {
        problem = "a NUL byte";
        return false;
    }
    TSecretBytes terminated(text);
    terminated.Append('\0');
    TLibraryBytes out;
    int error = 0;
    const int rc = gsasl_saslprep(terminated.View().data(), GSASL_ALLOW_UNASSIGNED, out.Data(), &error);
    out.MeasureString();
    if (rc != GSASL_OK) problem = gsasl_strerror(rc);
    return rc == GSASL_OK;
}

class TScram final : public TSaslMechanism {
public:
    TScram(std::string_view name, const TSaslCredentials& c)
        : name_(name), user_(c.UserName), authzid_(c.AuthorizationId) {
        password_.Append(c.Password);
    }
    ~TScram() override {
        if (session_) {
            // The library frees its copies without overwriting them: the
            // password and the keys derived from it are wiped here first.
            for (Gsasl_property secret : {GSASL_PASSWORD, GSASL_SCRAM_SALTED_PASSWORD, GSASL_SCRAM_SERVERKEY,
                                          GSASL_SCRAM_STOREDKEY})
                if (const char* kept = gsasl_property_fast(session_, secret))
                    OPENSSL_cleanse(const_cast<char*>(kept), std::strlen(kept));
            gsasl_finish(session_);
        }
        if (library_) gsasl_done(library_);
    }
    TScram(const TScram&) = delete;
    TScram& operator=(const TScram&) = delete;

    std::string_view Name() const override { return name_; }

    std::string CheckCredentials() const override {
        std::string problem;
        if (!Prepares(user_, problem)) return name_ + " cannot use this user name: " + problem;
        if (!Prepares(password_.View(), problem))
            return name_ + " cannot use this password (SASLprep, RFC 4013): " + problem;
        if (!authzid_.empty() && !Prepares(authzid_, problem))
            return name_ + " cannot use this authorization identity: " + problem;
        return {};
    }

    std::optional<TSecretBytes> InitialResponse() override {
        Start();
        TLibraryBytes out;
        const int rc = gsasl_step(session_, nullptr, 0, out.Data(), out.Size());
        if (rc != GSASL_NEEDS_MORE) throw std::runtime_error(name_ + ": " + gsasl_strerror(rc));
        return TSecretBytes(out.View());
    }

    TSaslResponse Answer(std::string_view challenge) override {
        ++round_;
        // Once the exchange has been given up, a server that goes on
        // challenging cannot take it up again.
        if (!session_ || round_ > 2 || verified_ || cancelled_) return Cancel("");
        TLibraryBytes out;
        const int rc = gsasl_step(session_, challenge.data(), challenge.size(), out.Data(), out.Size());
        if (round_ == 1) {
            // The server-first message: salt, iterations, the server's nonce.
            if (rc == GSASL_NEEDS_MORE) return {TSaslResponse::TKind::Answer, TSecretBytes(out.View())};
            return Cancel("the server's SCRAM challenge cannot be used (" + std::string(gsasl_strerror(rc)) + ")");
        }
        // The server-final message: its signature, or an error it names.
        if (rc == GSASL_OK) {
            verified_ = true;
            return {};  // an empty line; the 235 follows
        }
        if (challenge.substr(0, 2) == "e=")
            return Cancel("the server ended the SCRAM exchange: " + SaslPrintable(challenge.substr(2), password_.View()));
        return Cancel("the server's SCRAM signature is wrong: it did not prove that it knows the password");
    }

    bool AcceptsSuccess() override {
        if (verified_) return true;
        if (problem_.empty())
            problem_ =
                "the server said the login succeeded without proving that it knows the password "
                "(no SCRAM server signature)";
        return false;
    }

    std::string Problem() const override { return problem_; }

private:
    void Start() {
        if (session_) throw std::runtime_error(name_ + ": the exchange has begun already");
        int rc = gsasl_init(&library_);
        if (rc == GSASL_OK) rc = gsasl_client_start(library_, name_.c_str(), &session_);
        if (rc != GSASL_OK) throw std::runtime_error(name_ + ": " + gsasl_strerror(rc));
        TSecretBytes password(password_.View());
        password.Append('\0');
        gsasl_property_set(session_, GSASL_AUTHID, user_.c_str());
        gsasl_property_set(session_, GSASL_PASSWORD, password.View().data());
        if (!authzid_.empty()) gsasl_property_set(session_, GSASL_AUTHZID, authzid_.c_str());
    }

    TSaslResponse Cancel(std::string problem) {
        cancelled_ = true;
        if (problem_.empty()) problem_ = std::move(problem);
        return {TSaslResponse::TKind::Cancel, {}};
    }

    std::string name_;
    std::string user_;
    std::string authzid_;
    TSecretBytes password_;
    Gsasl* library_ = nullptr;
    Gsasl_session* session_ = nullptr;
    int round_ = 0;
    bool verified_ = false;
    bool cancelled_ = false;
    std::string problem_;
};

}  // namespace

std::unique_ptr<TSaslMechanism> MakeScramMechanism(std::string_view name, const TSaslCredentials& credentials) {
    return std::make_unique<TScram>(name, credentials);
}

}  // namespace smtp
