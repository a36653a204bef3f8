// SPDX-License-Identifier: MIT
// Timeouts against a scripted server that goes silent: the wait for the
// connection, for each reply and for each message line, on a clock the
// tests move by hand, so that no test waits for one to pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/TlsTestServer.h"

namespace smtptest {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testsupport::FakeSmtpServer;

constexpr const char* kTimedOut = "500 Connection timed out (Winsock error #10060)";

class TimeoutTest : public ClientFixture {
protected:
    TimeoutTest() : ClientFixture([this] { return now; }) {}

    // Moves the clock, then lets the loop take one whole turn, in which a
    // timer due by then has fired and its report has been delivered.
    void Advance(milliseconds by) {
        now += by;
        bool turned = false;
        loop.Post([&] { turned = true; });
        ASSERT_TRUE(RunUntil([&] { return turned; }));
        Settle();
    }

    void Mailer(std::vector<std::string> recipients = {"b@y"}) {
        client->SetSignOn("me");
        client->SetFromName("a@x");
        TStringList rcpt;
        for (auto& r : recipients) rcpt.Add(r);
        client->SetRcptName(&rcpt);
        client->SetHdrFrom("a@x");
        client->SetHdrTo("b@y");
        client->SetHdrSubject("Hi");
    }

    bool Sent(const std::string& command) const {
        const auto commands = Only("command");
        return std::find(commands.begin(), commands.end(), "command " + command) != commands.end();
    }

    // The request ended once with 10060, the connection is gone, and the
    // client has nothing left of the request.
    void ExpectTimedOut(TSmtpRequest rq) {
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{rq, 10060}}));
        EXPECT_EQ(client->LastResponse(), kTimedOut);
        EXPECT_EQ(client->StatusCode, 500);
        EXPECT_EQ(client->ErrorMessage(), kTimedOut);
        EXPECT_FALSE(client->Connected);
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_EQ(loop.ArmedTimers(), 0u);
    }

    platform::MonotonicTime now{};
};

// Where the server goes silent: after the connection (no greeting), or
// after a command, which gets no reply.
enum Step { kGreeting, kHelo, kMailFrom, kSecondRcpt, kData, kDot, kQuit, kRset, kVrfy };

struct Silence {
    Step step;
    const char* name;
    const char* last;  // the last command sent, none for the greeting
    milliseconds wait;  // what the RFC 5321 set gives that step
    TSmtpRequest request;
};

void PrintTo(const Silence& s, std::ostream* os) { *os << s.name; }

class SilenceTest : public TimeoutTest, public ::testing::WithParamInterface<Silence> {
protected:
    // The exchange answered up to the silent step, which gets no reply.
    static void Script(FakeSmtpServer& server, Step step) {
        if (step != kGreeting) server.Reply("220 hi");
        auto answer = [step](Step at, const char* reply) { return step > at ? reply : ""; };
        switch (step) {
        case kGreeting: break;
        case kHelo: server.Expect("HELO me"); break;
        case kMailFrom:
        case kSecondRcpt:
        case kData:
        case kDot:
            server.Expect("MAIL FROM:<a@x>", answer(kMailFrom, "250 ok"));
            if (step > kMailFrom)
                server.Expect("RCPT TO:<b@y>", "250 ok").Expect("RCPT TO:<c@y>", answer(kSecondRcpt, "250 ok"));
            if (step > kSecondRcpt) server.Expect("DATA", answer(kData, "354 go"));
            if (step > kData) server.ReadData();
            break;
        case kQuit: server.Expect("QUIT"); break;
        case kRset: server.Expect("RSET"); break;
        case kVrfy: server.Expect("VRFY b@y"); break;
        }
        server.WaitForClose();
    }
};

