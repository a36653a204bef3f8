// SPDX-License-Identifier: MIT
// Secure submission against the scripted server with TLS: the order of a
// secure Open, each AUTH mechanism with its masked display, every way the
// road to a secure session can fail (each ends the request once and sends
// nothing more), credentials refused in the clear, the EHLO keywords and
// what MAIL FROM makes of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ClientFixture.h"
#include "platform/SocketErrors.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/ScramServer.h"
#include "tests/support/TlsTestServer.h"

namespace smtptest {
namespace {

using testsupport::Base64;
using testsupport::FakeSmtpServer;
using testsupport::TestCertificate;
using testsupport::TestPki;
using Handshake = FakeSmtpServer::Handshake;
namespace socket_error = platform::socket_error;

const std::string kUser = "tim";
const std::string kPassword = "tanstaaftanstaaf";

class SecureTest : public ClientFixture {
protected:
    void Prepare(FakeSmtpServer& server, TSmtpSecurity security) {
        client->SetHost("127.0.0.1");
        client->SetPort(server.PortText());
        client->SetSignOn("me");
        client->SetSecurity(security);
        client->SetCaFile(TestPki::Get().CaFile());
    }
    void Login(TSmtpAuthMechanism mechanism = smtpAuthAuto) {
        client->SetUserName(kUser);
        client->SetPassword(kPassword);
        client->SetAuthMechanism(mechanism);
    }
    // Runs the request to its end, then lets any late report arrive.
    void Finish() {
        ASSERT_TRUE(WaitDone());
        Settle();
    }
    // No event showed the password, in any form the exchanges carry it.
    void ExpectNoSecretShown() {
        for (const std::string& e : events) {
            EXPECT_EQ(e.find(kPassword), std::string::npos) << e;
            EXPECT_EQ(e.find(Base64(kPassword)), std::string::npos) << e;
            EXPECT_EQ(e.find(Base64(std::string(1, '\0') + kUser + '\0' + kPassword)), std::string::npos) << e;
        }
    }
    std::vector<std::string> Shown(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& d : display)
            if (d.rfind(prefix, 0) == 0) out.push_back(d);
        return out;
    }
};

// Catches a secure Open that runs its steps out of order, keeps what the
// server offered before TLS, shows a secret, or keeps the password.
TEST_F(SecureTest, StartTlsOpenGreetsTwiceForgetsThePlainOfferAndLogsIn) {
    FakeSmtpServer server;
    Prepare(server, smtpSecurityStartTls);
    Login();
    server.Reply("220 fake ESMTP")
        .Expect("EHLO me", "250-fake\r\n250-SIZE 1000\r\n250-AUTH PLAIN CRAM-MD5\r\n250 STARTTLS")
        .Expect("STARTTLS", "220 ready")
        .StartTls()
        .Expect("EHLO me", "250-fake over TLS\r\n250-AUTH LOGIN\r\n250 8BITMIME")
        .Expect("AUTH LOGIN", "334 VXNlcm5hbWU6")
        .Expect(Base64(kUser), "334 UGFzc3dvcmQ6")
        .Expect(Base64(kPassword), "235 2.7.0 Authentication successful");
    client->Open();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 0}}));
    EXPECT_TRUE(client->Socket->Secure());
    EXPECT_EQ(client->Extensions().AuthMechanisms, std::vector<std::string>{"LOGIN"});
    EXPECT_FALSE(client->Extensions().Size);
    EXPECT_TRUE(client->Extensions().EightBitMime);
    EXPECT_EQ(Shown("> "), (std::vector<std::string>{"> EHLO me", "> STARTTLS", "> EHLO me", "> AUTH LOGIN", "> ****",
                                                     "> ****"}));
    EXPECT_EQ(Only("command").back(), "command ****");
    ExpectNoSecretShown();
    EXPECT_EQ(client->Password(), "");
    EXPECT_EQ(Only("state"),
              (std::vector<std::string>{"state smtpDnsLookup", "state smtpConnecting", "state smtpWaitingBanner",
                                        "state smtpConnected", "state smtpInternalReady", "state smtpWaitingResponse",
                                        "state smtpInternalReady", "state smtpWaitingResponse",
                                        "state smtpTlsHandshake", "state smtpInternalReady",
                                        "state smtpWaitingResponse", "state smtpInternalReady",
                                        // AUTH LOGIN, then one line for each challenge
                                        "state smtpWaitingResponse", "state smtpWaitingResponse",
                                        "state smtpWaitingResponse", "state smtpInternalReady",
                                        "state smtpReady"}));

    // Over TLS, with 8BITMIME offered and an 8-bit line: the body is declared.
    client->SetFromName("a@x.org");
    TStringList rcpt{"b@y.org"};
    client->SetRcptName(&rcpt);
    TStringList text{"gr\xc3\xbc\xc3\x9f dich"};
    client->SetMailMessage(&text);
    done.clear();
    server.Expect("MAIL FROM:<a@x.org> BODY=8BITMIME", "250 ok")
        .Expect("RCPT TO:<b@y.org>", "250 ok")
        .Expect("DATA", "354 go")
        .ReadData("250 queued");
    client->Mail();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, 0}}));
    EXPECT_NE(server.LastMessage().find("gr\xc3\xbc\xc3\x9f dich\r\n"), std::string::npos);
}

