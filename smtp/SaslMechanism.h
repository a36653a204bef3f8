// SPDX-License-Identifier: MIT
// The SASL mechanisms of AUTH (RFC 4954) as objects that do no I/O: each
// gives the client's initial response and its answer to every challenge as
// raw bytes, and judges the end of the exchange; the request engine sends
// them base64-encoded as the AUTH line and its answers, and takes the 334
// challenges. PLAIN (RFC 4616), LOGIN, CRAM-MD5 (RFC 2195), SCRAM-SHA-1 and
// SCRAM-SHA-256 (RFC 5802, RFC 7677, with SASLprep of RFC 4013; through GNU
// SASL), XOAUTH2, OAUTHBEARER (RFC 7628) and EXTERNAL (RFC 4422 appendix A).
//
// One exchange, as the engine runs it:
//
//   auto mechanism = smtp::MakeSaslMechanism("SCRAM-SHA-256", credentials);
//   if (auto why = mechanism->CheckCredentials(); !why.empty()) raise, nothing sent
//   first = mechanism->InitialResponse();
//   send "AUTH SCRAM-SHA-256" + (first ? " " + (first->Empty() ? "=" : base64(*first)) : "")
//   while the reply is 334:
//       response = mechanism->Answer(base64-decoded text of the 334)
//       send base64(response.Bytes) (an empty line for none), or "*" for TSaslResponse::Cancel
//   235: the login stands only if mechanism->AcceptsSuccess(), else it failed with Problem()
//   other: the login failed; Problem() adds what the mechanism learnt (an OAuth error)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace smtp {

// Bytes that may hold a secret: overwritten before their memory is given
// back, also when they grow, so that no copy is left behind unwiped.
class TSecretBytes {
public:
    TSecretBytes() = default;
    explicit TSecretBytes(std::string_view bytes) { Append(bytes); }
    ~TSecretBytes() { Wipe(); }
    TSecretBytes(TSecretBytes&& other) noexcept;
    TSecretBytes& operator=(TSecretBytes&& other) noexcept;
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;

    std::string_view View() const { return {data_.get(), size_}; }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    void Append(std::string_view bytes);
    void Append(char byte) { Append(std::string_view(&byte, 1)); }
    // Overwrites and forgets everything.
    void Wipe();

private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t room_ = 0;
};

// Overwrites every byte a string's buffer holds, then empties it.
void WipeString(std::string& text);

// What the client knows of the login. A mechanism copies what it needs when
// it is made; the views need to live only for that call.
struct TSaslCredentials {
    std::string_view UserName = {};         // the authentication identity; for OAuth the token's account
    std::string_view Password = {};         // the password, or the OAuth 2.0 access token
    std::string_view AuthorizationId = {};  // act as this user; empty: as UserName (EXTERNAL: as the certificate's)
    std::string_view Host = {};             // the server as connected to, for OAUTHBEARER's host field
    std::string_view Port = {};             // and its port field (sent when it is a number)
};

// The client's move after a challenge.
struct TSaslResponse {
    enum class TKind : uint8_t {
        Answer,  // send Bytes, base64-encoded; no bytes: an empty line
        Cancel,  // send "*": the exchange cannot go on (RFC 4954 section 4)
    };
    TKind Kind = TKind::Answer;
    TSecretBytes Bytes;
};

class TSaslMechanism {
public:
    virtual ~TSaslMechanism() = default;

    // As AUTH and EHLO name it: "SCRAM-SHA-256".
    virtual std::string_view Name() const = 0;
    // Why the credentials cannot go out with this mechanism (a byte its
    // message cannot carry, a password SASLprep refuses); empty when they
    // can. Asked before anything is sent.
    virtual std::string CheckCredentials() const = 0;
    // The response that goes on the AUTH line itself: nullopt for none
    // (LOGIN and CRAM-MD5 wait for the first challenge); empty bytes are
    // sent as "=".
    virtual std::optional<TSecretBytes> InitialResponse() = 0;
    // The answer to a 334 reply's challenge, decoded from base64.
    virtual TSaslResponse Answer(std::string_view challenge) = 0;
    // Asked when the server said 235: whether the login stands, and when
    // not, Problem() says why. SCRAM's stands only once the server has
    // proved that it knows the password; a 235 without that proof is a
    // failed login.
    virtual bool AcceptsSuccess() { return true; }
    // In words, what went wrong that the reply code does not say: the
    // error an OAuth server sent about the token (status, scope), a wrong
    // or missing SCRAM server signature. Empty when nothing did.
    virtual std::string Problem() const { return {}; }
};

// The mechanism of that name (as EHLO lists it, any letter case), or
// nullptr for one this client does not speak.
std::unique_ptr<TSaslMechanism> MakeSaslMechanism(std::string_view name, const TSaslCredentials& credentials);

// The mechanisms a login with a password chooses among by itself, the
// strongest first: SCRAM-SHA-256, SCRAM-SHA-1 (the password never goes
// out), CRAM-MD5, then PLAIN, LOGIN.
std::span<const std::string_view> SaslPasswordPreference();

// The first mechanism of SaslPasswordPreference that offered (the upper-case
// names of EHLO's AUTH line) holds, or an empty view.
std::string_view ChooseSaslMechanism(std::span<const std::string> offered);

}  // namespace smtp
