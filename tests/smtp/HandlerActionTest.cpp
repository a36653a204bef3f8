// SPDX-License-Identifier: MIT
// What a handler of the owner does inside Mail (raise, Abort, Quit, or
// Abort, Quit and raise) must not depend on PIPELINING: each row runs one
// command at a time and then pipelined against a server that judges the
// session itself, and both runs must end alike, with one outcome per call
// (an exception or one report) and no message delivered that the caller
// was told failed.
//
// The faults these rows caught: a pipelined group whose request ended early
// had its DATA answered 354 and closed with "." because the accepted
// recipient's reply was taken as abandoned (an empty message delivered);
// the state read ready while the group's handlers ran (a Quit was taken
// into the group, an Abort made Mail raise); a Mail that raised after an
// Abort and a Quit was reported too; and a handler that raised on the 354
// of an abandoned DATA kept the client from closing the message.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;

enum class Trigger {
    CommandMailFrom,   // OnCommand of MAIL FROM (inside the call)
    StateWaiting,      // OnStateChanged to the first smtpWaitingResponse (inside the call)
    ResponseMailFrom,  // OnResponse of the MAIL FROM reply
    RcptRefused,       // OnRcptRefused of the first recipient
    ResponseRcpt,      // OnResponse of the second recipient's reply
    DisplayRcptReply,  // OnDisplay of the second recipient's reply
    GetData,           // OnGetData of the first body line
    Response354,       // OnResponse of the DATA reply
    Display354,        // OnDisplay of the DATA reply
};
enum class Action { Raise, Abort, Quit, AbortQuitRaise };

struct Row {
    Trigger trigger;
    Action action;
    bool everyRecipientRefused;  // else the first is refused and the second accepted
};

std::string TriggerName(Trigger t) {
    switch (t) {
    case Trigger::CommandMailFrom: return "CommandMailFrom";
    case Trigger::StateWaiting: return "StateWaiting";
    case Trigger::ResponseMailFrom: return "ResponseMailFrom";
    case Trigger::RcptRefused: return "RcptRefused";
    case Trigger::ResponseRcpt: return "ResponseRcpt";
    case Trigger::DisplayRcptReply: return "DisplayRcptReply";
    case Trigger::GetData: return "GetData";
    case Trigger::Response354: return "Response354";
    case Trigger::Display354: return "Display354";
    }
    return "?";
}

std::string ActionName(Action a) {
    switch (a) {
    case Action::Raise: return "Raise";
    case Action::Abort: return "Abort";
    case Action::Quit: return "Quit";
    case Action::AbortQuitRaise: return "AbortQuitRaise";
    }
    return "?";
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << TriggerName(r.trigger) << " " << ActionName(r.action) << (r.everyRecipientRefused ? " all refused" : "");
}

struct Outcome {
    std::string raised;  // what Mail raised, empty when it returned
    std::vector<RequestDoneRecord> reports;
    int delivered = 0;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "raised \"" << o.raised << "\", reports";
    for (const auto& r : o.reports) *os << " " << RequestName(r.rq) << " " << r.error;
    *os << ", delivered " << o.delivered;
}

