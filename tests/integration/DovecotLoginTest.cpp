// SPDX-License-Identifier: MIT
// TSmtpCli through the private Dovecot (ctest fixtures "postfix" and
// "dovecot"), the logins Postfix lacks: every mechanism over STARTTLS and
// over implicit TLS, with the delivered message read back from the Maildir
// behind it; a non-ASCII password through SCRAM and PLAIN; a client
// certificate with and without a key passphrase; and the refusals (a wrong
// password, an expired or unknown token, a certificate of another CA, a key
// that will not open) that deliver nothing and say why. msmtp does the same
// on the same server in dovecot_msmtp_test.sh.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PollLoop.h"
#include "platform/SocketErrors.h"
#include "smtp/SmtpProt.h"
#include "tests/support/PostfixEnv.h"
#include "tests/support/SmtpNames.h"

namespace {

using namespace smtp;
using platform::TObject;
using Done = testsupport::RequestDoneRecord;

constexpr std::chrono::seconds kLimit{30};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What a command prints; empty when it fails.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 512> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    if (::pclose(pipe) != 0) return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// An access token of the OAuth server of the tests, minted without a browser.
std::string MintToken(const std::string& user) {
    return Output("/usr/bin/python3 -c 'import json, sys, urllib.request\n"
                  "print(json.load(urllib.request.urlopen(sys.argv[1] + \"/test/token?user=\" + sys.argv[2]))"
                  "[\"access_token\"])' " +
                  Env("OV_OAUTH_URL") + " " + user);
}

bool ExpireToken(const std::string& token) {
    return Output("/usr/bin/python3 -c 'import sys, urllib.request\n"
                  "urllib.request.urlopen(urllib.request.Request(sys.argv[1] + \"/test/expire?token=\" + sys.argv[2],"
                  " method=\"POST\")); print(\"ok\")' " +
                  Env("OV_OAUTH_URL") + " " + token) == "ok";
}

class DovecotLogin : public testsupport::PostfixTest {
protected:
    void SetUp() override {
        PostfixTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* v : {"OV_DOVECOT_HOST", "OV_DOVECOT_SUBMISSION_PORT", "OV_DOVECOT_TLS_PORT", "OV_OAUTH_URL"})
            ASSERT_NE(Env(v), "") << v << " is not set: run through ctest (fixture dovecot)";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        subject = std::string("ov-dovecot-") + info->name() + "-" + std::to_string(::getpid()) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        for (char& c : subject)
            if (c == '/') c = '-';
        client = std::make_unique<TSmtpCli>(nullptr, loop);
        client->SetHost(Env("OV_DOVECOT_HOST"));
        client->SetSignOn("tester.localdomain");
        client->SetCaFile(Env("OV_DOVECOT_CA_FILE"));
        client->SetFromName("sender@example.org");
        client->SetHdrFrom("sender@example.org");
        client->SetHdrTo("rcpt@example.org");
        client->SetHdrSubject(subject);
        platform::TStringList rcpt{"rcpt@example.org"};
        client->SetRcptName(&rcpt);
        platform::TStringList text{"through Dovecot"};
        client->SetMailMessage(&text);
        client->OnDisplay = [this](TObject*, const std::string& line) { shown.push_back(line); };
        client->OnRequestDone = [this](TObject*, TSmtpRequest rq, uint16_t error) { done.push_back({rq, error}); };
        client->OnSessionConnected = [this](TObject*, uint16_t error) { opened += error == 0 ? 1 : 0; };
        client->OnSessionClosed = [this](TObject*, uint16_t) { ++closed; };
    }
    void TearDown() override {
        if (!client) return;
        client.reset();
        loop.RunUntil([&] { return loop.PendingCalls() == 0; }, kLimit);
    }