// A server that says nothing more: the wait ends the request, not sooner
// and not later, whatever step it is in.
TEST_P(SilenceTest, EndsTheRequestWhenItsWaitHasPassed) {
    const Silence& s = GetParam();
    FakeSmtpServer server;
    Script(server, s.step);
    Mailer({"b@y", "c@y"});
    client->SetTimeouts(TSmtpTimeouts::Rfc5321());
    client->SetHost("127.0.0.1");
    client->SetPort(server.PortText());
    if (s.request == smtpRqOpen) {
        client->Open();
    } else {
        client->Connect();
        ASSERT_TRUE(WaitDone());
        done.clear();
        events.clear();
        switch (s.request) {
        case smtpRqQuit: client->Quit(); break;
        case smtpRqRset: client->Rset(); break;
        case smtpRqVrfy: client->Vrfy(); break;
        default: client->Mail(); break;
        }
    }
    if (s.last)
        ASSERT_TRUE(RunUntil([&] { return Sent(s.last); }));
    else
        ASSERT_TRUE(RunUntil([&] { return client->State() == smtpWaitingBanner; }));

    Advance(s.wait - 1ms);
    EXPECT_TRUE(done.empty()) << "ended before its wait had passed";
    EXPECT_TRUE(client->Connected);
    Advance(1ms);
    ExpectTimedOut(s.request);
    EXPECT_EQ(Only("closed"), (std::vector<std::string>{"closed 0"}));
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
    EXPECT_TRUE(server.ClientClosed());
    // Nothing went out after the command that got no reply.
    const std::string received = server.Received();
    if (s.last) {
        const std::string tail = std::string(s.last) + "\r\n";
        ASSERT_GE(received.size(), tail.size());
        EXPECT_EQ(received.substr(received.size() - tail.size()), tail);
    } else {
        EXPECT_EQ(received, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rfc5321Waits, SilenceTest,
                         ::testing::Values(Silence{kGreeting, "Greeting", nullptr, 5min, smtpRqOpen},
                                           Silence{kHelo, "Helo", "HELO me", 5min, smtpRqOpen},
                                           Silence{kMailFrom, "MailFrom", "MAIL FROM:<a@x>", 5min, smtpRqMail},
                                           Silence{kSecondRcpt, "SecondRcpt", "RCPT TO:<c@y>", 5min, smtpRqMail},
                                           Silence{kData, "Data", "DATA", 2min, smtpRqMail},
                                           Silence{kDot, "Dot", ".", 10min, smtpRqMail},
                                           Silence{kQuit, "Quit", "QUIT", 5min, smtpRqQuit},
                                           Silence{kRset, "Rset", "RSET", 5min, smtpRqRset},
                                           Silence{kVrfy, "Vrfy", "VRFY b@y", 5min, smtpRqVrfy}),
                         [](const ::testing::TestParamInfo<Silence>& info) { return std::string(info.param.name); });

// The road to a secure session has the same waits: a server silent in the
// TLS handshake (from the first byte, or after its STARTTLS go-ahead), or
// after EHLO or AUTH over TLS, ends the Open once with 10060.
enum SecureStep { kImplicitHandshake, kStartTlsHandshake, kEhloOverTls, kAuth };

struct SecureSilence {
    SecureStep step;
    const char* name;
    milliseconds wait;
};

void PrintTo(const SecureSilence& s, std::ostream* os) { *os << s.name; }

class SecureSilenceTest : public TimeoutTest, public ::testing::WithParamInterface<SecureSilence> {};

TEST_P(SecureSilenceTest, EndsTheOpenWhenItsWaitHasPassed) {
    const SecureSilence& s = GetParam();
    FakeSmtpServer server;
    bool silent = false;  // the server has had the line it will not answer
    if (s.step != kImplicitHandshake) {
        server.Reply("220 hi").Expect("EHLO me", "250-fake\r\n250 STARTTLS").Expect("STARTTLS", "220 ready");
        if (s.step != kStartTlsHandshake) {
            server.StartTls().Expect("EHLO me", s.step == kAuth ? "250-fake\r\n250 AUTH PLAIN" : "");
            if (s.step == kAuth) server.ExpectPrefix("AUTH PLAIN ");
        }
    }
    server.WaitForClose();
    client->SetSignOn("me");
    client->SetHost("127.0.0.1");
    client->SetPort(server.PortText());
    client->SetCaFile(testsupport::TestPki::Get().CaFile());
    client->SetSecurity(s.step == kImplicitHandshake ? smtpSecurityImplicitTls : smtpSecurityStartTls);
    client->SetUserName("tim");
    client->SetPassword("secret");
    client->SetTimeouts(TSmtpTimeouts::Rfc5321());
    client->Open();
    switch (s.step) {
    case kImplicitHandshake: silent = RunUntil([&] { return client->State() == smtpConnecting; }); break;
    case kStartTlsHandshake: silent = RunUntil([&] { return client->State() == smtpTlsHandshake; }); break;
    case kEhloOverTls: silent = RunUntil([&] { return client->Socket->Secure() && Sent("EHLO me"); }); break;
    case kAuth: silent = RunUntil([&] { return Sent("AUTH PLAIN ****"); }); break;
    }
    ASSERT_TRUE(silent);

    Advance(s.wait - 1ms);
    EXPECT_TRUE(done.empty()) << "ended before its wait had passed";
    Advance(1ms);
    ExpectTimedOut(smtpRqOpen);
    EXPECT_EQ(client->Password(), "") << "the secret outlived the request";
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
    EXPECT_TRUE(server.ClientClosed());
}

INSTANTIATE_TEST_SUITE_P(Rfc5321Waits, SecureSilenceTest,
                         ::testing::Values(SecureSilence{kImplicitHandshake, "ImplicitTlsHandshake", 5min},
                                           SecureSilence{kStartTlsHandshake, "StartTlsHandshake", 5min},
                                           SecureSilence{kEhloOverTls, "EhloOverTls", 5min},
                                           SecureSilence{kAuth, "Auth", 5min}),
                         [](const ::testing::TestParamInfo<SecureSilence>& info) { return std::string(info.param.name); });

// One wait covers the name lookup too: a lookup still under way when it
// passes reports nothing over the timeout, and the client connects anew.
TEST_F(TimeoutTest, LookupUnderWayTimesOutAndTheClientConnectsAgain) {
    TSmtpTimeouts timeouts;
    timeouts.Connect = 30s;
    client->SetTimeouts(timeouts);
    client->SetHost("localhost");
    client->SetPort("25");
    client->Open();
    // The timer fires at the start of the loop's next turn, before the
    // lookup's result can be taken.
    Advance(30s);
    ExpectTimedOut(smtpRqOpen);
    EXPECT_TRUE(Only("closed").empty()) << "no connection was opened";

    FakeSmtpServer server;
    ConnectTo(server);
    EXPECT_EQ(loop.ArmedTimers(), 0u);
    Advance(1h);
    EXPECT_TRUE(done.empty()) << "the late lookup reports nothing";
    EXPECT_TRUE(client->Connected);
}

// The wait is for the whole reply: bytes that keep coming, or lines of a
// reply that goes on, do not start it again.
class TrickleTest : public TimeoutTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(TrickleTest, DoesNotPutOffTheEnd) {
    const std::vector<std::string>& pieces = GetParam();
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("RSET");
    for (const std::string& piece : pieces) server.Hold().Send(piece);
    server.WaitForClose();
    TSmtpTimeouts timeouts;
    timeouts.Reply = 100ms;
    client->SetTimeouts(timeouts);
    client->Rset();

    // A piece every 30 ms: the fourth comes at 90 ms, and the reply is
    // still not whole at 100 ms.
    size_t arrived = 0;
    for (const std::string& piece : pieces) {
        server.Release();
        arrived += piece.size();
        ASSERT_TRUE(RunUntil([&] {
            size_t seen = static_cast<size_t>(client->ReceiveLength);
            for (const auto& r : responses) seen += r.size() + 2;
            return seen == arrived;
        }));
        EXPECT_TRUE(done.empty());
        Advance(30ms);
    }
    ExpectTimedOut(smtpRqRset);
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
    EXPECT_EQ(server.Received(), "RSET\r\n");
}

INSTANTIATE_TEST_SUITE_P(Replies, TrickleTest,
                         ::testing::Values(std::vector<std::string>{"2", "5", "0", " "},
                                           std::vector<std::string>{"250-a\r\n", "250-b\r\n", "250-c\r\n",
                                                                    "250-d\r\n"}),
                         [](const auto& info) { return info.index == 0 ? "BytesOfOneLine" : "LinesOfOneReply"; });

// A reply that comes just before the wait passes stops it for good; so
// does a greeting.
TEST_F(TimeoutTest, ReplyJustInTimeStopsTheWait) {
    FakeSmtpServer server;
    server.Hold().Reply("220 hi").Expect("RSET").Hold().Reply("250 ok");
    TSmtpTimeouts timeouts;
    timeouts.Connect = 100ms;
    timeouts.Reply = 100ms;
    client->SetTimeouts(timeouts);
    client->SetHost("127.0.0.1");
    client->SetPort(server.PortText());
    client->Connect();
    ASSERT_TRUE(RunUntil([&] { return client->State() == smtpWaitingBanner; }));
    Advance(99ms);
    server.Release();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqConnect, 0}));
    EXPECT_EQ(loop.ArmedTimers(), 0u);

    client->Rset();
    ASSERT_TRUE(RunUntil([&] { return Sent("RSET"); }));
    Advance(99ms);
    server.Release();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqRset, 0}));
    EXPECT_EQ(loop.ArmedTimers(), 0u);
    Advance(1h);
    EXPECT_EQ(done.size(), 2u);
    EXPECT_TRUE(client->Connected);
    EXPECT_EQ(client->LastResponse(), "250 ok");
}

