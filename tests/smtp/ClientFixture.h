// SPDX-License-Identifier: MIT
// Test fixture for the SMTP client: a poll loop of its own, a client whose
// protected fields the tests may read, a log of every event in firing order,
// and a check that nothing is left behind when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/SmtpNames.h"

namespace smtp {
inline void PrintTo(const TSmtpRcptResult& r, std::ostream* os) {
    *os << "{" << r.Address << (r.Accepted ? " accepted " : " refused ") << r.Reply << "}";
}
}  // namespace smtp

namespace smtptest {

using namespace smtp;
using testsupport::RequestName;
using testsupport::StateName;

// Opens the protected parts that the tests look at.
class TestClient : public TSmtpCli {
public:
    using TSmtpCli::TSmtpCli;
    using TCustomSmtpClient::Connected;
    using TCustomSmtpClient::ContentTypeText;
    using TCustomSmtpClient::CurrentStep;
    using TCustomSmtpClient::DoGetData;
    using TCustomSmtpClient::FinishRequest;
    using TCustomSmtpClient::HeaderLines;
    using TCustomSmtpClient::InSequence;
    using TCustomSmtpClient::IssueCommand;
    using TCustomSmtpClient::MessageWindow;
    using TCustomSmtpClient::OkCodes;
    using TCustomSmtpClient::ReceiveLength;
    using TCustomSmtpClient::RequestDoneSent;
    using TCustomSmtpClient::RequestResult;
    using TCustomSmtpClient::RequestType;
    using TCustomSmtpClient::Socket;
    using TCustomSmtpClient::StatusCode;
    using TCustomSmtpClient::StepSet;
    using TCustomSmtpClient::ChangeState;
    using TSmtpCli::AttachFile;
    using TSmtpCli::Boundary;

    // Pins the clock of the Date header and the boundary when set.
    std::optional<LocalDateTime> pinnedTime;
    LocalDateTime CurrentTime() const override { return pinnedTime ? *pinnedTime : TSmtpCli::CurrentTime(); }
};

using testsupport::RequestDoneRecord;

class ClientFixture : public ::testing::Test {
protected:
    // A test that drives the timers by hand passes the clock they read.
    explicit ClientFixture(std::function<platform::MonotonicTime()> clock = {}) : loop(std::move(clock)) {
        client = std::make_unique<TestClient>(nullptr, loop);
        AttachLog(*client);
    }

    ~ClientFixture() override {
        // A test that stopped early may have left handlers that refer to its
        // own locals, which are gone: the client must not call them while
        // it goes.
        if (client) {
            client->OnDisplay = client->OnCommand = client->OnResponse = nullptr;
            client->OnGetData = nullptr;
            client->OnHeaderLine = nullptr;
            client->OnProcessHeader = nullptr;
            client->OnRequestDone = nullptr;
            client->OnSessionConnected = client->OnSessionClosed = nullptr;
            client->OnStateChanged = nullptr;
            client->OnRcptRefused = nullptr;
            client->OnAttachContentType = nullptr;
            client->OnAttachHeader = nullptr;
        }
        client.reset();
        // Nothing may outlive the client: no watched descriptor, no call
        // still waiting in the loop, no open attachment.
        loop.RunUntil([&] { return loop.PendingCalls() == 0; }, std::chrono::seconds(10));
        EXPECT_EQ(loop.WatchCount(), 0u);
        EXPECT_EQ(loop.PendingCalls(), 0u);
    }

    void AttachLog(TestClient& c) {
        c.OnStateChanged = [this, &c](TObject*) { events.push_back("state " + StateName(c.State())); };
        c.OnDisplay = [this](TObject*, const std::string& m) {
            events.push_back("display " + m);
            display.push_back(m);
        };
        c.OnCommand = [this](TObject*, const std::string& m) { events.push_back("command " + m); };
        c.OnResponse = [this](TObject*, const std::string& m) {
            events.push_back("response " + m);
            responses.push_back(m);
        };
        c.OnSessionConnected = [this](TObject*, uint16_t e) { events.push_back("connected " + std::to_string(e)); };
        c.OnSessionClosed = [this](TObject*, uint16_t e) { events.push_back("closed " + std::to_string(e)); };
        c.OnRequestDone = [this](TObject*, TSmtpRequest rq, uint16_t e) {
            events.push_back("done " + RequestName(rq) + " " + std::to_string(e));
            done.push_back({rq, e});
        };
    }

    // Connects to the server through its 220 greeting; the events of the
    // connection are forgotten.
    void ConnectTo(testsupport::FakeSmtpServer& server) {
        done.clear();
        server.Reply("220 fake ESMTP");
        client->SetHost("127.0.0.1");
        client->SetPort(server.PortText());
        client->Connect();
        ASSERT_TRUE(WaitDone());
        ASSERT_EQ(done.back(), (RequestDoneRecord{smtpRqConnect, 0}));
        events.clear();
        display.clear();
        responses.clear();
        done.clear();
    }

    // Sends one message with Data alone to a server that expects the client
    // to drop the connection inside it; returns what the server read after
    // DATA, and `done` holds the Data request's end.
    std::string SendAndDrop() {
        if (client->Connected) client->Abort();
        testsupport::FakeSmtpServer server;
        ConnectTo(server);
        server.Expect("DATA", "354 go").WaitForClose();
        client->Data();
        EXPECT_TRUE(WaitDone());
        EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
        EXPECT_TRUE(server.ClientClosed());
        return server.Received().substr(6);
    }

    // The application's body lines, handed out one per OnGetData call; the
    // line numbers asked for are kept in `asked`.
    void Body(std::vector<std::string> lines) {
        body = std::move(lines);
        client->OnGetData = [this](TObject*, int32_t n, char* line, int32_t maxLen, bool& more) {
            asked.push_back(n);
            if (n > static_cast<int32_t>(body.size())) {
                more = false;
                return;
            }
            std::snprintf(line, static_cast<size_t>(maxLen) + 1, "%s", body[n - 1].c_str());
        };
    }

    bool RunUntil(const std::function<bool()>& cond) { return loop.RunUntil(cond, std::chrono::seconds(10)); }
    // Delivers every posted call, so that a report that was due has arrived.
    void Settle() { RunUntil([&] { return loop.PendingCalls() == 0; }); }
    bool WaitDone(size_t count = 1) {
        return RunUntil([&] { return done.size() >= count; });
    }

    // Events of one kind ("state", "done", ...) in order.
    std::vector<std::string> Only(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind(kind + " ", 0) == 0) out.push_back(e);
        return out;
    }

    platform::PollLoop loop;
    std::unique_ptr<TestClient> client;
    std::vector<std::string> events;
    std::vector<std::string> display;
    std::vector<std::string> responses;
    std::vector<RequestDoneRecord> done;
    std::vector<std::string> body;
    std::vector<int32_t> asked;
};

}  // namespace smtptest
