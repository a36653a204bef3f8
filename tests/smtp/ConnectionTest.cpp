// SPDX-License-Identifier: MIT
// Connect, the greeting, the reply reader and Abort, through the real
// transport on loopback against a scripted server.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;

// Runs the client against a scripted server on loopback and checks what an owner would see: the
// order of handler calls, the reply lines and the error codes. A test writes the server's script,
// starts a connect, then runs the loop until a condition holds or the request's report arrives.
// Handlers write into shared logs (events, responses, display, done), which the checks compare
// whole wherever an extra call would be an error. Checks placed before the loop runs show what a
// call did by itself. Settle comes before a check that something did not happen, to give late
// calls their chance.
class ConnectionTest : public ClientFixture {
protected:
    // Only begins the connect and returns; the caller has to run the loop. That gap lets a test
    // look at the client before anything has come back, or make a second call too early. The
    // default host is a numeric address; pass a name to have a lookup that stays open until the
    // loop runs.
    void StartConnect(FakeSmtpServer& server, const std::string& host = "127.0.0.1") {
        client->SetHost(host);
        client->SetPort(server.PortText());
        client->Connect();
    }
};

// The order an owner sees for a named host, the greeting cut from the bytes,
// and OnRequestDone only from the loop.
TEST_F(ConnectionTest, ConnectToNamedHostReportsEventsInOrder) {
    FakeSmtpServer server;
    server.Reply("220 ready");
    StartConnect(server, "localhost");
    // Checked before the loop runs: Connect has reported the lookup state and nothing else, so the
    // other eight events below must come from the loop.
    EXPECT_EQ(events, (std::vector<std::string>{"state smtpDnsLookup"})) << "lookup of a name is reported later";
    ASSERT_TRUE(WaitDone());
    // The greeting is handed out before the session counts as connected, and smtpReady is set
    // before the report, so a handler of the report finds the client ready.
    EXPECT_EQ(events,
              (std::vector<std::string>{"state smtpDnsLookup", "state smtpConnecting", "state smtpWaitingBanner",
                                        "response 220 ready", "display < 220 ready", "state smtpConnected",
                                        "connected 0", "state smtpReady", "done smtpRqConnect 0"}));
    EXPECT_TRUE(client->Connected);
    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_EQ(client->LastResponse(), "220 ready");
    EXPECT_EQ(client->StatusCode, 220);
}

TEST_F(ConnectionTest, GreetingSplitAcrossReadsIsOneLine) {
    FakeSmtpServer server;
    // Hold stops the script after two bytes, in the middle of the reply code, until Release.
    server.Send("22").Hold().Send("0 ready\r\n");
    StartConnect(server);
    // ReceiveLength counts bytes that still wait for their line end. A value of 2 shows that "22"
    // has been read, so the empty responses below mean the part was kept back, not that it has yet
    // to arrive.
    ASSERT_TRUE(RunUntil([&] { return client->ReceiveLength == 2; }));
    EXPECT_TRUE(responses.empty());
    server.Release();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(responses, (std::vector<std::string>{"220 ready"}));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqConnect, 0}));
}

TEST_F(ConnectionTest, MultiLineGreetingEndsOnceAfterItsLastLine) {
    FakeSmtpServer server;
    server.Send("220-a\r\n220-b\r\n").Hold().Send("220 c\r\n");
    StartConnect(server);
    ASSERT_TRUE(RunUntil([&] { return responses.size() == 2; }));
    // Two lines have been handed out, but the dash after 220 says more will follow, so the state
    // must not move until "220 c" arrives.
    EXPECT_EQ(client->State(), smtpWaitingBanner);
    server.Release();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Only("response"), (std::vector<std::string>{"response 220-a", "response 220-b", "response 220 c"}));
    EXPECT_EQ(Only("display").size(), 3u);
    EXPECT_EQ(Only("connected"), (std::vector<std::string>{"connected 0"}));
    // Compares the whole list, not just its last entry, so a report for each of the three lines
    // would fail here.
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 0}}));
}

// A greeting whose last line is not 220: the client closes, the request ends
// with 10004, and the refusing line stays for the owner to show.
struct RefusedGreeting {
    const char* bytes;
    // Expected in both StatusCode and RequestResult; 0 when the line does not start with a number.
    int32_t code;
    // The refusing line without its CR LF, as LastResponse and ErrorMessage must give it.
    const char* line;
};

class RefusedGreetingTest : public ConnectionTest, public ::testing::WithParamInterface<RefusedGreeting> {};