// A server that stops reading in the middle of the message: each line has
// its own wait, so a message that keeps flowing never times out however
// long it takes, and the line the transport cannot hand on does.
TEST_F(TimeoutTest, ServerThatStopsReadingMidBodyTimesOutTheLine) {
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("DATA", "354 go").Hold().WaitForClose();
    client->SetTimeouts(TSmtpTimeouts::Rfc5321());
    const std::string line(1000, 'x');
    size_t lines = 0;
    client->OnGetData = [&](TObject*, int32_t, char* buffer, int32_t, bool&) {
        // Each line is asked for two minutes after the one before it.
        now += 2min;
        ++lines;
        std::memcpy(buffer, line.c_str(), line.size() + 1);
    };
    client->Data();
    // Past 256 KiB waiting, the transport holds its report of the line
    // taken until the server reads again, which it does not.
    ASSERT_TRUE(RunUntil([&] { return client->Socket->BufferedBytes() > 256 * 1024; }));
    Settle();
    const size_t taken = lines;
    EXPECT_GT(taken, 100u) << "lines kept flowing for far longer than one wait";
    EXPECT_TRUE(done.empty());

    Advance(3min - 1ms);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(lines, taken) << "the transport took another line";
    Advance(1ms);
    ExpectTimedOut(smtpRqData);
    EXPECT_EQ(lines, taken);
    server.Release();
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
    EXPECT_TRUE(server.ClientClosed());
    EXPECT_EQ(server.Received().find("\r\n.\r\n"), std::string::npos) << "the message was never ended";
}

