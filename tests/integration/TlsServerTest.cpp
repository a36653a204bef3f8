// SPDX-License-Identifier: MIT
// The fixture's TLS ports through the transport's own TLS, SMTP played by
// hand (RFC 5321 section 3.3, RFC 3207 STARTTLS, RFC 4954 AUTH): the
// implicit-TLS port greets over TLS and offers AUTH; the submission port
// wants STARTTLS before AUTH and mail; each mechanism logs the test account
// in and its mail lands in the Maildir; a client without the test CA is
// refused with a text that says why.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/AsyncSocket.h"
#include "platform/PollLoop.h"
#include "platform/SocketErrors.h"
#include "tests/support/PostfixTlsEnv.h"
#include "tests/support/TlsTestServer.h"

namespace {

using namespace std::chrono_literals;
using platform::TObject;

using testsupport::Base64;

std::string Unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return "";
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --n;
    out.resize(static_cast<size_t>(n));
    return out;
}

// RFC 2195: the user, a blank, and the HMAC-MD5 of the challenge in hex.
std::string CramMd5Answer(const std::string& user, const std::string& password, const std::string& challenge) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
         reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string answer = user + ' ';
    for (unsigned int i = 0; i < length; ++i) {
        answer += kHex[mac[i] >> 4];
        answer += kHex[mac[i] & 15];
    }
    return answer;
}

// One SMTP session over the transport: commands out, whole replies in.
class Session {
public:
    explicit Session(platform::PollLoop& loop) : loop_(loop), socket(loop) {
        socket.OnDataAvailable = [this](TObject*, uint16_t) {
            char buf[4096];
            const int n = socket.Receive(buf, sizeof buf);
            if (n > 0) received_.append(buf, static_cast<size_t>(n));
        };
        socket.OnSessionConnected = [this](TObject*, uint16_t e) { connected = e; };
        socket.OnTlsHandshakeDone = [this](TObject*, uint16_t e) { tlsDone = e; };
        socket.OnSessionClosed = [this](TObject*, uint16_t e) { closed = e; };
    }

    bool Run(const std::function<bool()>& done) { return loop_.RunUntil(done, 20s); }

    // The next whole reply, each line with its CR LF; empty when none came.
    std::string Reply() {
        size_t end = 0;
        Run([&] {
            for (size_t at = 0, eol; (eol = received_.find("\r\n", at)) != std::string::npos; at = eol + 2) {
                if (eol - at >= 4 && received_[at + 3] == ' ') {
                    end = eol + 2;
                    return true;
                }
            }
            return closed != -1;
        });
        std::string reply = received_.substr(0, end);
        received_.erase(0, end);
        return reply;
    }

    std::string Command(const std::string& line) {
        socket.SendText(line + "\r\n");
        return Reply();
    }

    int connected = -1;
    int tlsDone = -1;
    int closed = -1;

private:
    platform::PollLoop& loop_;
    std::string received_;

public:
    platform::TAsyncSocket socket;
};

class TlsPostfix : public testsupport::PostfixTlsTest {
protected:
    // Connects with TLS from the first byte and reads the greeting.
    void OpenImplicit(Session& s, const std::string& caFile) {
        s.socket.SetAddr(Server().host);
        s.socket.SetPort(std::to_string(TlsServer().tlsPort));
        s.socket.ConnectTls({"localhost", caFile});
        ASSERT_TRUE(s.Run([&] { return s.connected != -1; }));
        ASSERT_EQ(s.connected, 0) << s.socket.TlsFailureText();
        ASSERT_EQ(s.Reply().substr(0, 4), "220 ");
    }

    platform::PollLoop loop;
};

// Catches a TLS port that is not TLS, a certificate the test CA does not
// vouch for, or AUTH missing where TLS is on.
TEST_F(TlsPostfix, ImplicitTlsPortGreetsOverTlsAndOffersAuth) {
    Session s(loop);
    ASSERT_NO_FATAL_FAILURE(OpenImplicit(s, TlsServer().caFile));
    EXPECT_TRUE(s.socket.Secure());
    EXPECT_FALSE(s.socket.TlsVersion().empty());
    const std::string ehlo = s.Command("EHLO tester");
    EXPECT_EQ(ehlo.substr(0, 4), "250-");
    EXPECT_NE(ehlo.find("\r\n250-AUTH PLAIN LOGIN CRAM-MD5\r\n"), std::string::npos) << ehlo;
    EXPECT_EQ(ehlo.find("STARTTLS"), std::string::npos) << ehlo;
    EXPECT_EQ(s.Command("QUIT").substr(0, 4), "221 ");
}

