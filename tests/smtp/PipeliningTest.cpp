// SPDX-License-Identifier: MIT
// Mail with PIPELINING: one table of outcomes, each row run one command at
// a time and then pipelined (the replies one write each, and all in one
// segment), and every run must end exactly as the first: the same report,
// recipient results, refusals told, texts, and a connection still fit for
// QUIT.
#include <gtest/gtest.h>

#include <algorithm>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;

enum class Mode {
    OneByOne,         // PIPELINING offered, the property off
    NotOffered,       // the property on, PIPELINING not offered
    PipelinedSplit,   // one reply per write
    PipelinedSegment  // every reply of the group in one write
};

const char* ModeName(Mode mode) {
    switch (mode) {
    case Mode::OneByOne: return "one by one";
    case Mode::NotOffered: return "not offered";
    case Mode::PipelinedSplit: return "pipelined, split replies";
    case Mode::PipelinedSegment: return "pipelined, one segment";
    }
    return "?";
}

// The group MAIL FROM, RCPT TO b, RCPT TO c, DATA with the server's
// replies; one command at a time the client sends only the first
// `oneByOne` of them.
struct GroupCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> group;
    size_t oneByOne;
    const char* dotReply;       // the verdict on the message; null when none is sent
    const char* abandonedDot;   // a DATA accepted that nobody wanted: the reply to the "." that closes it
    uint16_t error;
    const char* errorMessage;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

struct Outcome {
    std::vector<RequestDoneRecord> done;
    std::string errorMessage;
    std::string lastResponse;
    std::vector<TSmtpRcptResult> results;
    std::vector<std::string> refused;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "error " << (o.done.empty() ? -1 : o.done.back().error) << ", \"" << o.errorMessage << "\", last \""
        << o.lastResponse << "\", " << o.results.size() << " results, " << o.refused.size() << " refused, "
        << o.message.size() << " message bytes";
}

class PipeliningTest : public ClientFixture, public ::testing::WithParamInterface<GroupCase> {
protected:
    Outcome SendGroup(Mode mode) {
        const GroupCase& c = GetParam();
        const bool pipelined = mode == Mode::PipelinedSplit || mode == Mode::PipelinedSegment;
        FakeSmtpServer server;
        ConnectTo(server);
        server.Expect("EHLO me", mode == Mode::NotOffered ? "250-fake\r\n250 8BITMIME" : "250-fake\r\n250 PIPELINING");
        client->SetSignOn("me");
        client->Ehlo();
        EXPECT_TRUE(WaitDone());
        done.clear();
        events.clear();
        // The wait below counts the group's replies, not EHLO's.
        responses.clear();

        const size_t sent = pipelined ? c.group.size() : c.oneByOne;
        std::string segment;
        for (size_t i = 0; i < sent; ++i) {
            const auto& [line, reply] = c.group[i];
            if (mode == Mode::PipelinedSegment) {
                server.Expect(line);
                segment += std::string(reply) + "\r\n";
            } else {
                server.Expect(line, reply);
            }
        }
        if (!segment.empty()) server.Send(segment);
        if (c.dotReply) server.ReadData(c.dotReply);
        if (pipelined && c.abandonedDot) server.Expect(".", c.abandonedDot);
        server.Expect("QUIT", "221 bye").Close();

        client->SetPipelining(mode != Mode::OneByOne);
        client->pinnedTime = LocalDateTime{1999, 6, 7, 14, 5, 9, 1};
        client->SetFromName("a@x");
        TStringList rcpt{"b@y", "c@y"};
        client->SetRcptName(&rcpt);
        TStringList text{"Hello"};
        client->SetMailMessage(&text);
        Outcome out;
        client->OnRcptRefused = [&](TObject*, const std::string& address, const std::string& reply) {
            out.refused.push_back(address + " " + reply);
        };
        client->Mail();
        EXPECT_TRUE(WaitDone());
        // Every reply has come, also those nobody waits for, before the
        // texts are read.
        EXPECT_TRUE(RunUntil([&] { return server.Received().size() >= 4 && (!pipelined || responses.size() >= sent); }));
        Settle();
        out.done = done;
        out.errorMessage = client->ErrorMessage();
        out.lastResponse = client->LastResponse();
        out.results = client->RcptResults();
        out.message = server.LastMessage();
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_TRUE(client->Connected) << "the connection stays fit for more";

        const auto commands = Only("command");
        const auto firstResponse = std::find_if(events.begin(), events.end(),
                                                [](const std::string& e) { return e.starts_with("response "); });
        const auto commandsBefore = std::count_if(events.begin(), firstResponse,
                                                  [](const std::string& e) { return e.starts_with("command "); });
        if (pipelined)
            EXPECT_EQ(commandsBefore, 4) << "the whole group goes out before any reply";
        else
            EXPECT_EQ(commandsBefore, 1) << "one command, then its reply";

        client->Quit();
        EXPECT_TRUE(WaitDone(done.size() + 1));
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqQuit, 0})) << "QUIT gets its own reply";
        EXPECT_TRUE(RunUntil([&] { return !client->Connected; }));
        client->OnRcptRefused = nullptr;
        return out;
    }
};