// Each mechanism over TLS from the first byte: the lines on the wire, what
// OnDisplay shows of them, and the outcome.
struct Exchange {
    const char* name;
    const char* offered;                       // the AUTH line of the EHLO reply
    TSmtpAuthMechanism asked;
    std::vector<std::pair<std::string, std::string>> lines;  // client line, server reply
    std::vector<std::string> shown;            // "> " lines after EHLO
    uint16_t error;
};

std::vector<Exchange> Exchanges() {
    const std::string plain = Base64(std::string(1, '\0') + kUser + '\0' + kPassword);
    // RFC 2195's own example.
    const std::string challenge = Base64("<1896.697170952@postoffice.reston.mci.net>");
    const std::string cram = Base64("tim b913a602c7eda7a495b4e6e7334d3890");
    const std::string xoauth = Base64("user=tim\x01" "auth=Bearer tanstaaftanstaaf\x01\x01");
    return {
        {"AutoTakesCramMd5", "AUTH LOGIN PLAIN CRAM-MD5", smtpAuthAuto,
         {{"AUTH CRAM-MD5", "334 " + challenge}, {cram, "235 ok"}},
         {"> AUTH CRAM-MD5", "> ****"}, 0},
        {"AutoTakesPlainOverLogin", "AUTH LOGIN PLAIN", smtpAuthAuto,
         {{"AUTH PLAIN " + plain, "235 ok"}}, {"> AUTH PLAIN ****"}, 0},
        {"OldFormOfTheKeyword", "AUTH=LOGIN", smtpAuthAuto,
         {{"AUTH LOGIN", "334 VXNlcm5hbWU6"}, {Base64(kUser), "334 UGFzc3dvcmQ6"}, {Base64(kPassword), "235 ok"}},
         {"> AUTH LOGIN", "> ****", "> ****"}, 0},
        {"NamedLoginDespiteStrongerOnes", "AUTH CRAM-MD5 PLAIN LOGIN", smtpAuthLogin,
         {{"AUTH LOGIN", "334 VXNlcm5hbWU6"}, {Base64(kUser), "334 UGFzc3dvcmQ6"}, {Base64(kPassword), "235 ok"}},
         {"> AUTH LOGIN", "> ****", "> ****"}, 0},
        {"WrongPassword", "AUTH PLAIN", smtpAuthPlain,
         {{"AUTH PLAIN " + plain, "535 5.7.8 Error: authentication failed: authentication failure"}},
         {"> AUTH PLAIN ****"}, 535},
        {"XOAuth2", "AUTH PLAIN XOAUTH2", smtpAuthXOAuth2,
         {{"AUTH XOAUTH2 " + xoauth, "235 2.7.0 Accepted"}}, {"> AUTH XOAUTH2 ****"}, 0},
        // The standard bearer mechanism where offered (through Dovecot in
        // the window's tests), XOAUTH2 where a server has only that.
        {"OAuth2WithoutOAuthBearerTakesXOAuth2", "AUTH PLAIN XOAUTH2", smtpAuthOAuth2,
         {{"AUTH XOAUTH2 " + xoauth, "235 2.7.0 Accepted"}}, {"> AUTH XOAUTH2 ****"}, 0},
        {"XOAuth2TokenRefused", "AUTH XOAUTH2", smtpAuthXOAuth2,
         {{"AUTH XOAUTH2 " + xoauth, "334 " + Base64(R"({"status":"401"})")}, {"", "535 5.7.8 Username and Password not accepted"}},
         {"> AUTH XOAUTH2 ****", "> "}, 535},
        {"ChallengeWithoutAnAnswerIsCancelled", "AUTH PLAIN", smtpAuthPlain,
         {{"AUTH PLAIN " + plain, "334 "}, {"*", "501 5.7.0 Authentication cancelled"}},
         {"> AUTH PLAIN ****", "> *"}, 501},
        {"ChallengeThatIsNotBase64IsCancelled", "AUTH CRAM-MD5", smtpAuthAuto,
         {{"AUTH CRAM-MD5", "334 not base64!"}, {"*", "501 cancelled"}}, {"> AUTH CRAM-MD5", "> *"}, 501},
        {"GarbageReplyEndsIt", "AUTH LOGIN", smtpAuthAuto,
         {{"AUTH LOGIN", "hello"}}, {"> AUTH LOGIN"}, 500},
        // The certificate said who logs in; UserName names whom to act as.
        {"External", "AUTH PLAIN EXTERNAL", smtpAuthExternal,
         {{"AUTH EXTERNAL " + Base64(kUser), "235 2.7.0 ok"}}, {"> AUTH EXTERNAL ****"}, 0},
    };
}

