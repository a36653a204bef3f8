// SPDX-License-Identifier: MIT
// Tests of the test fixtures themselves: the fake server must replay its
// script exactly, record every byte, and close the way it was told, or the
// protocol tests built on it prove nothing. Also the Maildir parsing that
// the integration tests rely on.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/BlockingClient.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/Maildir.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::BlockingClient;
using testsupport::FakeSmtpServer;

// Catches a server that reorders steps, drops bytes it did not consume, or
// loses the message end when it arrives in pieces.
TEST(FakeSmtpServer, RunsScriptInOrderAndRecordsEveryByte) {
    FakeSmtpServer server;
    server.Reply("220 fake ready")
        .Expect("HELO me", "250 hello")
        .Expect("MAIL FROM:<a@x.org>", "250 ok")
        .ExpectPrefix("RCPT TO:", "250 ok")
        .ExpectAny("354 go ahead")
        .ReadData("250 queued")
        .Expect("QUIT", "221 bye");

    BlockingClient client(server.Port());
    EXPECT_EQ(client.ReadReply(), "220 fake ready\r\n");
    client.Send("HELO me\r\n");
    EXPECT_EQ(client.ReadReply(), "250 hello\r\n");
    client.Send("MAIL FROM:<a@x.org>\r\nRCPT TO:<c@y.org>\r\n");  // pipelined
    EXPECT_EQ(client.ReadReply(), "250 ok\r\n");
    EXPECT_EQ(client.ReadReply(), "250 ok\r\n");
    client.Send("DATA\r\n");
    EXPECT_EQ(client.ReadReply(), "354 go ahead\r\n");
    for (const char* piece : {"Subject: t\r\n\r\n..dot\r\nlast", "\r", "\n.", "\r\n"}) client.Send(piece);
    EXPECT_EQ(client.ReadReply(), "250 queued\r\n");
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.ReadReply(), "221 bye\r\n");

    ASSERT_TRUE(server.WaitIdle());
    EXPECT_EQ(server.Received(),
              "HELO me\r\nMAIL FROM:<a@x.org>\r\nRCPT TO:<c@y.org>\r\nDATA\r\n"
              "Subject: t\r\n\r\n..dot\r\nlast\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(server.LastMessage(), "Subject: t\r\n\r\n..dot\r\nlast\r\n");
    EXPECT_TRUE(server.Failures().empty());
}

// Catches a server that a wrong command cannot stop: the wrong line and a
// line that only starts wrong get no reply, the steps after them never run,
// and the client reads the end of the stream at once.
TEST(FakeSmtpServer, WrongLineFailsAndStopsTheScript) {
    for (bool prefix : {false, true}) {
        SCOPED_TRACE(prefix ? "ExpectPrefix" : "Expect");
        FakeSmtpServer server;
        server.Expect("HELO me", "250 hello");
        if (prefix)
            server.ExpectPrefix("MAIL FROM:", "250 ok");
        else
            server.Expect("MAIL FROM:<a@x.org>", "250 ok");
        server.Expect("QUIT", "221 bye");

        BlockingClient client(server.Port());
        client.Send("HELO me\r\nRCPT TO:<b@x.org>\r\nQUIT\r\n");
        EXPECT_EQ(client.ReadReply(), "250 hello\r\n");
        std::string rest = "unset";
        EXPECT_EQ(client.ReadToEnd(&rest), 0);
        EXPECT_EQ(rest, "") << "no reply to the wrong line, nor to anything after it";
        ASSERT_TRUE(server.WaitIdle());
        EXPECT_THAT(server.TakeFailures(),
                    ElementsAre(prefix ? R"(expected a line starting with "MAIL FROM:", got "RCPT TO:<b@x.org>")"
                                       : R"(expected "MAIL FROM:<a@x.org>", got "RCPT TO:<b@x.org>")"));
    }
}