TEST_P(PipeliningTest, EndsAsOneCommandAtATime) {
    const GroupCase& c = GetParam();
    const Outcome reference = SendGroup(Mode::OneByOne);
    ASSERT_EQ(reference.done, (std::vector<RequestDoneRecord>{{smtpRqMail, c.error}}));
    EXPECT_EQ(reference.errorMessage, c.errorMessage);
    for (Mode mode : {Mode::NotOffered, Mode::PipelinedSplit, Mode::PipelinedSegment}) {
        SCOPED_TRACE(ModeName(mode));
        EXPECT_EQ(SendGroup(mode), reference);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, PipeliningTest,
    ::testing::Values(
        GroupCase{"AllAccepted",
                  {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "250 ok"}, {"RCPT TO:<c@y>", "251 forwarded"},
                   {"DATA", "354 go"}},
                  4, "250 queued", nullptr, 0, ""},
        GroupCase{"MultiLineReplies",
                  {{"MAIL FROM:<a@x>", "250-sender\r\n250 ok"}, {"RCPT TO:<b@y>", "550-no such\r\n550 user"},
                   {"RCPT TO:<c@y>", "250-one\r\n250-two\r\n250 ok"}, {"DATA", "354-go\r\n354 on"}},
                  4, "250 queued", nullptr, 0, "550 user"},
        GroupCase{"RefusalInTheMiddle",
                  {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "550 unknown"}, {"RCPT TO:<c@y>", "250 ok"},
                   {"DATA", "354 go"}},
                  4, "250 queued", nullptr, 0, "550 unknown"},
        GroupCase{"LastRecipientRefused",
                  {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "250 ok"}, {"RCPT TO:<c@y>", "550 unknown"},
                   {"DATA", "354 go"}},
                  4, "250 queued", nullptr, 0, "550 unknown"},
        GroupCase{"EveryRecipientRefused",
                  {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "550 unknown"}, {"RCPT TO:<c@y>", "551 moved"},
                   {"DATA", "554 no valid recipients"}},
                  3, nullptr, nullptr, 551, "550 unknown"},
        GroupCase{"EveryRecipientRefusedYetDataAccepted",
                  {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "550 unknown"}, {"RCPT TO:<c@y>", "551 moved"},
                   {"DATA", "354 go"}},
                  3, nullptr, "554 no valid recipients", 551, "550 unknown"},
        GroupCase{"MailFromRefused",
                  {{"MAIL FROM:<a@x>", "550 no"}, {"RCPT TO:<b@y>", "503 5.5.1 need MAIL"},
                   {"RCPT TO:<c@y>", "503 5.5.1 need MAIL"}, {"DATA", "503 5.5.1 need RCPT"}},
                  1, nullptr, nullptr, 550, "550 no"},
        GroupCase{"DataRefused",
                  {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "250 ok"}, {"RCPT TO:<c@y>", "250 ok"},
                   {"DATA", "554 no data"}},
                  4, nullptr, nullptr, 554, "554 no data"},
        GroupCase{"MessageRefused",
                  {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "250 ok"}, {"RCPT TO:<c@y>", "250 ok"},
                   {"DATA", "354 go"}},
                  4, "552 too big", nullptr, 552, "552 too big"}),
    [](const auto& info) { return std::string(info.param.name); });

// After a failed mail the next one resets the transaction first: RSET goes
// out in the same write as the rest of the group, and its reply is judged
// first. The group's handlers run once the state reads waiting (they once
// ran while it still read ready, and took a Quit into the group).
class PipelinedRetryTest : public ClientFixture {};

TEST_F(PipelinedRetryTest, RsetLeadsTheNextGroup) {
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("EHLO me", "250-fake\r\n250 PIPELINING");
    client->SetSignOn("me");
    client->Ehlo();
    ASSERT_TRUE(WaitDone());
    const char* group[] = {"MAIL FROM:<a@x>", "RCPT TO:<b@y>", "DATA"};
    server.Expect(group[0], "250 ok").Expect(group[1], "250 ok").Expect(group[2], "554 not now");
    server.Expect("RSET", "250 reset");
    for (const char* line : group) server.Expect(line);
    server.Send("250 ok\r\n250 ok\r\n354 go\r\n").ReadData("250 queued").Expect("QUIT", "221 bye").Close();
    client->SetPipelining(true);
    client->SetFromName("a@x");
    TStringList rcpt{"b@y"};
    client->SetRcptName(&rcpt);
    client->Mail();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMail, 554}));
    events.clear();
    client->Mail();
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMail, 0})) << client->LastResponse();
    const auto firstResponse = std::find_if(events.begin(), events.end(),
                                            [](const std::string& e) { return e.starts_with("response "); });
    EXPECT_EQ(std::vector<std::string>(events.begin(), firstResponse),
              (std::vector<std::string>{"state smtpWaitingResponse", "command RSET", "display > RSET",
                                        "command MAIL FROM:<a@x>", "display > MAIL FROM:<a@x>",
                                        "command RCPT TO:<b@y>", "display > RCPT TO:<b@y>", "command DATA",
                                        "display > DATA"}))
        << "the state reads waiting before any handler of the group runs";
    client->Quit();
    ASSERT_TRUE(WaitDone(4));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqQuit, 0}));
    EXPECT_TRUE(RunUntil([&] { return !client->Connected; }));
}

}  // namespace
}  // namespace smtptest