void PrintTo(const Exchange& x, std::ostream* os) { *os << x.name; }

class AuthExchangeTest : public SecureTest, public ::testing::WithParamInterface<Exchange> {};

TEST_P(AuthExchangeTest, RunsTheExchangeAndShowsNoSecret) {
    const Exchange& x = GetParam();
    FakeSmtpServer server;
    Prepare(server, smtpSecurityImplicitTls);
    Login(x.asked);
    server.StartTls().Reply("220 fake ESMTP").Expect("EHLO me", std::string("250-fake\r\n250 ") + x.offered);
    for (const auto& [line, reply] : x.lines) server.Expect(line, reply);
    client->Open();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, x.error}}));
    std::vector<std::string> shown = Shown("> ");
    shown.erase(shown.begin());  // EHLO
    EXPECT_EQ(shown, x.shown);
    ExpectNoSecretShown();
    EXPECT_EQ(client->Password(), "");
    if (x.error != 0) {
        EXPECT_EQ(client->LastResponse(), x.lines.back().second);
    }
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, AuthExchangeTest, ::testing::ValuesIn(Exchanges()),
                         [](const auto& info) { return std::string(info.param.name); });

// SCRAM through the engine, against a server that computes its side (RFC
// 5802): the default takes the strongest SCRAM offered, and the login
// stands only once the server has proved that it knows the password; a
// wrong signature, or a 235 with none, is a failed login although the
// server says 235, and the server's word for success is not taken.
struct ScramRoad {
    const char* name;
    const char* offered;
    const testsupport::scram::ScramVector& vector;  // the mechanism the client should take
    enum TServer { Proves, WrongSignature, NoSignature } server;
    uint16_t error;
    const char* problem;  // in ErrorMessage
};

const ScramRoad kScramRoads[] = {
    {"Sha256IsTheStrongest", "PLAIN CRAM-MD5 SCRAM-SHA-1 SCRAM-SHA-256", testsupport::scram::kVectors[1],
     ScramRoad::Proves, 0, ""},
    {"Sha1OfferedAlone", "SCRAM-SHA-1", testsupport::scram::kVectors[0], ScramRoad::Proves, 0, ""},
    {"Sha1OverCramMd5", "CRAM-MD5 PLAIN SCRAM-SHA-1", testsupport::scram::kVectors[0], ScramRoad::Proves, 0, ""},
    {"WrongSignature", "SCRAM-SHA-256", testsupport::scram::kVectors[1], ScramRoad::WrongSignature, 535,
     "signature is wrong"},
    {"NoSignature", "SCRAM-SHA-1", testsupport::scram::kVectors[0], ScramRoad::NoSignature, 535,
     "without proving"},
};

void PrintTo(const ScramRoad& x, std::ostream* os) { *os << x.name; }

class ScramExchangeTest : public SecureTest, public ::testing::WithParamInterface<ScramRoad> {};