// Catches a teardown that lets a test pass with a failed or unfinished script.
TEST(FakeSmtpServer, TeardownFailsTheTestForAFailureOrAnUnfinishedScript) {
    EXPECT_NONFATAL_FAILURE(
        {
            FakeSmtpServer server;
            server.Expect("HELO me", "250 hello");
            BlockingClient client(server.Port());
            client.Send("EHLO me\r\n");
            server.WaitIdle();
        },
        R"(scripted server: expected "HELO me", got "EHLO me")");
    EXPECT_NONFATAL_FAILURE(
        {
            std::optional<BlockingClient> client;  // still connected when the server goes
            FakeSmtpServer server;
            server.Reply("220 hi").Expect("HELO me", "250 hello").Expect("QUIT", "221 bye");
            client.emplace(server.Port());
            client->Send("HELO me\r\n");
            EXPECT_EQ(client->ReadReply(), "220 hi\r\n");
            EXPECT_EQ(client->ReadReply(), "250 hello\r\n");
        },
        R"(scripted server: the script stopped at step 3 of 3, expecting "QUIT")");
    EXPECT_NONFATAL_FAILURE(
        {
            std::optional<BlockingClient> client;
            FakeSmtpServer server;
            server.Reply("220 hi").Hold().Reply("250 never");
            client.emplace(server.Port());
            EXPECT_EQ(client->ReadReply(), "220 hi\r\n");
        },
        "the script stopped at step 2 of 3, held");
}

// Catches a teardown that fails a test whose client has sent everything the
// script waits for: a step under way is let finish, even while the test's
// own thread is already destroying the server.
TEST(FakeSmtpServer, TeardownWaitsForTheStepUnderWay) {
    for (int round = 0; round < 50; ++round) {
        FakeSmtpServer server;
        server.Expect("NOOP", "250 ok").ExpectAny();
        BlockingClient client(server.Port());
        client.Send("NOOP\r\nlast line\r\n");
        EXPECT_EQ(client.ReadReply(), "250 ok\r\n");
    }
}

// Catches sends that are merged: while the script is held, the client must
// hold exactly the first piece of a reply and nothing more.
TEST(FakeSmtpServer, HoldKeepsSplitSendsApart) {
    FakeSmtpServer server;
    server.Send("250-first\r\n25").Hold().Send("0 last\r\n");
    BlockingClient client(server.Port());

    EXPECT_EQ(client.ReadExactly(13), "250-first\r\n25");
    ASSERT_TRUE(server.WaitIdle(std::chrono::milliseconds(0)) == false);
    EXPECT_EQ(client.ReadPending(), "");
    server.Release();
    EXPECT_EQ(client.ReadExactly(8), "0 last\r\n");
    EXPECT_TRUE(server.WaitIdle());
}

// Catches an empty message (the end line right after DATA) read as no end.
TEST(FakeSmtpServer, ReadsEmptyMessage) {
    FakeSmtpServer server;
    server.Expect("DATA", "354 go").ReadData("250 ok");
    BlockingClient client(server.Port());
    client.Send("DATA\r\n");
    EXPECT_EQ(client.ReadReply(), "354 go\r\n");
    client.Send(".\r\n");
    EXPECT_EQ(client.ReadReply(), "250 ok\r\n");
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_EQ(server.LastMessage(), "");
    EXPECT_TRUE(server.Failures().empty());
}

// Catches a Close that resets, a WaitForClose that misses the client's
// last bytes, and a Reset that closes politely.
TEST(FakeSmtpServer, ClosesOrderlyOrWithReset) {
    {
        FakeSmtpServer server;
        server.Reply("421 closing").Close().WaitForClose();
        BlockingClient client(server.Port());
        EXPECT_EQ(client.ReadReply(), "421 closing\r\n");
        std::string rest = "unset";
        EXPECT_EQ(client.ReadToEnd(&rest), 0);
        EXPECT_EQ(rest, "");
        client.Send("QUIT\r\n");  // after the FIN: taken in, not answered with a reset
        client.Close();
        ASSERT_TRUE(server.WaitIdle());
        EXPECT_TRUE(server.ClientClosed());
        EXPECT_EQ(server.Received(), "QUIT\r\n");
        EXPECT_TRUE(server.Failures().empty());
    }
    {
        FakeSmtpServer server;
        server.Expect("NOOP").Reset();
        BlockingClient client(server.Port());
        client.Send("NOOP\r\n");
        EXPECT_EQ(client.ReadToEnd(), ECONNRESET);
        EXPECT_TRUE(server.WaitIdle());
    }
}