    void Use(TSmtpSecurity security, TSmtpAuthMechanism mechanism, const std::string& user,
             const std::string& secret) {
        client->SetSecurity(security);
        client->SetPort(Env(security == smtpSecurityImplicitTls ? "OV_DOVECOT_TLS_PORT" : "OV_DOVECOT_SUBMISSION_PORT"));
        client->SetAuthMechanism(mechanism);
        client->SetUserName(user);
        client->SetPassword(secret);
    }
    Done Send() {
        const size_t before = done.size();
        client->Send();
        if (!loop.RunUntil([&] { return done.size() > before; }, kLimit)) return {smtpRqConnect, 65535};
        // The server closes after QUIT: the next Send may connect again.
        loop.RunUntil([&] { return closed >= opened; }, kLimit);
        return done.back();
    }
    void ExpectDelivered() {
        const auto message = Mailbox().WaitForMessage("Subject: " + subject, kLimit);
        ASSERT_TRUE(message.has_value()) << "nothing delivered to " << Mailbox().Dir();
        EXPECT_EQ(message->body, "through Dovecot\n");
    }
    void ExpectNothingShown(const std::string& secret) {
        for (const std::string& line : shown) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // A refused login sent nothing: only a message sent after it could
    // still be on its way, and there is none, so the Maildir is read once.
    void ExpectNothingDelivered() {
        EXPECT_FALSE(Mailbox().WaitForMessage("Subject: " + subject, std::chrono::milliseconds(0)).has_value());
        for (const std::string& line : shown) EXPECT_NE(line.rfind("> MAIL FROM", 0), 0u) << line;
    }

    platform::PollLoop loop;
    std::unique_ptr<TSmtpCli> client;
    std::vector<Done> done;
    std::vector<std::string> shown;
    std::string subject;
    int opened = 0;  // sessions connected
    int closed = 0;
};

struct Route {
    const char* name;
    TSmtpAuthMechanism mechanism;
    enum TAccount { Ascii, Utf8, Token, Certificate, EncryptedKey } account;
    const char* authShown;  // the AUTH line OnDisplay shows
};

void PrintTo(const Route& r, std::ostream* os) { *os << r.name; }

const Route kRoutes[] = {
    {"Plain", smtpAuthPlain, Route::Ascii, "> AUTH PLAIN ****"},
    {"Login", smtpAuthLogin, Route::Ascii, "> AUTH LOGIN"},
    {"ScramSha1", smtpAuthScramSha1, Route::Ascii, "> AUTH SCRAM-SHA-1 ****"},
    {"ScramSha256", smtpAuthScramSha256, Route::Ascii, "> AUTH SCRAM-SHA-256 ****"},
    {"Strongest", smtpAuthAuto, Route::Ascii, "> AUTH SCRAM-SHA-256 ****"},
    {"PlainUtf8", smtpAuthPlain, Route::Utf8, "> AUTH PLAIN ****"},
    {"ScramSha1Utf8", smtpAuthScramSha1, Route::Utf8, "> AUTH SCRAM-SHA-1 ****"},
    {"ScramSha256Utf8", smtpAuthScramSha256, Route::Utf8, "> AUTH SCRAM-SHA-256 ****"},
    {"XOAuth2", smtpAuthXOAuth2, Route::Token, "> AUTH XOAUTH2 ****"},
    {"OAuthBearer", smtpAuthOAuthBearer, Route::Token, "> AUTH OAUTHBEARER ****"},
    {"External", smtpAuthExternal, Route::Certificate, "> AUTH EXTERNAL ****"},
    {"ExternalEncryptedKey", smtpAuthExternal, Route::EncryptedKey, "> AUTH EXTERNAL ****"},
};

class DovecotRoute : public DovecotLogin,
                     public ::testing::WithParamInterface<std::tuple<Route, TSmtpSecurity>> {};

// Catches a mechanism that the real server refuses, on either port, and
// mail that does not arrive.
TEST_P(DovecotRoute, LogsInSendsAndTheMailArrives) {
    const auto& [route, security] = GetParam();
    std::string user = Env("OV_DOVECOT_USER");
    std::string secret = Env("OV_DOVECOT_PASSWORD");
    switch (route.account) {
    case Route::Ascii: break;
    case Route::Utf8:
        user = Env("OV_DOVECOT_UTF8_USER");
        secret = Env("OV_DOVECOT_UTF8_PASSWORD");
        break;
    case Route::Token:
        secret = MintToken(user);
        ASSERT_NE(secret, "") << "the OAuth server minted no token";
        break;
    case Route::Certificate:
        secret.clear();
        client->SetClientCertFile(Env("OV_DOVECOT_CLIENT_CERT"));
        client->SetClientKeyFile(Env("OV_DOVECOT_CLIENT_KEY"));
        break;
    case Route::EncryptedKey:
        secret = Env("OV_DOVECOT_CLIENT_KEY_PASSPHRASE");
        client->SetClientCertFile(Env("OV_DOVECOT_CLIENT_CERT"));
        client->SetClientKeyFile(Env("OV_DOVECOT_CLIENT_KEY_ENCRYPTED"));
        break;
    }
    Use(security, route.mechanism, user, secret);
    ASSERT_EQ(Send(), (Done{smtpRqSend, 0})) << client->ErrorMessage();
    EXPECT_EQ(client->Password(), "");
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(route.authShown)), shown.end());
    if (!secret.empty()) ExpectNothingShown(secret);
    ExpectDelivered();
}