TEST_P(ScramExchangeTest, TheLoginStandsOnlyOnTheServersProof) {
    using testsupport::scram::ScramServer;
    using testsupport::scram::Unbase64;
    const ScramRoad& road = GetParam();
    FakeSmtpServer server;
    Prepare(server, smtpSecurityImplicitTls);
    Login();
    auto scram = std::make_shared<ScramServer>(ScramServer{road.vector, kPassword});
    const std::string name = road.vector.name;
    server.StartTls().Reply("220 fake ESMTP").Expect("EHLO me", std::string("250-fake\r\n250 AUTH ") + road.offered);
    server.ExpectAndAnswer("AUTH " + name + " ", [scram](const std::string& line) {
        return "334 " + Base64(scram->First(Unbase64(line.substr(line.rfind(' ') + 1))));
    });
    server.ExpectAndAnswer("", [scram, &road](const std::string& line) {
        EXPECT_EQ(Unbase64(line), scram->ExpectedClientFinal());
        if (road.server == ScramRoad::NoSignature) return std::string("235 2.7.0 Authentication successful");
        std::string signature = scram->expected.serverSignature;
        if (road.server == ScramRoad::WrongSignature) signature[0] = signature[0] == 'A' ? 'B' : 'A';
        return "334 " + Base64("v=" + signature);
    });
    // A server that ignores the client's "*" and says 235 all the same.
    if (road.server == ScramRoad::Proves) server.Expect("", "235 2.7.0 Authentication successful");
    if (road.server == ScramRoad::WrongSignature) server.Expect("*", "235 2.7.0 Authentication successful");
    client->Open();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, road.error}}));
    std::vector<std::string> shown = Shown("> ");
    shown.erase(shown.begin());  // EHLO
    std::vector<std::string> expected{"> AUTH " + name + " ****", "> ****"};
    if (road.server == ScramRoad::Proves) expected.push_back("> ");
    if (road.server == ScramRoad::WrongSignature) expected.push_back("> *");
    EXPECT_EQ(shown, expected);
    ExpectNoSecretShown();
    EXPECT_EQ(client->Password(), "");
    if (road.error != 0) {
        EXPECT_EQ(client->LastResponse().substr(0, 4), "535 ");
        EXPECT_NE(client->ErrorMessage().find(road.problem), std::string::npos) << client->ErrorMessage();
        EXPECT_NE(client->ErrorMessage().find("said: 235"), std::string::npos) << client->ErrorMessage();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ScramExchangeTest, ::testing::ValuesIn(kScramRoads),
                         [](const auto& info) { return std::string(info.param.name); });

// OAUTHBEARER names the server it was meant for; a refused token gets the
// 0x01 that ends the exchange, and the server's reason (status, scope)
// reaches the failure's text while LastResponse stays the server's line.
TEST_F(SecureTest, OAuthBearerEndsARefusalAndTellsTheServersReason) {
    FakeSmtpServer server;
    Prepare(server, smtpSecurityImplicitTls);
    Login(smtpAuthOAuthBearer);
    const std::string bearer = Base64("n,a=tim,\x01host=127.0.0.1\x01port=" + server.PortText() +
                                      "\x01" "auth=Bearer tanstaaftanstaaf\x01\x01");
    server.StartTls()
        .Reply("220 fake ESMTP")
        .Expect("EHLO me", "250-fake\r\n250 AUTH PLAIN OAUTHBEARER")
        .Expect("AUTH OAUTHBEARER " + bearer,
                "334 " + Base64(R"({"status":"invalid_token","scope":"https://mail.example.org/"})"))
        .Expect(Base64("\x01"), "535 5.7.8 Authentication failed");
    client->Open();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 535}}));
    EXPECT_EQ(client->LastResponse(), "535 5.7.8 Authentication failed");
    EXPECT_EQ(client->ErrorMessage(),
              "535 5.7.8 Authentication failed (the server refused the token: invalid_token "
              "(scope: https://mail.example.org/))");
    EXPECT_EQ(Shown("> ").back(), "> ****");
    ExpectNoSecretShown();
}