class HandlerActionTest : public ClientFixture, public ::testing::WithParamInterface<Row> {
protected:
    Outcome RunMail(bool pipelined) {
        const Row& row = GetParam();
        client = std::make_unique<TestClient>(nullptr, loop);
        AttachLog(*client);
        done.clear();
        events.clear();
        responses.clear();
        FakeSmtpServer server;
        server.Reply("220 hi").Converse({{"EHLO", "250-fake\r\n250 PIPELINING"},
                                         {"MAIL FROM:", "250 a ok"},
                                         {"RCPT TO:<bad", "550 no such user"},
                                         {"RCPT TO:<good@y>", "250 good ok"},
                                         {"DATA", "354 go"},
                                         {"RSET", "250 reset"},
                                         {"QUIT", "221 bye"}});
        client->SetHost("127.0.0.1");
        client->SetPort(server.PortText());
        client->SetSignOn("me");
        client->SetGreeting(smtpGreetingEhlo);
        client->SetPipelining(pipelined);
        client->Open();
        EXPECT_TRUE(WaitDone());
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 0}}));
        EXPECT_EQ(client->Extensions().Pipelining, true);
        done.clear();
        responses.clear();

        client->SetFromName("a@x");
        TStringList rcpt{"bad@y", row.everyRecipientRefused ? "bad2@y" : "good@y"};
        client->SetRcptName(&rcpt);
        TStringList text{"Hello"};
        client->SetMailMessage(&text);

        bool fired = false;
        int quitsReturned = 0;
        const auto act = [&](Trigger t) {
            if (t != row.trigger || fired) return;
            fired = true;
            switch (row.action) {
            case Action::Raise: throw std::runtime_error("handler failed");
            case Action::Abort: client->Abort(); return;
            case Action::Quit: client->Quit(); ++quitsReturned; return;
            case Action::AbortQuitRaise:
                client->Abort();
                client->Quit();
                ++quitsReturned;
                throw std::runtime_error("handler failed");
            }
        };
        bool inMail = false;
        client->OnCommand = [&, log = client->OnCommand](TObject* s, const std::string& m) {
            log(s, m);
            if (m.starts_with("MAIL FROM:")) act(Trigger::CommandMailFrom);
        };
        client->OnStateChanged = [&, log = client->OnStateChanged](TObject* s) {
            log(s);
            if (inMail && client->State() == smtpWaitingResponse) act(Trigger::StateWaiting);
        };
        client->OnResponse = [&, log = client->OnResponse](TObject* s, const std::string& m) {
            log(s, m);
            if (m == "250 a ok") act(Trigger::ResponseMailFrom);
            if (m == "250 good ok") act(Trigger::ResponseRcpt);
            if (m == "354 go") act(Trigger::Response354);
        };
        client->OnDisplay = [&, log = client->OnDisplay](TObject* s, const std::string& m) {
            log(s, m);
            if (m == "< 250 good ok") act(Trigger::DisplayRcptReply);
            if (m == "< 354 go") act(Trigger::Display354);
        };
        client->OnRcptRefused = [&](TObject*, const std::string&, const std::string&) { act(Trigger::RcptRefused); };
        client->OnGetData = [&](TObject*, int32_t n, char* line, int32_t maxLen, bool& more) {
            act(Trigger::GetData);
            more = n == 1;
            if (more) std::snprintf(line, static_cast<size_t>(maxLen) + 1, "from the handler");
        };

        Outcome out;
        inMail = true;
        try {
            client->Mail();
        } catch (const std::exception& e) {
            out.raised = e.what();
        }
        inMail = false;
        // Every reply of the group has come, or the connection is gone;
        // then the Mail report, when there is one, and the reports of the
        // Quits the handler made.
        EXPECT_TRUE(RunUntil([&] {
            return !client->Connected || responses.size() >= 4 ||
                   std::find(events.begin(), events.end(), "command DATA") == events.end();
        }));
        EXPECT_TRUE(WaitDone((out.raised.empty() ? 1u : 0u) + static_cast<size_t>(quitsReturned)));
        Settle();
        out.reports = done;

        // One outcome per call: an exception or one report for Mail, one
        // report for each Quit that returned.
        const auto mailReports = std::count_if(done.begin(), done.end(),
                                               [](const RequestDoneRecord& r) { return r.rq == smtpRqMail; });
        EXPECT_EQ(mailReports, out.raised.empty() ? 1 : 0);
        EXPECT_EQ(std::count_if(done.begin(), done.end(), [](const RequestDoneRecord& r) { return r.rq == smtpRqQuit; }),
                  quitsReturned);
        EXPECT_TRUE(fired || row.trigger == Trigger::Response354 || row.trigger == Trigger::Display354 ||
                    row.trigger == Trigger::GetData);

        // The session ends: with QUIT where the connection is still fit for it.
        client->OnCommand = client->OnDisplay = client->OnResponse = nullptr;
        client->OnStateChanged = nullptr;
        client->OnRcptRefused = nullptr;
        client->OnGetData = nullptr;
        const bool saidGoodbye = std::any_of(done.begin(), done.end(), [](const RequestDoneRecord& r) {
            return r.rq == smtpRqQuit;
        });
        if (client->Connected && client->State() == smtpReady && !saidGoodbye) {
            const size_t before = done.size();
            client->Quit();
            EXPECT_TRUE(WaitDone(before + 1));
        }
        EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
        client->Abort();
        out.delivered = server.Delivered();
        const bool failed = !out.raised.empty() ||
                            std::any_of(out.reports.begin(), out.reports.end(), [](const RequestDoneRecord& r) {
                                return r.rq == smtpRqMail && r.error != 0;
                            });
        if (failed) {
            EXPECT_EQ(out.delivered, 0) << "a message was delivered that the caller was told failed";
        }
        // The 354 of a DATA that no recipient made worth sending comes only
        // to the pipelined run: what its handler starts is not compared.
        if (row.trigger == Trigger::Response354 || row.trigger == Trigger::Display354)
            std::erase_if(out.reports, [](const RequestDoneRecord& r) { return r.rq != smtpRqMail; });
        return out;
    }
};

TEST_P(HandlerActionTest, PipelinedEndsAsOneAtATime) {
    const Outcome oneAtATime = RunMail(false);
    SCOPED_TRACE("pipelined");
    EXPECT_EQ(RunMail(true), oneAtATime);
}

std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (Trigger t : {Trigger::CommandMailFrom, Trigger::StateWaiting, Trigger::ResponseMailFrom,
                      Trigger::RcptRefused, Trigger::ResponseRcpt, Trigger::DisplayRcptReply, Trigger::GetData})
        for (Action a : {Action::Raise, Action::Abort, Action::Quit, Action::AbortQuitRaise})
            rows.push_back({t, a, false});
    // A DATA that the server accepts though it accepted no recipient: only
    // the pipelined run gets its 354, and nothing a handler does there may
    // keep the client from closing that empty message unsent.
    for (Trigger t : {Trigger::Response354, Trigger::Display354, Trigger::RcptRefused})
        for (Action a : {Action::Raise, Action::Abort, Action::Quit, Action::AbortQuitRaise})
            rows.push_back({t, a, true});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryHandlerAndAction, HandlerActionTest, ::testing::ValuesIn(AllRows()),
                         [](const auto& info) {
                             return TriggerName(info.param.trigger) + "_" + ActionName(info.param.action) +
                                    (info.param.everyRecipientRefused ? "_AllRefused" : "");
                         });

}  // namespace
}  // namespace smtptest