TEST_P(RefusedGreetingTest, ClosesAndReports10004) {
    FakeSmtpServer server;
    // The script ends by waiting for the close, so it is the client that has to hang up.
    server.Send(GetParam().bytes).WaitForClose();
    StartConnect(server);
    ASSERT_TRUE(WaitDone());
    // The request's error is 10004 for each row, whatever the server said; the server's own code
    // is found only in StatusCode and RequestResult.
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 10004}}));
    EXPECT_EQ(client->StatusCode, GetParam().code);
    EXPECT_EQ(client->RequestResult, GetParam().code);
    EXPECT_EQ(client->LastResponse(), GetParam().line);
    EXPECT_EQ(client->ErrorMessage(), GetParam().line);
    // The socket did open, but a session is reported as connected only after a good greeting. The
    // close is reported all the same.
    EXPECT_EQ(Only("connected"), std::vector<std::string>{});
    EXPECT_EQ(Only("closed"), (std::vector<std::string>{"closed 0"}));
    EXPECT_FALSE(client->Connected);
    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosed(); }));
}

// The second and third rows have no reply code, so the code is 0. In the third, "hello" already
// ends the greeting: the good "220 late" in the same bytes must neither rescue the connect nor
// replace "hello" as the last response.
INSTANTIATE_TEST_SUITE_P(Greetings, RefusedGreetingTest,
                         ::testing::Values(RefusedGreeting{"554 no service\r\n", 554, "554 no service"},
                                           RefusedGreeting{"\r\n", 0, ""},
                                           RefusedGreeting{"hello\r\n220 late\r\n", 0, "hello"}));

// "220" has neither a space nor a dash after the code, so the reader must take a line of just
// three characters as a last line.
TEST_F(ConnectionTest, GreetingWithoutTextIsAccepted) {
    FakeSmtpServer server;
    server.Reply("220");
    StartConnect(server);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqConnect, 0}));
}

TEST_F(ConnectionTest, RefusedConnectionReportsTransportError) {
    client->SetHost("127.0.0.1");
    client->SetPort(std::to_string(testsupport::ClosedPort()));
    client->Connect();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(client->LastResponse(), "500 Connection refused (Winsock error #10061)");
    EXPECT_EQ(client->ErrorMessage(), client->LastResponse());
    EXPECT_EQ(client->StatusCode, 500);
    // No server has replied, so RequestResult stays 0, while StatusCode takes the 500 that stands
    // before the client's own error text. After a refused greeting the two are equal.
    EXPECT_EQ(client->RequestResult, 0);
    EXPECT_FALSE(client->Connected);
    EXPECT_EQ(client->State(), smtpReady);
    // The close that follows the failure comes before the deferred report.
    EXPECT_EQ(events.back(), "done smtpRqConnect 10061");
    EXPECT_EQ(Only("closed"), (std::vector<std::string>{"closed 0"}));
}

TEST_F(ConnectionTest, FailedLookupReportsHostNotFound) {
    // The top-level domain .invalid is reserved and never resolves, so the lookup fails on any
    // network.
    client->SetHost("no-such-host.invalid");
    client->Connect();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 11001}}));
    EXPECT_EQ(client->LastResponse(), "500 Host not found (Winsock error #11001)");
    EXPECT_EQ(client->StatusCode, 500);
    EXPECT_EQ(client->RequestResult, 0);
    EXPECT_EQ(client->State(), smtpReady);
}

// An unknown service leaves the transport's LastError at 0; the request
// must still fail, with a non-zero error.
TEST_F(ConnectionTest, ConnectThatRaisesWithoutSocketErrorIsNotASuccess) {
    client->SetHost("127.0.0.1");
    client->SetPort("no-such-service");
    client->Connect();
    ASSERT_TRUE(WaitDone());
    // Stops the test unless there is exactly one report, because done[0] is read next.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].error, 10022);
    EXPECT_EQ(client->LastResponse(), "500 Unknown port 'no-such-service' (Winsock error #10022)");
    EXPECT_EQ(client->ErrorMessage(), client->LastResponse());
    EXPECT_EQ(client->State(), smtpReady);
}

TEST_F(ConnectionTest, EmptyHostRaisesAndLeavesTheClientReady) {
    client->SetHost("");
    // An empty host raises in the call itself, while an unknown port is reported through the loop.
    // The empty done list below shows that the caller does not get both the exception and a
    // report.
    EXPECT_THROW(client->Connect(), platform::ESocketException);
    EXPECT_EQ(client->State(), smtpReady);
    Settle();
    EXPECT_TRUE(done.empty());
}