// The event before each login is where an expired token is renewed: it
// sees the mechanism chosen and the password, and what it leaves goes out.
// A token the mechanism cannot carry is refused before AUTH goes out.
TEST_F(SecureTest, AuthSecretEventRenewsTheTokenBeforeEachLogin) {
    std::vector<std::string> asked;
    std::string next = "renewed-1";
    client->OnAuthSecret = [&](TObject*, const std::string& mechanism, std::string& secret) {
        asked.push_back(mechanism + " " + secret);
        secret = next;
    };
    {
        FakeSmtpServer server;
        Prepare(server, smtpSecurityImplicitTls);
        Login(smtpAuthXOAuth2);
        server.StartTls()
            .Reply("220 fake ESMTP")
            .Expect("EHLO me", "250-fake\r\n250 AUTH XOAUTH2")
            .Expect("AUTH XOAUTH2 " + Base64("user=tim\x01" "auth=Bearer renewed-1\x01\x01"), "235 2.7.0 ok");
        client->Open();
        ASSERT_NO_FATAL_FAILURE(Finish());
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 0}}));
        EXPECT_EQ(asked, std::vector<std::string>{"XOAUTH2 " + kPassword});
        EXPECT_EQ(client->Password(), "");
        client->Abort();
        Settle();
    }
    done.clear();
    asked.clear();
    next = "not a token";
    FakeSmtpServer server;
    Prepare(server, smtpSecurityImplicitTls);
    Login(smtpAuthXOAuth2);
    server.StartTls().Reply("220 fake ESMTP").Expect("EHLO me", "250-fake\r\n250 AUTH XOAUTH2");
    client->Open();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(asked, std::vector<std::string>{"XOAUTH2 " + kPassword});
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 451}}));
    EXPECT_NE(client->ErrorMessage().find("bearer token"), std::string::npos) << client->ErrorMessage();
    EXPECT_EQ(client->Password(), "");
}

// A handler that ends the request before the login sends no AUTH: the
// request is reported once, as aborted.
TEST_F(SecureTest, AuthSecretHandlerThatAbortsSendsNoLogin) {
    client->OnAuthSecret = [&](TObject*, const std::string&, std::string&) { client->Abort(); };
    FakeSmtpServer server;
    Prepare(server, smtpSecurityImplicitTls);
    Login(smtpAuthPlain);
    server.StartTls().Reply("220 fake ESMTP").Expect("EHLO me", "250-fake\r\n250 AUTH PLAIN").WaitForClose();
    client->Open();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 10004}}));
    EXPECT_TRUE(Shown("> AUTH").empty());
    EXPECT_EQ(client->Password(), "");
}

// Every way the road to a secure session fails: the request ends once with
// the error, the text says why, nothing goes out after the failure, and the
// connection is dropped rather than used in plain text.
struct RoadFailure {
    const char* name;
    std::function<void(FakeSmtpServer&)> script;  // after the greeting and "EHLO me"
    const char* ehloReply;
    uint16_t error;
    std::string lastResponse;  // "" when it is the server's line
    std::string sent;          // what the client sent in all
    bool noCaFile = false;
    bool clientHello = false;  // the client's first TLS bytes follow, unread by the server
};