INSTANTIATE_TEST_SUITE_P(MechanismsAndPorts, DovecotRoute,
                         ::testing::Combine(::testing::ValuesIn(kRoutes),
                                            ::testing::Values(smtpSecurityStartTls, smtpSecurityImplicitTls)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == smtpSecurityStartTls ? "StartTls" : "ImplicitTls");
                         });

// Every refusal ends the request with the server's code and words (and,
// for a token, the OAuth server's reason), and nothing is delivered.
TEST_F(DovecotLogin, WrongPasswordIsRefusedWithTheServersReason) {
    for (const TSmtpAuthMechanism mechanism : {smtpAuthScramSha256, smtpAuthScramSha1, smtpAuthPlain}) {
        SCOPED_TRACE(SmtpAuthMechanismName(mechanism));
        shown.clear();
        Use(smtpSecurityStartTls, mechanism, Env("OV_DOVECOT_USER"), "not-the-password");
        EXPECT_EQ(Send(), (Done{smtpRqSend, 535}));
        EXPECT_EQ(client->ErrorMessage().rfind("535 ", 0), 0u) << client->ErrorMessage();
        EXPECT_EQ(client->Password(), "");
        ExpectNothingDelivered();
    }
}

TEST_F(DovecotLogin, ExpiredOrUnknownTokenIsRefusedWithTheOAuthServersReason) {
    const std::string user = Env("OV_DOVECOT_USER");
    const std::string expired = MintToken(user);
    ASSERT_NE(expired, "");
    ASSERT_TRUE(ExpireToken(expired));
    for (const TSmtpAuthMechanism mechanism : {smtpAuthOAuthBearer, smtpAuthXOAuth2}) {
        for (const std::string& token : {expired, std::string("ova-unknown-token")}) {
            SCOPED_TRACE(std::string(SmtpAuthMechanismName(mechanism)) + " " + token);
            shown.clear();
            Use(smtpSecurityStartTls, mechanism, user, token);
            EXPECT_EQ(Send(), (Done{smtpRqSend, 535}));
            EXPECT_EQ(client->ErrorMessage().rfind("535 ", 0), 0u) << client->ErrorMessage();
            EXPECT_NE(client->ErrorMessage().find("the server refused the token"), std::string::npos)
                << client->ErrorMessage();
            ExpectNothingShown(token);
            ExpectNothingDelivered();
        }
    }
}

TEST_F(DovecotLogin, CertificateOfAnotherCaIsRefused) {
    Use(smtpSecurityStartTls, smtpAuthExternal, "", "");
    client->SetClientCertFile(Env("OV_DOVECOT_STRANGER_CERT"));
    client->SetClientKeyFile(Env("OV_DOVECOT_STRANGER_KEY"));
    // Dovecot asks for a certificate without requiring one: the handshake
    // passes, and the login that rests on it is refused.
    EXPECT_EQ(Send(), (Done{smtpRqSend, 535}));
    EXPECT_EQ(client->ErrorMessage().rfind("535 ", 0), 0u) << client->ErrorMessage();
    ExpectNothingDelivered();
}

// The key's passphrase comes through Password: a wrong one, or none, is a
// failure of the client's own, before anything goes to the server.
TEST_F(DovecotLogin, EncryptedKeyWithoutItsPassphraseSaysSo) {
    for (const std::string& passphrase : {std::string(), std::string("not-the-passphrase")}) {
        SCOPED_TRACE("passphrase '" + passphrase + "'");
        shown.clear();
        Use(smtpSecurityImplicitTls, smtpAuthExternal, "", passphrase);
        client->SetClientCertFile(Env("OV_DOVECOT_CLIENT_CERT"));
        client->SetClientKeyFile(Env("OV_DOVECOT_CLIENT_KEY_ENCRYPTED"));
        EXPECT_EQ(Send(), (Done{smtpRqSend, platform::socket_error::kTlsClientCertificateUnusable}));
        EXPECT_NE(client->ErrorMessage().find("cannot load the client key"), std::string::npos)
            << client->ErrorMessage();
        if (!passphrase.empty()) ExpectNothingShown(passphrase);
        ExpectNothingDelivered();
    }
}

}  // namespace