TEST_F(ConnectionTest, ConnectMisuseRaisesAndChangesNothing) {
    FakeSmtpServer server;
    server.Reply("220 hi");
    StartConnect(server);
    // EXPECT_THROW checks only the type. The inner try reads the message and throws again, so the
    // outer check still sees the exception.
    EXPECT_THROW(
        {
            try {
                client->Connect();
            } catch (const SmtpException& e) {
                EXPECT_STREQ(e.what(), "SMTP not ready");
                throw;
            }
        },
        SmtpException);
    // The first connect must still end normally after the second call was refused.
    ASSERT_TRUE(WaitDone());
    // The state is smtpReady by now, so this refusal depends on the open connection and has its
    // own message.
    try {
        client->Connect();
        FAIL() << "no exception";
    } catch (const SmtpException& e) {
        EXPECT_STREQ(e.what(), "SMTP component already connected");
    }
    EXPECT_EQ(client->State(), smtpReady);
}

TEST_F(ConnectionTest, ServerClosingWhileIdleEndsNoRequest) {
    FakeSmtpServer server;
    ConnectTo(server);
    server.Close();
    ASSERT_TRUE(RunUntil([&] { return !client->Connected; }));
    // Just the close, with no change of state, because no request was open.
    EXPECT_EQ(events, (std::vector<std::string>{"closed 0"}));
    Settle();
    EXPECT_TRUE(done.empty());
}

TEST_F(ConnectionTest, LinesWhileIdleAreShownAndIgnored) {
    FakeSmtpServer server;
    ConnectTo(server);
    server.Reply("250 stray");
    // For each line the display event follows the response event, so once display has an entry
    // both are in the log.
    ASSERT_TRUE(RunUntil([&] { return !display.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"response 250 stray", "display < 250 stray"}));
    EXPECT_EQ(client->State(), smtpReady);
}

// Abort in each state: what the owner sees.
TEST_F(ConnectionTest, AbortWithNothingOpen) {
    client->Abort();
    // Checked before the loop runs: Abort goes through both states within the call, and with no
    // connection there is no close to report.
    EXPECT_EQ(events, (std::vector<std::string>{"state smtpAbort", "state smtpReady"}));
    Settle();
    EXPECT_TRUE(done.empty());
}

TEST_F(ConnectionTest, AbortDuringLookup) {
    client->SetHost("localhost");
    client->SetPort("25");
    client->Connect();
    // The loop has not run since Connect, so the lookup is sure to be still open here.
    client->Abort();
    // The error text and the state are set within Abort; only the report waits for the loop.
    EXPECT_EQ(client->LastResponse(), "500 Interrupted system call (Winsock error #10004)");
    EXPECT_EQ(client->StatusCode, 500);
    EXPECT_EQ(client->State(), smtpReady);
    ASSERT_TRUE(WaitDone());
    Settle();
    // Exactly one entry after Settle: a lookup result that comes in late must not end the request
    // a second time.
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 10004}}));
}

TEST_F(ConnectionTest, AbortWhileWaitingForGreeting) {
    FakeSmtpServer server;
    // The server sends no greeting, which keeps the client in smtpWaitingBanner for as long as the
    // test needs.
    server.WaitForClose();
    StartConnect(server);
    ASSERT_TRUE(RunUntil([&] { return client->State() == smtpWaitingBanner; }));
    client->Abort();
    EXPECT_FALSE(client->Connected);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 10004}}));
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosed(); }));
}

// Also when a state handler raises inside Abort: the caller gets that
// exception, and Abort still ends the request and drops the connection.
TEST_F(ConnectionTest, AbortWhileWaitingForReply) {
    // The plain pass has to come first: the raising handler takes the place of the one before it
    // and is not taken off again.
    for (bool handlerRaises : {false, true}) {
        SCOPED_TRACE(handlerRaises ? "state handler raises" : "plain");
        FakeSmtpServer server;
        ConnectTo(server);
        server.Expect("RSET").WaitForClose();
        client->Rset();
        ASSERT_TRUE(RunUntil([&] { return server.Idle() || server.Received().size() >= 6; }));
        if (handlerRaises) {
            client->OnStateChanged = [&](TObject*) {
                // Abort enters smtpAbort before it closes the connection, so the exception comes
                // while the close and the end of the request are still to be done.
                if (client->State() == smtpAbort) throw std::runtime_error("no abort today");
            };
            EXPECT_THROW(client->Abort(), std::runtime_error);
        } else {
            client->Abort();
        }
        ASSERT_TRUE(WaitDone());
        Settle();
        EXPECT_EQ(Only("closed"), (std::vector<std::string>{"closed 0"}));
        // One entry on the second pass too, so ConnectTo must leave no report from the pass
        // before; WaitDone could otherwise return at once on the old one.
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqRset, 10004}}));
        EXPECT_FALSE(client->Connected);
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
    }
}