std::vector<RoadFailure> RoadFailures() {
    const std::string ehlo = "EHLO me\r\n";
    const std::string startTls = ehlo + "STARTTLS\r\n";
    return {
        {"StartTlsNotOffered", [](FakeSmtpServer& s) { s.WaitForClose(); }, "250-fake\r\n250 AUTH PLAIN",
         socket_error::kTlsNotOffered,
         "500 TLS not offered by the server: 127.0.0.1 did not list STARTTLS after EHLO (Winsock error #12009)", ehlo},
        {"StartTlsRefused",
         [](FakeSmtpServer& s) { s.Expect("STARTTLS", "454 4.7.0 TLS not available due to local problem").WaitForClose(); },
         "250-fake\r\n250 STARTTLS", 454, "", startTls},
        {"BytesInjectedAfterTheGoAhead",
         [](FakeSmtpServer& s) { s.Expect("STARTTLS").Send("220 ready\r\n250-fake\r\n250 AUTH PLAIN\r\n").WaitForClose(); },
         "250-fake\r\n250 STARTTLS", socket_error::kTlsPlainDataWaiting,
         "500 26 unencrypted bytes from 127.0.0.1 came after its STARTTLS reply; the connection is dropped unread "
         "(Winsock error #12006)",
         startTls},
        {"CertificateForAnotherName",
         [](FakeSmtpServer& s) {
             s.Expect("STARTTLS", "220 ready").StartTls(TestCertificate::OtherHost, Handshake::Fails).WaitForClose();
         },
         "250-fake\r\n250 STARTTLS", socket_error::kTlsCertificateOtherHost,
         "500 certificate verify failed: IP address mismatch for 127.0.0.1 (the certificate is for other.example) "
         "(Winsock error #12003)",
         startTls},
        {"CertificateFromAnUnknownCa",
         [](FakeSmtpServer& s) {
             s.Expect("STARTTLS", "220 ready").StartTls(TestCertificate::Localhost, Handshake::Fails).WaitForClose();
         },
         "250-fake\r\n250 STARTTLS", socket_error::kTlsCertificateUntrusted,
         "500 certificate verify failed: unable to get local issuer certificate for 127.0.0.1 (certificate "
         "CN=localhost, issued by CN=Ostrel Vorbel Test CA) (Winsock error #12002)",
         startTls, true},
        {"ClosedMidHandshake", [](FakeSmtpServer& s) { s.Expect("STARTTLS", "220 ready").Close().WaitForClose(); },
         "250-fake\r\n250 STARTTLS", socket_error::kTlsClosedInHandshake,
         "500 connection closed by 127.0.0.1 during the TLS handshake (Winsock error #12005)", startTls, false, true},
        {"EhloRefusedGetsNoHelo", [](FakeSmtpServer& s) { s.WaitForClose(); }, "502 5.5.1 EHLO not implemented",
         502, "", ehlo},
    };
}

void PrintTo(const RoadFailure& f, std::ostream* os) { *os << f.name; }

class RoadFailureTest : public SecureTest, public ::testing::WithParamInterface<RoadFailure> {};

TEST_P(RoadFailureTest, EndsOnceSendsNothingMoreAndDropsTheConnection) {
    const RoadFailure& f = GetParam();
    FakeSmtpServer server;
    Prepare(server, smtpSecurityStartTls);
    if (f.noCaFile) client->SetCaFile("");
    Login();
    server.Reply("220 fake ESMTP").Expect("EHLO me", f.ehloReply);
    f.script(server);
    client->Open();
    ASSERT_NO_FATAL_FAILURE(Finish());
    ASSERT_TRUE(RunUntil([&] { return server.Idle(); }));
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, f.error}}));
    if (!f.lastResponse.empty()) {
        EXPECT_EQ(client->LastResponse(), f.lastResponse);
    }
    EXPECT_EQ(client->ErrorMessage(), client->LastResponse());
    const std::string received = server.Received();
    EXPECT_EQ(received.substr(0, f.sent.size()), f.sent);
    if (f.clientHello) {
        EXPECT_EQ(received.substr(f.sent.size(), 1), "\x16");  // a TLS handshake record
    } else {
        EXPECT_EQ(received.size(), f.sent.size());
    }
    EXPECT_TRUE(server.ClientClosed());
    EXPECT_FALSE(client->Connected);
    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_EQ(client->Password(), "");
}

INSTANTIATE_TEST_SUITE_P(Failures, RoadFailureTest, ::testing::ValuesIn(RoadFailures()),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures inside the AUTH exchange over TLS end the request once.
TEST_F(SecureTest, ServerGoingAwayDuringAuthEndsTheRequestOnce) {
    for (const bool lineEnd : {true, false}) {
        SCOPED_TRACE(lineEnd ? "closed after AUTH" : "a reply without CR LF, then closed");
        done.clear();
        FakeSmtpServer server;
        Prepare(server, smtpSecurityImplicitTls);
        Login(smtpAuthLogin);
        server.StartTls().Reply("220 fake ESMTP").Expect("EHLO me", "250-fake\r\n250 AUTH LOGIN").Expect("AUTH LOGIN");
        if (!lineEnd) server.Send("334 VXNlcm5hbWU6");
        server.Close();
        client->Open();
        ASSERT_NO_FATAL_FAILURE(Finish());
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 10004}}));
        EXPECT_FALSE(client->Connected);
    }
}

