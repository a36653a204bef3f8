// SPDX-License-Identifier: MIT
// A handler that raises or aborts while a pipelined group is on the wire
// must never leave a message delivered that the caller was told failed,
// here against a real server that offers PIPELINING and counts what it
// takes (Postfix's smtp-sink). The fault this catches: the group's DATA got
// its 354 after the request had ended early, and the client answered it
// with "." because it judged "was a recipient accepted?" from the replies it
// had itself judged, missing those it took as abandoned; the server then
// delivered an empty message to both recipients while Mail had raised or
// reported 451.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"
#include "tests/support/SinkServer.h"
#include "tests/support/SmtpNames.h"

namespace {

using namespace smtp;
using testsupport::RequestDoneRecord;
using testsupport::SinkServer;

enum class Trigger {
    None,              // nothing happens: the message is delivered
    CommandMailFrom,   // OnCommand of MAIL FROM, inside the call
    StateWaiting,      // OnStateChanged to smtpWaitingResponse, inside the call
    ResponseMailFrom,  // OnResponse of the MAIL FROM reply
    ResponseRcpt,      // OnResponse of the first RCPT TO reply
    Response354,       // OnResponse of the DATA reply
};
enum class Action { Raise, Abort, Quit, AbortQuitRaise };

struct Row {
    Trigger trigger;
    Action action;
};

std::string RowName(const Row& row) {
    static const char* const triggers[] = {"None", "CommandMailFrom", "StateWaiting", "ResponseMailFrom",
                                           "ResponseRcpt", "Response354"};
    static const char* const actions[] = {"Raise", "Abort", "Quit", "AbortQuitRaise"};
    return std::string(triggers[static_cast<int>(row.trigger)]) +
           (row.trigger == Trigger::None ? "" : std::string("_") + actions[static_cast<int>(row.action)]);
}

void PrintTo(const Row& row, std::ostream* os) { *os << RowName(row); }

class SinkPipeliningTest : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() { sink = std::make_unique<SinkServer>(); }
    static void TearDownTestSuite() { sink.reset(); }

    bool RunUntil(const std::function<bool()>& done) { return loop.RunUntil(done, std::chrono::seconds(20)); }

    static std::unique_ptr<SinkServer> sink;
    platform::PollLoop loop;
};

std::unique_ptr<SinkServer> SinkPipeliningTest::sink;

TEST_P(SinkPipeliningTest, NothingDeliveredThatTheCallerWasToldFailed) {
    ASSERT_TRUE(sink && sink->Started()) << "smtp-sink did not start";
    const Row row = GetParam();
    const SinkServer::Counters before = sink->Read();

    TSmtpCli client(nullptr, loop);
    std::vector<RequestDoneRecord> done;
    bool closed = false;
    client.OnRequestDone = [&](TObject*, TSmtpRequest rq, uint16_t error) { done.push_back({rq, error}); };
    client.OnSessionClosed = [&](TObject*, uint16_t) { closed = true; };
    client.SetHost("127.0.0.1");
    client.SetPort(sink->PortText());
    client.SetSignOn("client.example.org");
    client.SetGreeting(smtpGreetingEhlo);
    client.SetPipelining(true);
    client.Open();
    ASSERT_TRUE(RunUntil([&] { return !done.empty(); }));
    ASSERT_EQ(done.back(), (RequestDoneRecord{smtpRqOpen, 0})) << client.LastResponse();
    ASSERT_TRUE(client.Extensions().Pipelining);
    done.clear();

    client.SetFromName("sender@example.org");
    TStringList recipients{"ann@example.org", "bob@example.org"};
    client.SetRcptName(&recipients);
    TStringList text{"Hello"};
    client.SetMailMessage(&text);

    bool fired = false;
    bool inMail = false;
    int quitsReturned = 0;
    const auto act = [&](Trigger t) {
        if (t != row.trigger || fired) return;
        fired = true;
        switch (row.action) {
        case Action::Raise: throw std::runtime_error("handler failed");
        case Action::Abort: client.Abort(); return;
        case Action::Quit: client.Quit(); ++quitsReturned; return;
        case Action::AbortQuitRaise:
            client.Abort();
            client.Quit();
            ++quitsReturned;
            throw std::runtime_error("handler failed");
        }
    };
    client.OnCommand = [&](TObject*, const std::string& command) {
        if (command.starts_with("MAIL FROM:")) act(Trigger::CommandMailFrom);
    };
    client.OnStateChanged = [&](TObject*) {
        if (inMail && client.State() == smtpWaitingResponse) act(Trigger::StateWaiting);
    };
    int rcptReplies = 0;
    client.OnResponse = [&](TObject*, const std::string& reply) {
        if (reply.starts_with("250 2.1.0")) act(Trigger::ResponseMailFrom);
        if (reply.starts_with("250 2.1.5") && ++rcptReplies == 1) act(Trigger::ResponseRcpt);
        if (reply.starts_with("354")) act(Trigger::Response354);
    };

    std::string raised;
    inMail = true;
    try {
        client.Mail();
    } catch (const std::exception& e) {
        raised = e.what();
    }
    inMail = false;
    const auto reports = [&](TSmtpRequest rq) {
        return std::count_if(done.begin(), done.end(), [rq](const RequestDoneRecord& r) { return r.rq == rq; });
    };
    // One outcome per call: an exception or one report for Mail, a report
    // for each Quit that returned.
    ASSERT_TRUE(RunUntil([&] {
        return reports(smtpRqMail) == (raised.empty() ? 1 : 0) && reports(smtpRqQuit) == quitsReturned;
    })) << "raised \"" << raised << "\", " << done.size() << " reports";
    EXPECT_TRUE(fired || row.trigger == Trigger::None);

    client.OnCommand = nullptr;
    client.OnStateChanged = nullptr;
    client.OnResponse = nullptr;
    // The session ends: QUIT where the connection is still up, so that the
    // server has judged everything it was sent before it is asked.
    if (!closed && client.State() == smtpReady && reports(smtpRqQuit) == 0) {
        const size_t count = done.size();
        client.Quit();
        ASSERT_TRUE(RunUntil([&] { return done.size() > count; }));
    }
    if (!closed) client.Abort();
    ASSERT_TRUE(sink->WaitForSessions(before.Sessions + 1)) << "the server did not see the session end";

    const bool toldSent = raised.empty() &&
                          std::any_of(done.begin(), done.end(), [](const RequestDoneRecord& r) {
                              return r.rq == smtpRqMail && r.error == 0;
                          });
    EXPECT_EQ(sink->Read().Messages - before.Messages, toldSent ? 1 : 0)
        << (toldSent ? "the message the caller was told went out did not arrive"
                     : "a message was delivered that the caller was told failed");
    if (row.trigger == Trigger::None) {
        EXPECT_TRUE(toldSent);
    }
}

std::vector<Row> Rows() {
    std::vector<Row> rows{{Trigger::None, Action::Raise}};
    for (Trigger t : {Trigger::CommandMailFrom, Trigger::StateWaiting, Trigger::ResponseMailFrom,
                      Trigger::ResponseRcpt, Trigger::Response354})
        for (Action a : {Action::Raise, Action::Abort, Action::Quit, Action::AbortQuitRaise}) rows.push_back({t, a});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(PipelinedHandlers, SinkPipeliningTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return RowName(info.param); });

}  // namespace
