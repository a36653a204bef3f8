// SPDX-License-Identifier: MIT
// TSmtpCli through the real Postfix's TLS ports (ctest fixture "postfix"):
// the submission port with STARTTLS and the implicit-TLS port, each AUTH
// mechanism the server's Cyrus SASL offers, with the delivered message read
// back from the Maildir; a wrong password, and a client that does not trust
// the test CA.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PollLoop.h"
#include "platform/SocketErrors.h"
#include "smtp/SmtpProt.h"
#include "tests/support/PostfixTlsEnv.h"
#include "tests/support/SmtpNames.h"

namespace {

using namespace smtp;
using platform::TObject;

constexpr std::chrono::seconds kLimit{30};

using Done = testsupport::RequestDoneRecord;

class SecureSubmission : public testsupport::PostfixTlsTest {
protected:
    void SetUp() override {
        PostfixTlsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        token = std::string("ov-secure-") + info->name() + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        for (char& c : token)
            if (c == '/') c = '-';
        client = std::make_unique<TSmtpCli>(nullptr, loop);
        client->SetHost(Server().host);
        client->SetSignOn("tester.localdomain");
        client->SetCaFile(TlsServer().caFile);
        client->SetUserName(TlsServer().user);
        client->SetPassword(TlsServer().password);
        client->SetFromName("tester@example.org");
        client->SetHdrFrom("tester@example.org");
        client->SetHdrTo("someone@example.net");
        client->SetHdrSubject(token);
        platform::TStringList rcpt{"someone@example.net"};
        client->SetRcptName(&rcpt);
        platform::TStringList text{"over TLS", "gr\xc3\xbc\xc3\x9f"};
        client->SetMailMessage(&text);
        client->OnDisplay = [this](TObject*, const std::string& line) { shown.push_back(line); };
        client->OnRequestDone = [this](TObject*, TSmtpRequest rq, uint16_t error) { done.push_back({rq, error}); };
    }
    void TearDown() override {
        if (!client) return;
        client.reset();
        loop.RunUntil([&] { return loop.PendingCalls() == 0; }, kLimit);
        EXPECT_EQ(loop.WatchCount(), 0u);
    }

    void Use(TSmtpSecurity security) {
        client->SetSecurity(security);
        client->SetPort(std::to_string(security == smtpSecurityImplicitTls ? TlsServer().tlsPort
                                                                           : TlsServer().submissionPort));
    }
    // One request to its end; its report.
    Done Run(void (TSmtpCli::*request)()) {
        const size_t before = done.size();
        (client.get()->*request)();
        if (!loop.RunUntil([&] { return done.size() > before; }, kLimit)) return {smtpRqConnect, 65535};
        return done.back();
    }

    platform::PollLoop loop;
    std::unique_ptr<TSmtpCli> client;
    std::vector<Done> done;
    std::vector<std::string> shown;
    std::string token;
};

struct Route {
    TSmtpSecurity security;
    TSmtpAuthMechanism mechanism;
    const char* authShown;  // the AUTH line OnDisplay shows
    const char* name;
};

void PrintTo(const Route& r, std::ostream* os) { *os << r.name; }

class SecureRoute : public SecureSubmission, public ::testing::WithParamInterface<Route> {};

// Catches a secure Open that the real server refuses (STARTTLS, the
// certificate check, a mechanism's answer), and mail that does not arrive.
TEST_P(SecureRoute, LogsInSendsAndTheMailArrives) {
    const Route& r = GetParam();
    Use(r.security);
    client->SetAuthMechanism(r.mechanism);
    ASSERT_EQ(Run(&TSmtpCli::Open), (Done{smtpRqOpen, 0})) << client->LastResponse();
    EXPECT_EQ(client->Password(), "");
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string("> ") + r.authShown), shown.end());
    for (const std::string& line : shown) EXPECT_EQ(line.find(TlsServer().password), std::string::npos) << line;
    ASSERT_EQ(Run(&TSmtpCli::Mail), (Done{smtpRqMail, 0})) << client->LastResponse();
    EXPECT_EQ(Run(&TSmtpCli::Quit), (Done{smtpRqQuit, 0})) << client->LastResponse();
    // Postfix offers SIZE and 8BITMIME over TLS: the text's 8-bit line is declared.
    EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                           [](const std::string& s) {
                               return s.rfind("> MAIL FROM:<tester@example.org> SIZE=", 0) == 0 &&
                                      s.ends_with(" BODY=8BITMIME");
                           }),
              shown.end());

    const auto message = Mailbox().WaitForMessage("Subject: " + token, kLimit);
    ASSERT_TRUE(message.has_value()) << "nothing delivered to " << Mailbox().Dir();
    EXPECT_EQ(message->body, "over TLS\ngr\xc3\xbc\xc3\x9f\n");
}

INSTANTIATE_TEST_SUITE_P(
    PortsAndMechanisms, SecureRoute,
    ::testing::Values(Route{smtpSecurityStartTls, smtpAuthPlain, "AUTH PLAIN ****", "StartTlsPlain"},
                      Route{smtpSecurityStartTls, smtpAuthLogin, "AUTH LOGIN", "StartTlsLogin"},
                      Route{smtpSecurityStartTls, smtpAuthCramMd5, "AUTH CRAM-MD5", "StartTlsCramMd5"},
                      Route{smtpSecurityImplicitTls, smtpAuthPlain, "AUTH PLAIN ****", "ImplicitTlsPlain"},
                      Route{smtpSecurityImplicitTls, smtpAuthLogin, "AUTH LOGIN", "ImplicitTlsLogin"},
                      Route{smtpSecurityImplicitTls, smtpAuthAuto, "AUTH CRAM-MD5", "ImplicitTlsStrongest"}),
    [](const auto& info) { return std::string(info.param.name); });

// Catches a refused login that passes for success or leaves no text.
TEST_F(SecureSubmission, WrongPasswordEndsOpenWith535) {
    Use(smtpSecurityStartTls);
    client->SetAuthMechanism(smtpAuthPlain);
    client->SetPassword("not-the-password");
    EXPECT_EQ(Run(&TSmtpCli::Open), (Done{smtpRqOpen, 535}));
    EXPECT_EQ(client->LastResponse(), "535 5.7.8 Error: authentication failed: authentication failure");
    EXPECT_EQ(client->ErrorMessage(), client->LastResponse());
    EXPECT_EQ(client->Password(), "");
    EXPECT_EQ(Run(&TSmtpCli::Quit), (Done{smtpRqQuit, 0}));
}

// The system's trust store alone does not know the test CA: Open ends with
// the verification error and a line a person can act on.
TEST_F(SecureSubmission, WithoutTheTestCaOpenFailsVerification) {
    for (const TSmtpSecurity security : {smtpSecurityStartTls, smtpSecurityImplicitTls}) {
        SCOPED_TRACE(security == smtpSecurityStartTls ? "STARTTLS" : "implicit TLS");
        Use(security);
        client->SetCaFile("");
        client->SetPassword(TlsServer().password);
        EXPECT_EQ(Run(&TSmtpCli::Open), (Done{smtpRqOpen, platform::socket_error::kTlsCertificateUntrusted}));
        EXPECT_EQ(client->LastResponse(),
                  "500 certificate verify failed: unable to get local issuer certificate for 127.0.0.1 (certificate "
                  "CN=localhost, issued by CN=Ostrel Vorbel test CA) (Winsock error #12002)");
        EXPECT_EQ(client->State(), smtpReady);
        loop.RunUntil([&] { return loop.PendingCalls() == 0; }, kLimit);
    }
}

}  // namespace
