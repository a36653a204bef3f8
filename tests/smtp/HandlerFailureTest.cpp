// SPDX-License-Identifier: MIT
// Handlers of the owner that raise: wherever it happens, the request ends
// exactly once, with a non-zero error and texts that say why, the client is
// back in smtpReady with nothing of the request left behind, and the next
// request runs as itself.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;

enum class Handler { Command, Display, StateChanged, Response };
enum class Point { HeloInOpen, FirstRcpt, SecondRcpt, StepBoundary, FirstHeaderLine, BodyLine, Dot };

// How far the server gets in Open and Mail: each stage is one exchange.
enum Stage {
    kGreeting,       // "220 hi"
    kHelo,           // HELO me, 250
    kMailFrom,       // MAIL FROM, 250
    kFirstRcpt,      // RCPT TO:<b@y>, 250
    kSecondRcpt,     // RCPT TO:<c@y>, 250
    kData,           // DATA, then 354 and an early line in the same segment
    kFirstBodyLine,  // the header and the first body line, then another early line
    kMessage,        // the rest of the message and ".", 250
};

struct Fault {
    Handler handler;
    Point point;
    // What the handler is given when it raises: the command, the displayed
    // text, the reply line, or for OnStateChanged the new state and the last
    // command that went out before it.
    const char* trigger;
    Stage reached;  // the last exchange the server sees
    bool dropped;   // the server was inside the message: the client drops the connection
};

std::string HandlerName(Handler h);
std::string PointName(Point p);

void PrintTo(const Fault& f, std::ostream* os) { *os << HandlerName(f.handler) << " at " << PointName(f.point); }

std::string HandlerName(Handler h) {
    switch (h) {
    case Handler::Command: return "OnCommand";
    case Handler::Display: return "OnDisplay";
    case Handler::StateChanged: return "OnStateChanged";
    case Handler::Response: return "OnResponse";
    }
    return "?";
}

std::string PointName(Point p) {
    switch (p) {
    case Point::HeloInOpen: return "HeloInOpen";
    case Point::FirstRcpt: return "FirstRcpt";
    case Point::SecondRcpt: return "SecondRcpt";
    case Point::StepBoundary: return "StepBoundary";
    case Point::FirstHeaderLine: return "FirstHeaderLine";
    case Point::BodyLine: return "BodyLine";
    case Point::Dot: return "Dot";
    }
    return "?";
}

class HandlerFailureTest : public ClientFixture, public ::testing::WithParamInterface<Fault> {
protected:
    // The exchange up to `reached`, then QUIT, or the close of a dropped
    // connection. Nothing else is accepted.
    static void Script(FakeSmtpServer& server, Stage reached, bool dropped) {
        server.Reply("220 hi");
        if (reached >= kHelo) server.Expect("HELO me", "250 hello");
        if (reached >= kMailFrom) server.Expect("MAIL FROM:<a@x>", "250 a ok");
        if (reached >= kFirstRcpt) server.Expect("RCPT TO:<b@y>", "250 b ok");
        if (reached >= kSecondRcpt) server.Expect("RCPT TO:<c@y>", "250 c ok");
        if (reached >= kData) server.Expect("DATA").Send("354 go\r\n250 early\r\n");
        if (reached >= kFirstBodyLine) {
            server.Expect("From: a@x").Expect("To: b@y").Expect("Subject: Hi").Expect("Sender: a@x");
            server.Expect("Mime-Version: 1.0").ExpectPrefix("Content-Type: text/plain;").ExpectPrefix("Date: ");
            server.Expect("").Expect("body 1", "250 later");
        }
        if (reached >= kMessage) server.ReadData("250 queued");
        if (dropped)
            server.WaitForClose();
        else
            server.Expect("QUIT", "221 bye");
    }
};