TEST_F(ConnectionTest, AbortWhileConnectedAndIdle) {
    FakeSmtpServer server;
    ConnectTo(server);
    client->Abort();
    // All three come from within Abort, with the close between the two states. No request was
    // open, so no report follows.
    EXPECT_EQ(events, (std::vector<std::string>{"state smtpAbort", "closed 0", "state smtpReady"}));
    Settle();
    EXPECT_TRUE(done.empty());
}

TEST_F(ConnectionTest, LongestLineThatFitsIsReadWhole) {
    FakeSmtpServer server;
    ConnectTo(server);
    // 4 + 4089 = 4093 characters, which with CR LF makes 4095 bytes that the reader must hold at
    // once.
    const std::string line = "250 " + std::string(4089, 'x');
    ASSERT_EQ(line.size(), 4093u);
    server.Reply(line);
    ASSERT_TRUE(RunUntil([&] { return !responses.empty(); }));
    EXPECT_EQ(responses[0], line);
}

// A buffer full of bytes without CR LF can never become a line: the open
// request ends once with an error, and the connection is dropped instead
// of the transport calling the reader for ever.
TEST_F(ConnectionTest, FullBufferWithoutLineEndEndsRequestAndDropsConnection) {
    FakeSmtpServer server;
    ConnectTo(server);
    // 5000 bytes are more than the longest line that fits, and none of them is CR or LF.
    server.Expect("RSET").Send(std::string(5000, 'x')).WaitForClose();
    client->Rset();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqRset, 10040}}));
    EXPECT_EQ(client->LastResponse(), "500 Message too long (Winsock error #10040)");
    EXPECT_FALSE(client->Connected);
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosed(); }));
}

// The zero byte stays in LastResponse with what follows it.
TEST_F(ConnectionTest, ZeroByteInsideLineKeepsTheWholeLine) {
    FakeSmtpServer server;
    ConnectTo(server);
    // The length is given because a string built from the bare literal would stop at the zero
    // byte. It counts "250 a" (5), the zero, "b", CR and LF: 9 in all, and 7 without the line end
    // below.
    server.Expect("RSET").Send(std::string("250 a\0b\r\n", 9));
    client->Rset();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqRset, 0}));
    EXPECT_EQ(client->LastResponse(), std::string("250 a\0b", 7));
}

// Every way of cutting the same bytes gives the same lines.
struct CutCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST_F(ConnectionTest, ReplyLinesAreCutTheSameInEveryChunkSize) {
    // Only a CR directly followed by LF ends a line; either one alone stays in the text. In "250
    // x\r\r\n" the first CR is text and the second belongs to the line end. Chunk size 6 cuts
    // between the two CRs and size 7 between the second CR and the LF, so the reader has to find
    // the pair across reads.
    const std::vector<CutCase> cases = {
        {"one", "250 ok\r\n", {"250 ok"}},
        {"several", "250-a\r\n250-b\r\n250 c\r\n", {"250-a", "250-b", "250 c"}},
        {"empty line", "\r\n250 x\r\n", {"", "250 x"}},
        {"lone CR and LF inside", "250 a\rb\nc\r\n", {"250 a\rb\nc"}},
        {"CR at a chunk edge", "250 x\r\r\n", {"250 x\r"}},
    };
    for (const auto& c : cases) {
        for (size_t chunk = 1; chunk <= c.bytes.size(); ++chunk) {
            SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
            // A new client for each pass starts with an empty buffer; the log handlers belong to
            // the client, so they must be attached again.
            client = std::make_unique<TestClient>(nullptr, loop);
            AttachLog(*client);
            responses.clear();
            done.clear();
            FakeSmtpServer server;
            ConnectTo(server);
            // The count below adds up everything in responses, so no line of the greeting may be
            // left in it.
            responses.clear();
            size_t consumed = 0;
            for (size_t at = 0; at < c.bytes.size(); at += chunk) {
                const std::string piece = c.bytes.substr(at, chunk);
                server.Send(piece);
                const size_t target = at + piece.size();
                // The next piece goes out only when this one has been read; otherwise TCP could
                // join the two and the cut would not be tested. Bytes read are those still waiting
                // plus each line with 2 for its CR LF. For "250 ok\r\n" in chunks of 3 the targets
                // are 3, 6 and 8: first 3 waiting, then 6 waiting, then none waiting and 6 + 2
                // from the line.
                ASSERT_TRUE(RunUntil([&] {
                    consumed = static_cast<size_t>(client->ReceiveLength);
                    for (const auto& r : responses) consumed += r.size() + 2;
                    return consumed == target;
                }));
            }
            EXPECT_EQ(responses, c.lines);
        }
    }
}