// Catches a submission port that offers AUTH or takes mail in the clear,
// or whose STARTTLS does not lead to a verified session with AUTH.
TEST_F(TlsPostfix, SubmissionPortWantsStartTlsBeforeAuthAndMail) {
    Session s(loop);
    s.socket.SetAddr(Server().host);
    s.socket.SetPort(std::to_string(TlsServer().submissionPort));
    s.socket.Connect();
    ASSERT_TRUE(s.Run([&] { return s.connected != -1; }));
    ASSERT_EQ(s.connected, 0);
    ASSERT_EQ(s.Reply().substr(0, 4), "220 ");
    std::string ehlo = s.Command("EHLO tester");
    EXPECT_NE(ehlo.find("\r\n250-STARTTLS\r\n"), std::string::npos) << ehlo;
    EXPECT_EQ(ehlo.find("AUTH"), std::string::npos) << ehlo;
    EXPECT_EQ(s.Command("MAIL FROM:<tester@example.org>"), "530 5.7.0 Must issue a STARTTLS command first\r\n");
    EXPECT_EQ(s.Command("STARTTLS").substr(0, 4), "220 ");

    s.socket.StartTls({"localhost", TlsServer().caFile});
    ASSERT_TRUE(s.Run([&] { return s.tlsDone != -1; }));
    ASSERT_EQ(s.tlsDone, 0) << s.socket.TlsFailureText();
    ehlo = s.Command("EHLO tester");
    EXPECT_NE(ehlo.find("\r\n250-AUTH PLAIN LOGIN CRAM-MD5\r\n"), std::string::npos) << ehlo;
    EXPECT_EQ(ehlo.find("STARTTLS"), std::string::npos) << ehlo;
    EXPECT_EQ(s.Command("AUTH PLAIN " + Base64('\0' + TlsServer().user + '\0' + TlsServer().password)).substr(0, 4),
              "235 ");
    EXPECT_EQ(s.Command("QUIT").substr(0, 4), "221 ");
}

class TlsPostfixLogin : public TlsPostfix, public ::testing::WithParamInterface<const char*> {};

// Catches a sasldb the server cannot read (every AUTH fails), a mechanism
// the server does not really offer, or mail after AUTH not delivered.
TEST_P(TlsPostfixLogin, MechanismLogsInAndTheMailIsDelivered) {
    const std::string mechanism = GetParam();
    const std::string& user = TlsServer().user;
    const std::string& password = TlsServer().password;
    Session s(loop);
    ASSERT_NO_FATAL_FAILURE(OpenImplicit(s, TlsServer().caFile));
    s.Command("EHLO tester");
    std::string reply;
    if (mechanism == "PLAIN") {
        reply = s.Command("AUTH PLAIN " + Base64('\0' + user + '\0' + password));
    } else if (mechanism == "LOGIN") {
        EXPECT_EQ(s.Command("AUTH LOGIN"), "334 VXNlcm5hbWU6\r\n");  // "Username:"
        EXPECT_EQ(s.Command(Base64(user)), "334 UGFzc3dvcmQ6\r\n");  // "Password:"
        reply = s.Command(Base64(password));
    } else {
        const std::string challenge = s.Command("AUTH CRAM-MD5");
        ASSERT_EQ(challenge.substr(0, 4), "334 ");
        reply = s.Command(Base64(CramMd5Answer(user, password, Unbase64(challenge.substr(4, challenge.size() - 6)))));
    }
    EXPECT_EQ(reply, "235 2.7.0 Authentication successful\r\n");

    const std::string token = "tls-" + mechanism + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    EXPECT_EQ(s.Command("MAIL FROM:<tester@example.org>").substr(0, 4), "250 ");
    EXPECT_EQ(s.Command("RCPT TO:<someone@example.net>").substr(0, 4), "250 ");
    EXPECT_EQ(s.Command("DATA").substr(0, 4), "354 ");
    EXPECT_EQ(s.Command("Subject: " + token + "\r\n\r\nover TLS\r\n.").substr(0, 4), "250 ");
    EXPECT_EQ(s.Command("QUIT").substr(0, 4), "221 ");
    const auto message = Mailbox().WaitForMessage("Subject: " + token);
    ASSERT_TRUE(message.has_value()) << "nothing delivered to " << Mailbox().Dir();
    EXPECT_EQ(message->body, "over TLS\n");
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, TlsPostfixLogin, ::testing::Values("PLAIN", "LOGIN", "CRAM-MD5"));

TEST_F(TlsPostfix, WrongPasswordIsRefused) {
    Session s(loop);
    ASSERT_NO_FATAL_FAILURE(OpenImplicit(s, TlsServer().caFile));
    s.Command("EHLO tester");
    EXPECT_EQ(s.Command("AUTH PLAIN " + Base64('\0' + TlsServer().user + '\0' + "not-the-password")).substr(0, 38),
              "535 5.7.8 Error: authentication failed");
    EXPECT_EQ(s.Command("MAIL FROM:<tester@example.org>").substr(0, 4), "250 ");
    EXPECT_EQ(s.Command("RCPT TO:<someone@example.net>").substr(0, 4), "554 ");  // no mail without a login
    s.Command("QUIT");
}

// The system's trust store alone does not know the test CA: the real
// server's certificate is refused with a text a person can act on.
TEST_F(TlsPostfix, WithoutTheTestCaTheCertificateIsRefused) {
    Session s(loop);
    s.socket.SetAddr(Server().host);
    s.socket.SetPort(std::to_string(TlsServer().tlsPort));
    s.socket.ConnectTls({"localhost", ""});
    ASSERT_TRUE(s.Run([&] { return s.connected != -1; }));
    EXPECT_EQ(s.connected, platform::socket_error::kTlsCertificateUntrusted);
    EXPECT_EQ(s.socket.TlsFailureText(),
              "certificate verify failed: unable to get local issuer certificate for localhost (certificate "
              "CN=localhost, issued by CN=Ostrel Vorbel test CA)");
    EXPECT_EQ(s.closed, -1);  // no session was open
}

}  // namespace