TEST_P(HandlerFailureTest, EndsTheRequestOnceAndLeavesNothingBehind) {
    const Fault& f = GetParam();
    FakeSmtpServer server;
    Script(server, f.reached, f.dropped);

    client->SetHost("127.0.0.1");
    client->SetPort(server.PortText());
    client->SetSignOn("me");
    client->SetFromName("a@x");
    TStringList rcpt{"b@y", "c@y"};
    client->SetRcptName(&rcpt);
    client->SetHdrFrom("a@x");
    client->SetHdrTo("b@y");
    client->SetHdrSubject("Hi");
    // The body goes on until the early line that follows its first line has
    // been read, so that the line surely arrives while the body is sent.
    const auto laterSeen = [&] {
        return std::find(responses.begin(), responses.end(), "250 later") != responses.end();
    };
    client->OnGetData = [&](TObject*, int32_t n, char* line, int32_t maxLen, bool& more) {
        if (n > 1 && laterSeen()) {
            more = false;
            return;
        }
        std::snprintf(line, static_cast<size_t>(maxLen) + 1, "body %d", n);
    };

    const std::string cause = "handler failed at " + std::string(f.trigger);
    bool raised = false;
    std::string lastCommand;
    const auto raiseOn = [&](Handler h, const std::string& seen) {
        if (h != f.handler || raised || seen != f.trigger) return;
        raised = true;
        throw std::runtime_error(cause);
    };
    client->OnCommand = [&, log = client->OnCommand](TObject* s, const std::string& m) {
        log(s, m);
        raiseOn(Handler::Command, m);
        lastCommand = m;
    };
    client->OnDisplay = [&, log = client->OnDisplay](TObject* s, const std::string& m) {
        log(s, m);
        raiseOn(Handler::Display, m);
    };
    client->OnStateChanged = [&, log = client->OnStateChanged](TObject* s) {
        log(s);
        raiseOn(Handler::StateChanged, StateName(client->State()) + " after " + lastCommand);
    };
    client->OnResponse = [&, log = client->OnResponse](TObject* s, const std::string& m) {
        log(s, m);
        raiseOn(Handler::Response, m);
    };

    client->Open();
    ASSERT_TRUE(WaitDone(1));
    TSmtpRequest failed = smtpRqOpen;
    if (f.point != Point::HeloInOpen) {
        ASSERT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 0}}));
        client->Mail();
        ASSERT_TRUE(WaitDone(2));
        failed = smtpRqMail;
    }
    Settle();
    EXPECT_TRUE(raised);
    EXPECT_EQ(done.back(), (RequestDoneRecord{failed, 451}));
    EXPECT_EQ(done.size(), failed == smtpRqOpen ? 1u : 2u) << "one report for the request";

    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_FALSE(client->InSequence);
    EXPECT_TRUE(client->StepSet.Empty());
    EXPECT_EQ(client->Socket->OnDataSent, nullptr);
    EXPECT_EQ(client->LastResponse(), "451 " + cause);
    EXPECT_EQ(client->ErrorMessage(), client->LastResponse());
    EXPECT_EQ(client->StatusCode, 451);
    EXPECT_EQ(client->RequestResult, 451);
    if (f.dropped) {
        EXPECT_TRUE(RunUntil([&] { return !client->Connected; }));
    }

    // The next request runs as itself: only QUIT reaches the server, or
    // nothing at all where the connection was dropped.
    const size_t before = done.size();
    client->Quit();
    ASSERT_TRUE(WaitDone(before + 1));
    Settle();
    EXPECT_EQ(done.size(), before + 1);
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqQuit, 0}));
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
}

// OnCommand never fires for the lines of the message, and OnStateChanged
// not between them (their state is set without a report), so those two
// have no rows at the first header line and at a body line.
INSTANTIATE_TEST_SUITE_P(
    EveryPoint, HandlerFailureTest,
    ::testing::Values(
        Fault{Handler::Command, Point::HeloInOpen, "HELO me", kGreeting, false},
        Fault{Handler::Command, Point::FirstRcpt, "RCPT TO:<b@y>", kMailFrom, false},
        Fault{Handler::Command, Point::SecondRcpt, "RCPT TO:<c@y>", kFirstRcpt, false},
        Fault{Handler::Command, Point::StepBoundary, "DATA", kSecondRcpt, false},
        Fault{Handler::Command, Point::Dot, ".", kFirstBodyLine, true},

        Fault{Handler::Display, Point::HeloInOpen, "> HELO me", kGreeting, false},
        Fault{Handler::Display, Point::FirstRcpt, "> RCPT TO:<b@y>", kMailFrom, false},
        Fault{Handler::Display, Point::SecondRcpt, "> RCPT TO:<c@y>", kFirstRcpt, false},
        Fault{Handler::Display, Point::StepBoundary, "> DATA", kSecondRcpt, false},
        Fault{Handler::Display, Point::FirstHeaderLine, "> From: a@x", kData, true},
        Fault{Handler::Display, Point::BodyLine, "> body 1", kData, true},
        Fault{Handler::Display, Point::Dot, "> .", kFirstBodyLine, true},

        Fault{Handler::StateChanged, Point::HeloInOpen, "smtpWaitingResponse after ", kGreeting, false},
        Fault{Handler::StateChanged, Point::FirstRcpt, "smtpWaitingResponse after MAIL FROM:<a@x>", kMailFrom,
              false},
        Fault{Handler::StateChanged, Point::SecondRcpt, "smtpWaitingResponse after RCPT TO:<b@y>", kFirstRcpt,
              false},
        Fault{Handler::StateChanged, Point::StepBoundary, "smtpInternalReady after RCPT TO:<c@y>", kSecondRcpt,
              false},
        Fault{Handler::StateChanged, Point::Dot, "smtpWaitingResponse after DATA", kFirstBodyLine, true},

        // The reply whose handling runs the point; at a body line, a line
        // the server sends while the body goes out.
        Fault{Handler::Response, Point::HeloInOpen, "220 hi", kGreeting, true},
        Fault{Handler::Response, Point::FirstRcpt, "250 a ok", kMailFrom, false},
        Fault{Handler::Response, Point::SecondRcpt, "250 b ok", kFirstRcpt, false},
        Fault{Handler::Response, Point::StepBoundary, "250 c ok", kSecondRcpt, false},
        Fault{Handler::Response, Point::FirstHeaderLine, "354 go", kData, true},
        Fault{Handler::Response, Point::BodyLine, "250 later", kFirstBodyLine, true},
        Fault{Handler::Response, Point::Dot, "250 queued", kMessage, false}),
    [](const auto& info) { return HandlerName(info.param.handler) + "_" + PointName(info.param.point); });