// Without timeouts the client arms no timer at all, and with them it sends
// the same bytes and tells the same events.
TEST_F(TimeoutTest, OffByDefaultAndOnChangesNothingOnTheWire) {
    EXPECT_EQ(client->Timeouts(), TSmtpTimeouts{});
    client->pinnedTime = LocalDateTime{2026, 3, 2, 9, 5, 7, 1};
    Mailer({"b@y", "c@y"});
    Body({"one", "two"});
    size_t mostArmed = 0;
    const auto logState = client->OnStateChanged;
    client->OnStateChanged = [&](TObject* sender) {
        mostArmed = std::max(mostArmed, loop.ArmedTimers());
        logState(sender);
    };
    auto exchange = [&](std::string& received) {
        FakeSmtpServer server;
        server.Reply("220 hi")
            .Expect("HELO me", "250 hello")
            .Expect("MAIL FROM:<a@x>", "250 ok")
            .Expect("RCPT TO:<b@y>", "550 no")
            .Expect("RCPT TO:<c@y>", "250 ok")
            .Expect("DATA", "354 go")
            .ReadData("250 queued")
            .Expect("QUIT", "221 bye")
            .Close();
        client->SetHost("127.0.0.1");
        client->SetPort(server.PortText());
        done.clear();
        events.clear();
        mostArmed = 0;
        client->Open();
        ASSERT_TRUE(WaitDone(1));
        client->Mail();
        ASSERT_TRUE(WaitDone(2));
        client->Quit();
        ASSERT_TRUE(WaitDone(3));
        ASSERT_TRUE(RunUntil([&] { return !client->Connected; }));
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 0}, {smtpRqMail, 0}, {smtpRqQuit, 0}}));
        received = server.Received();
    };

    std::string plain;
    exchange(plain);
    const auto plainEvents = events;
    EXPECT_EQ(mostArmed, 0u) << "a timer was armed with every timeout off";

    client->SetTimeouts(TSmtpTimeouts::Rfc5321());
    std::string timed;
    exchange(timed);
    EXPECT_EQ(mostArmed, 1u);
    EXPECT_EQ(loop.ArmedTimers(), 0u);
    EXPECT_EQ(timed, plain);
    EXPECT_EQ(events, plainEvents);
}

}  // namespace
}  // namespace smtptest