// Catches credentials that go out without TLS, or a refusal that comes
// after something was sent.
TEST_F(SecureTest, NoLoginInTheClearUnlessTheOwnerAllowsIt) {
    {
        FakeSmtpServer server;
        server.AllowUnfinished();
        Prepare(server, smtpSecurityNone);
        Login();
        try {
            client->Open();
            ADD_FAILURE() << "no exception";
        } catch (const SmtpException& e) {
            EXPECT_STREQ(e.what(),
                         "Login without TLS refused: set Security, or AllowAuthWithoutTls on a trusted network");
        }
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_EQ(client->Password(), kPassword);  // nothing ran: the owner may correct and retry
    }
    {
        // A standalone AUTH on a plain connection is refused the same way.
        FakeSmtpServer server;
        Prepare(server, smtpSecurityStartTls);
        ConnectTo(server);
        server.Expect("EHLO me", "250-fake\r\n250 AUTH PLAIN");
        client->Ehlo();
        ASSERT_TRUE(WaitDone());
        Login();
        EXPECT_THROW(client->Auth(), SmtpException);
        client->Abort();
    }
    {
        FakeSmtpServer server;
        Prepare(server, smtpSecurityNone);
        Login(smtpAuthPlain);
        client->SetAllowAuthWithoutTls(true);
        done.clear();
        server.Reply("220 fake ESMTP")
            .Expect("EHLO me", "250-fake\r\n250 AUTH PLAIN")
            .Expect("AUTH PLAIN " + Base64(std::string(1, '\0') + kUser + '\0' + kPassword), "235 ok");
        client->Open();
        ASSERT_NO_FATAL_FAILURE(Finish());
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 0}}));
    }
}

// The requests one by one, each with its own report; TLS started by hand
// lets a login go out although Security was left at none.
TEST_F(SecureTest, StandaloneRequestsReportTheirOwnCodes) {
    FakeSmtpServer server;
    Prepare(server, smtpSecurityNone);
    ConnectTo(server);
    server.Expect("EHLO me", "250-fake\r\n250 STARTTLS")
        .Expect("STARTTLS", "220 ready")
        .StartTls()
        .Expect("EHLO me", "250-fake\r\n250 AUTH PLAIN")
        .Expect("AUTH PLAIN " + Base64(std::string(1, '\0') + kUser + '\0' + kPassword), "235 ok");
    Login();
    for (void (TCustomSmtpClient::*request)() : {&TCustomSmtpClient::Ehlo, &TCustomSmtpClient::StartTls,
                                                  &TCustomSmtpClient::Ehlo, &TCustomSmtpClient::Auth}) {
        (client.get()->*request)();
        ASSERT_TRUE(WaitDone(done.size() + 1));
    }
    Settle();
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{
                        {smtpRqEhlo, 0}, {smtpRqStartTls, 0}, {smtpRqEhlo, 0}, {smtpRqAuth, 0}}));
    EXPECT_TRUE(client->Socket->Secure());
    EXPECT_THROW(client->StartTls(), SmtpException);  // TLS is on already
    EXPECT_EQ(client->Password(), "");
}

// A standalone EHLO that an old server refuses falls back to HELO when
// nothing that needs an extension was asked for; AUTH then finds none.
TEST_F(SecureTest, EhloRefusedFallsBackToHeloWhenNothingNeedsAnExtension) {
    FakeSmtpServer server;
    Prepare(server, smtpSecurityNone);
    ConnectTo(server);
    server.Expect("EHLO me", "500 5.5.1 Command unrecognized").Expect("HELO me", "250 hello");
    client->Ehlo();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqEhlo, 0}}));
    EXPECT_FALSE(client->Extensions().Ehlo);
    EXPECT_EQ(server.Received(), "EHLO me\r\nHELO me\r\n");

    Login();
    client->SetAllowAuthWithoutTls(true);
    done.clear();
    client->Auth();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqAuth, 504}}));
    EXPECT_EQ(client->LastResponse(), "504 AUTH PLAIN, LOGIN or CRAM-MD5 not offered by 127.0.0.1 (it offers no AUTH)");
    EXPECT_EQ(client->Password(), "");
    EXPECT_EQ(server.Received(), "EHLO me\r\nHELO me\r\n");
}