class HandlerRaisesTest : public ClientFixture {};

// A handler that aborts and then raises: the abort ends the request, and
// the exception after it adds no second report.
TEST_F(HandlerRaisesTest, AbortThenRaiseInAHandlerReportsOnce) {
    FakeSmtpServer server;
    server.Reply("220 hi").WaitForClose();
    client->OnDisplay = [&](TObject*, const std::string& m) {
        if (m != "> HELO me") return;
        client->Abort();
        throw std::runtime_error("gave up");
    };
    client->SetHost("127.0.0.1");
    client->SetPort(server.PortText());
    client->SetSignOn("me");
    client->Open();
    ASSERT_TRUE(WaitDone());
    Settle();
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 10004}}));
    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_FALSE(client->Connected);
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
}

// A handler inside the call of the owner that aborts and then raises: the
// Abort has ended the request, but the call raises, so its report is
// withdrawn. The caller gets the exception or a report, never both, and
// the next request reports as itself.
TEST_F(HandlerRaisesTest, AbortThenRaiseInsideTheCallGivesOnlyTheException) {
    const auto abortAndRaise = [this] {
        client->Abort();
        throw std::runtime_error("gave up");
    };
    const struct {
        const char* what;
        bool connected;
        std::function<void()> arm;
        std::function<void()> call;
    } cases[] = {
        {"OnCommand of MAIL FROM in Mail", true,
         [&] {
             client->OnCommand = [&](TObject*, const std::string& m) {
                 if (m.starts_with("MAIL FROM:")) abortAndRaise();
             };
         },
         [&] { client->Mail(); }},
        {"OnCommand of QUIT in Quit", true,
         [&] {
             client->OnCommand = [&](TObject*, const std::string& m) {
                 if (m == "QUIT") abortAndRaise();
             };
         },
         [&] { client->Quit(); }},
        {"OnDisplay of RSET in Rset", true,
         [&] {
             client->OnDisplay = [&](TObject*, const std::string& m) {
                 if (m == "> RSET") abortAndRaise();
             };
         },
         [&] { client->Rset(); }},
        {"OnCommand of the first recipient in RcptTo", true,
         [&] { client->OnCommand = [&](TObject*, const std::string&) { abortAndRaise(); }; },
         [&] { client->RcptTo(); }},
        {"OnStateChanged to smtpDnsLookup in Connect", false,
         [&] {
             client->OnStateChanged = [&](TObject*) {
                 if (client->State() == smtpDnsLookup) abortAndRaise();
             };
         },
         [&] { client->Connect(); }},
        {"OnStateChanged to smtpDnsLookup in Open", false,
         [&] {
             client->OnStateChanged = [&](TObject*) {
                 if (client->State() == smtpDnsLookup) abortAndRaise();
             };
         },
         [&] { client->Open(); }},
    };
    client->SetFromName("a@x");
    TStringList rcpt{"b@y"};
    client->SetRcptName(&rcpt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSmtpServer server;
        if (c.connected) {
            ConnectTo(server);
            server.WaitForClose();
        } else {
            server.AllowUnfinished();
            client->SetHost("localhost");
        }
        done.clear();
        c.arm();
        EXPECT_THROW(c.call(), std::runtime_error);
        AttachLog(*client);
        Settle();
        EXPECT_EQ(done, std::vector<RequestDoneRecord>{});
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_FALSE(client->Connected);
        client->Quit();
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqQuit, 0}}));
        EXPECT_TRUE(RunUntil([&] { return server.Idle() || !c.connected; }));
    }
}