TEST_F(ConnectionTest, DestroyedClientFiresNoRequestDone) {
    FakeSmtpServer server;
    server.Reply("220 hi").WaitForClose();
    StartConnect(server);
    // The request has ended and its report waits in the loop.
    ASSERT_TRUE(RunUntil([&] { return client->RequestDoneSent && client->State() == smtpReady; }));
    // Without a call still waiting in the loop, the empty done list at the end would prove
    // nothing.
    ASSERT_GT(loop.PendingCalls(), 0u);
    client.reset();
    Settle();
    EXPECT_TRUE(done.empty());
}

// The client's end closes the connection or cancels the lookup without a
// word to its owner: a handler run then would get a client half destroyed
// (the sanitizers' vptr check fails on the member call below).
TEST_F(ConnectionTest, DestroyingTheClientRunsNoHandler) {
    enum Moment { Idle, AwaitingReply, Lookup, InsideMessage };
    for (Moment moment : {Idle, AwaitingReply, Lookup, InsideMessage}) {
        SCOPED_TRACE(moment);
        client = std::make_unique<TestClient>(nullptr, loop);
        AttachLog(*client);
        FakeSmtpServer server;
        server.AllowUnfinished();
        if (moment == Lookup) {
            // The client is not given this server's port: it is destroyed before the loop runs,
            // with the lookup still open.
            client->SetHost("localhost");
            client->Connect();
        } else {
            ConnectTo(server);
        }
        if (moment == AwaitingReply) {
            server.Expect("RSET");
            client->Rset();
        }
        if (moment == InsideMessage) {
            server.Expect("DATA", "354 go").Hold();
            client->Data();
            // This header line on display shows that the client has begun to send the message, so
            // it is destroyed in the middle of it.
            ASSERT_TRUE(RunUntil([&] {
                return std::find(display.begin(), display.end(), "> Mime-Version: 1.0") != display.end();
            }));
        }
        // The handlers below hold references to fired and note, so both must outlive the client
        // and the Settle after it.
        std::vector<std::string> fired;
        const auto note = [&fired](TObject* sender, const char* name) {
            fired.push_back(std::string(name) + " in " + StateName(static_cast<TestClient*>(sender)->State()));
        };
        TestClient& c = *client;
        // These handlers are set only now, once the chosen moment is reached, so the calls made on
        // the way there are not counted.
        c.OnDisplay = [&](TObject* s, const std::string&) { note(s, "OnDisplay"); };
        c.OnCommand = [&](TObject* s, const std::string&) { note(s, "OnCommand"); };
        c.OnResponse = [&](TObject* s, const std::string&) { note(s, "OnResponse"); };
        c.OnGetData = [&](TObject* s, int32_t, char*, int32_t, bool&) { note(s, "OnGetData"); };
        c.OnHeaderLine = [&](TObject* s, char*, int32_t) { note(s, "OnHeaderLine"); };
        c.OnProcessHeader = [&](TObject* s, TStrings&) { note(s, "OnProcessHeader"); };
        c.OnRequestDone = [&](TObject* s, TSmtpRequest, uint16_t) { note(s, "OnRequestDone"); };
        c.OnSessionConnected = [&](TObject* s, uint16_t) { note(s, "OnSessionConnected"); };
        c.OnSessionClosed = [&](TObject* s, uint16_t) { note(s, "OnSessionClosed"); };
        c.OnStateChanged = [&](TObject* s) { note(s, "OnStateChanged"); };
        c.OnRcptRefused = [&](TObject* s, const std::string&, const std::string&) { note(s, "OnRcptRefused"); };
        c.OnAttachContentType = [&](TObject* s, int32_t, std::string&, std::string&) { note(s, "OnAttachContentType"); };
        c.OnAttachHeader = [&](TObject* s, int32_t, const std::string&, TStrings&) { note(s, "OnAttachHeader"); };
        client.reset();
        Settle();
        EXPECT_EQ(fired, std::vector<std::string>{});
        // Comes last, so that a held script cannot go on while the client is being destroyed.
        server.Release();
    }
}

TEST_F(ConnectionTest, DestroyedClientDuringLookupFiresNoRequestDone) {
    client->SetHost("localhost");
    client->Connect();
    // The loop has not run since Connect, so the lookup is still open when the client goes. Settle
    // then gives its result the chance to arrive with no client left to report to.
    client.reset();
    Settle();
    EXPECT_TRUE(done.empty());
}

}  // namespace
}  // namespace smtptest