// The plain default stays byte for byte what it was, whatever the server
// offers: HELO, and MAIL FROM without parameters.
TEST_F(SecureTest, DefaultOpenIsThePlainHeloSequence) {
    FakeSmtpServer server;
    Prepare(server, smtpSecurityNone);
    server.Reply("220 fake ESMTP").Expect("HELO me", "250 hello");
    client->Open();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 0}}));
    EXPECT_EQ(server.Received(), "HELO me\r\n");
    EXPECT_FALSE(client->Extensions().Ehlo);
    client->SetFromName("a@x.org");
    TStringList text{"gr\xc3\xbc\xc3\x9f"};
    client->SetMailMessage(&text);
    server.Expect("MAIL FROM:<a@x.org>", "250 ok");
    client->MailFrom();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(server.Received(), "HELO me\r\nMAIL FROM:<a@x.org>\r\n");
}

// The keywords of an EHLO reply, and what MAIL FROM declares from them:
// SIZE= the message exactly as it goes out, header and parts included (it
// once counted the text and the attachment's base64 alone), BODY=8BITMIME
// only where the text may hold 8-bit bytes.
TEST_F(SecureTest, MailFromDeclaresSizeAndBodyFromWhatIsKnown) {
    // Named after the process: builds that test at the same time share /tmp.
    const std::string path = testing::TempDir() + "/secure-test-attachment-" + std::to_string(::getpid()) + ".bin";
    {
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < 1000; ++i) file.put(static_cast<char>(i * 7));
    }
    FakeSmtpServer server;
    Prepare(server, smtpSecurityNone);
    ConnectTo(server);
    server.Expect("EHLO me",
                  "250-fake\r\n250-size 52428800\r\n250-8BITMIME\r\n250-PIPELINING\r\n250-SMTPUTF8\r\n250 auth plain login");
    client->Ehlo();
    ASSERT_NO_FATAL_FAILURE(Finish());
    const TSmtpExtensions& e = client->Extensions();
    EXPECT_TRUE(e.Ehlo && e.Size && e.EightBitMime && e.Pipelining && e.SmtpUtf8);
    EXPECT_FALSE(e.StartTls);
    EXPECT_EQ(e.SizeLimit, 52428800u);
    EXPECT_EQ(e.AuthMechanisms, (std::vector<std::string>{"PLAIN", "LOGIN"}));

    client->SetFromName("a@x.org");
    TStringList rcpt{"b@y.org"};
    client->SetRcptName(&rcpt);
    TStringList text{"seven bit", "only"};
    client->SetMailMessage(&text);
    TStringList files{path};
    client->SetEmailFiles(&files);
    client->pinnedTime = LocalDateTime{1999, 6, 7, 14, 5, 9, 1};
    // The message as the server reads it, measured by a first send.
    done.clear();
    server.ExpectPrefix("MAIL FROM:<a@x.org> SIZE=", "250 ok")
        .Expect("RCPT TO:<b@y.org>", "250 ok")
        .Expect("DATA", "354 go")
        .ReadData("250 queued");
    client->Mail();
    ASSERT_NO_FATAL_FAILURE(Finish());
    const uint64_t known = server.LastMessage().size();
    const std::string declared = server.Received().substr(server.Received().rfind("MAIL FROM:"));
    EXPECT_TRUE(declared.starts_with("MAIL FROM:<a@x.org> SIZE=" + std::to_string(known) + "\r\n")) << declared;
    done.clear();
    server.Expect("MAIL FROM:<a@x.org> SIZE=" + std::to_string(known), "250 ok")
        .Expect("RCPT TO:<b@y.org>", "250 ok")
        .Expect("DATA", "354 go")
        .ReadData("250 queued");
    client->Mail();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, 0}}));
    EXPECT_EQ(server.LastMessage().size(), known);

    // A server whose limit the attachment passes refuses before any byte of it.
    done.clear();
    server.Expect("MAIL FROM:<a@x.org> SIZE=" + std::to_string(known), "552 5.3.4 Message size exceeds fixed limit");
    client->Mail();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, 552}}));

    // Lines that a handler gives later cannot be looked at: they may be 8-bit.
    TStringList none;
    client->SetEmailFiles(&none);
    client->SetMailMessage(&none);
    Body({"later"});
    done.clear();
    server.Expect("MAIL FROM:<a@x.org> BODY=8BITMIME", "250 ok")
        .Expect("RCPT TO:<b@y.org>", "250 ok")
        .Expect("DATA", "354 go")
        .ReadData("250 queued");
    client->Mail();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, 0}}));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace smtptest