// Catches a script that waits forever, or reports success, when the client
// leaves in the middle; and a destructor that hangs on a pending step.
TEST(FakeSmtpServer, ClientLeavingMidScriptFailsTheScript) {
    FakeSmtpServer server;
    server.Expect("HELO me", "250 hi").Expect("QUIT");
    {
        BlockingClient client(server.Port());
        client.Send("HELO me\r\n");
        EXPECT_EQ(client.ReadReply(), "250 hi\r\n");
        client.Send("QU");
    }
    ASSERT_TRUE(server.WaitIdle());
    EXPECT_TRUE(server.ClientClosed());
    EXPECT_THAT(server.TakeFailures(),
                ElementsAre(HasSubstr(R"(expected "QUIT", but the client closed the connection after "QU")")));

    // Destructors must return although a step still waits: for a client,
    // and for a line from a client that stays connected.
    FakeSmtpServer neverConnected;
    neverConnected.Expect("HELO me");
    neverConnected.AllowUnfinished();
    std::optional<FakeSmtpServer> waiting;
    waiting.emplace().Reply("220 x").Expect("HELO me");
    waiting->AllowUnfinished();
    BlockingClient silent(waiting->Port());
    EXPECT_EQ(silent.ReadReply(), "220 x\r\n");
    waiting.reset();
}

// Catches a second connection being queued on a server that serves one, and
// a "closed" port that something listens on.
TEST(FakeSmtpServer, ServesOneConnectionAndClosedPortRefuses) {
    FakeSmtpServer server;
    server.Reply("220 one");
    BlockingClient first(server.Port());
    EXPECT_EQ(first.ReadReply(), "220 one\r\n");
    EXPECT_EQ(testsupport::ConnectError(server.Port()), ECONNREFUSED);
    EXPECT_EQ(testsupport::ConnectError(testsupport::ClosedPort()), ECONNREFUSED);
}

// Catches folded or repeated header fields read wrongly, and a wait that
// misses a delivery renamed into new/ the way a server delivers.
TEST(Maildir, ParsesStoredMessageAndSeesDelivery) {
    auto message = testsupport::ParseMessage(
        "Received: from a\n\tby b\nreceived: from c\nSUBJECT: Hello\n  world\nX-Empty:\n\nbody line\n\nsecond\n");
    EXPECT_EQ(message.Header("Subject"), "Hello  world");
    EXPECT_THAT(message.Headers("Received"), ElementsAre("from a\tby b", "from c"));
    EXPECT_EQ(message.Header("X-Empty"), "");
    EXPECT_EQ(message.Header("To"), std::nullopt);
    EXPECT_EQ(message.body, "body line\n\nsecond\n");

    namespace fs = std::filesystem;
    fs::path dir = fs::path(testing::TempDir()) / ("maildir-" + std::to_string(getpid()));
    fs::remove_all(dir);
    for (const char* sub : {"tmp", "new", "cur"}) fs::create_directories(dir / sub);
    testsupport::Maildir maildir(dir);
    EXPECT_EQ(maildir.Count(), 0u);

    std::thread deliverer([&] {
        std::ofstream(dir / "tmp" / "1.msg") << "Subject: token-42\n\nhi\n";
        fs::rename(dir / "tmp" / "1.msg", dir / "new" / "1.msg");
    });
    auto found = maildir.WaitForMessage("token-42");
    deliverer.join();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->body, "hi\n");
    EXPECT_TRUE(maildir.WaitForCount(1));
    maildir.Clear();
    EXPECT_EQ(maildir.Count(), 0u);
    fs::remove_all(dir);
}