// A handler that raises inside the call that starts a request: the caller
// gets the exception, nothing went out, no report follows, and the next
// request runs as itself.
TEST_F(HandlerRaisesTest, RaiseInsideTheStartingCallReachesTheCaller) {
    FakeSmtpServer server;
    ConnectTo(server);
    client->SetSignOn("me");
    client->SetFromName("a@x");
    TStringList rcpt{"b@y"};
    client->SetRcptName(&rcpt);
    const struct {
        const char* what;
        std::function<void()> arm;
        std::function<void()> call;
    } cases[] = {
        {"OnStateChanged in Rset",
         [&] { client->OnStateChanged = [](TObject*) { throw std::runtime_error("state"); }; },
         [&] { client->Rset(); }},
        {"OnCommand in Helo",
         [&] { client->OnCommand = [](TObject*, const std::string&) { throw std::runtime_error("cmd"); }; },
         [&] { client->Helo(); }},
        {"OnDisplay in the first step of Mail",
         [&] { client->OnDisplay = [](TObject*, const std::string&) { throw std::runtime_error("display"); }; },
         [&] { client->Mail(); }},
        {"OnCommand in the first recipient of RcptTo",
         [&] { client->OnCommand = [](TObject*, const std::string&) { throw std::runtime_error("cmd"); }; },
         [&] { client->RcptTo(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arm();
        EXPECT_THROW(c.call(), std::runtime_error);
        AttachLog(*client);
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_FALSE(client->InSequence);
        Settle();
        EXPECT_TRUE(done.empty());
    }
    server.Expect("RSET", "250 ok");
    client->Rset();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqRset, 0}}));
    EXPECT_EQ(server.Received(), "RSET\r\n");

    // Connect, too, and the sequence that starts with it.
    client->Abort();
    done.clear();
    client->OnStateChanged = [&](TObject*) {
        if (client->State() == smtpDnsLookup) throw std::runtime_error("lookup");
    };
    client->SetHost("localhost");
    EXPECT_THROW(client->Connect(), std::runtime_error);
    EXPECT_THROW(client->Open(), std::runtime_error);
    EXPECT_EQ(client->State(), smtpReady);
    Settle();
    EXPECT_TRUE(done.empty());
}

// Handlers that the connection runs: a raise ends the request once, with
// 451. A connection whose greeting was not yet accepted is dropped; one
// that has been greeted stays usable.
TEST_F(HandlerRaisesTest, RaiseWhileConnectingEndsTheRequestOnce) {
    enum Connection { Never, Dropped, Kept };
    const struct {
        const char* what;
        const char* host;
        TSmtpState raiseAt;     // OnStateChanged raises on this state...
        bool sessionConnected;  // ...or else OnSessionConnected raises
        Connection connection;
    } cases[] = {
        {"lookup of a name done", "localhost", smtpConnecting, false, Never},
        {"lookup of an address done, inside Connect", "127.0.0.1", smtpConnecting, false, Never},
        {"connection open, no greeting yet", "127.0.0.1", smtpWaitingBanner, false, Dropped},
        {"greeting accepted", "127.0.0.1", smtpConnected, false, Kept},
        {"OnSessionConnected", "127.0.0.1", smtpReady, true, Kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client = std::make_unique<TestClient>(nullptr, loop);
        AttachLog(*client);
        done.clear();
        FakeSmtpServer server;
        if (c.connection == Kept) server.Reply("220 hi").Expect("QUIT", "221 bye");
        if (c.connection == Dropped) server.WaitForClose();
        if (c.connection == Never) server.AllowUnfinished();
        bool raised = false;
        client->OnStateChanged = [&](TObject*) {
            if (!c.sessionConnected && !raised && client->State() == c.raiseAt) {
                raised = true;
                throw std::runtime_error("state handler failed");
            }
        };
        client->OnSessionConnected = [&](TObject*, uint16_t) {
            if (c.sessionConnected) throw std::runtime_error("connected handler failed");
        };
        client->SetHost(c.host);
        client->SetPort(server.PortText());
        client->Connect();
        ASSERT_TRUE(WaitDone());
        Settle();
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 451}}));
        EXPECT_EQ(client->LastResponse().substr(0, 4), "451 ");
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_EQ(client->Connected, c.connection == Kept);
        client->Quit();
        ASSERT_TRUE(WaitDone(2));
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqQuit, 0}));
        EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
    }
}

// OnSessionClosed that raises while a request is open still ends it, once.
TEST_F(HandlerRaisesTest, RaiseWhenTheConnectionClosesEndsTheRequestOnce) {
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("RSET").Close();
    client->OnSessionClosed = [](TObject*, uint16_t) { throw std::runtime_error("closed handler failed"); };
    client->Rset();
    ASSERT_TRUE(WaitDone());
    Settle();
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqRset, 451}}));
    EXPECT_EQ(client->LastResponse(), "451 closed handler failed");
    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_FALSE(client->Connected);
}

}  // namespace
}  // namespace smtptest
