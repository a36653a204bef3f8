// SPDX-License-Identifier: MIT
// A request started by a handler that runs while the message is going out
// (a header line, a body line, its trace line, an attachment's header) is
// refused: its command would otherwise go out inside DATA and be stored as
// part of the message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeSmtpServer;

// Starts a request from inside a chosen client event while a message is going out, then checks
// that the request raises the expected text and that the message bytes equal those of an
// undisturbed send. Send does a whole round against a server of its own with one handler hooked;
// the test calls it first without an intruder, to get the reference, and then with one. The two
// texts can be compared because the clock is pinned and both sends use the same headers, body and
// attachment.
const LocalDateTime kPinned{1999, 6, 7, 14, 5, 9, 1};

// The handler in which the request is started.
enum class Handler { HeaderLine, GetData, BodyTrace, AttachHeader };

struct Row {
    Handler handler;
    const char* request;
    std::function<void(TestClient&)> start;
    std::string refusal;
};

std::string HandlerName(Handler h) {
    switch (h) {
        case Handler::HeaderLine: return "OnHeaderLine";
        case Handler::GetData: return "OnGetData";
        case Handler::BodyTrace: return "OnDisplay";
        case Handler::AttachHeader: return "OnAttachHeader";
    }
    return "?";
}

class BodyTimeRequestTest : public ClientFixture, public ::testing::WithParamInterface<Row> {
protected:
    BodyTimeRequestTest() {
        client->pinnedTime = kPinned;
        client->SetHdrFrom("a@x.org");
        client->SetHdrTo("b@y.org");
        client->SetHdrSubject("Hi");
        client->SetFromName("a@x.org");
        client->RcptName().Add("b@y.org");
        // The process id keeps test processes that run at the same time apart, so the cleanup of
        // one cannot remove the attachment of another.
        dir_ = fs::temp_directory_path() / ("ov-bodytime-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        attachment_ = (dir_ / "note.txt").string();
        std::ofstream(attachment_, std::ios::binary) << "attached text\n";
        TStringList files;
        files.Add(attachment_);
        client->SetEmailFiles(&files);
        // The boundary comes from the clock: pinned, two sends give the same text.
        Body({"Hello", "world"});
        // Taken after Body has installed its line source: these are the plain handlers that Send
        // puts back and that its hooks call through to.
        fetch_ = client->OnGetData;
        log_ = client->OnDisplay;
    }
    ~BodyTimeRequestTest() override {
        // The overload with an error code reports a failed removal instead of throwing it out of a
        // destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Sends one message with Data alone; `intrude`, when set, runs once in
    // the chosen handler. Returns what the server read after DATA.
    std::string Send(Handler where, const std::function<void()>& intrude) {
        FakeSmtpServer server;
        ConnectTo(server);
        server.Expect("DATA", "354 go").ReadData("250 queued").Expect("QUIT", "221 bye").Close();
        // The plain handlers go back before one is hooked, so hooks do not pile up, and a hook of
        // an earlier call, which refers to that call's locals, does not run during this message.
        client->OnGetData = fetch_;
        client->OnDisplay = log_;
        client->OnHeaderLine = nullptr;
        client->OnAttachHeader = nullptr;
        bool ran = false;
        const auto once = [&] {
            // A hook may be called once per line. The flag is set before the request starts, so
            // later calls do nothing, even when the request raised.
            if (ran) return;
            ran = true;
            if (intrude) intrude();
        };
        switch (where) {
            case Handler::HeaderLine:
                client->OnHeaderLine = [&](TObject*, char*, int32_t) { once(); };
                break;
            case Handler::GetData:
                client->OnGetData = [&](TObject* s, int32_t n, char* line, int32_t max, bool& more) {
                    fetch_(s, n, line, max, more);
                    once();
                };
                break;
            case Handler::BodyTrace:
                client->OnDisplay = [&](TObject* s, const std::string& text) {
                    log_(s, text);
                    // The trace puts "> " before the text sent, so this picks the trace of the
                    // second of the two body lines.
                    if (text == "> world") once();
                };
                break;
            case Handler::AttachHeader:
                client->OnAttachHeader = [&](TObject*, int32_t, const std::string&, TStrings&) { once(); };
                break;
        }
        client->Data();
        EXPECT_TRUE(WaitDone());
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqData, 0}));
        EXPECT_TRUE(ran) << HandlerName(where) << " never ran";
        client->Quit();
        EXPECT_TRUE(RunUntil([&] { return !client->Connected; }));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
        return server.LastMessage();
    }

    fs::path dir_;
    std::string attachment_;
    TSmtpGetDataEvent fetch_;
    TSmtpDisplay log_;
};

TEST_P(BodyTimeRequestTest, RefusedAndTheMessageIsIntact) {
    const Row& row = GetParam();
    const std::string reference = Send(row.handler, nullptr);
    ASSERT_NE(reference.find("Hello\r\nworld\r\n"), std::string::npos);

    std::string refusal;
    const std::string message = Send(row.handler, [&] {
        try {
            // Caught inside the handler, so that the exception does not travel into the code that
            // is sending the message. When nothing is raised, the refusal stays empty and the
            // comparison below fails.
            row.start(*client);
        } catch (const SmtpException& e) {
            refusal = e.what();
        }
    });
    EXPECT_EQ(refusal, row.refusal);
    EXPECT_EQ(message, reference) << "the command went into the message";
}

std::vector<Row> Rows() {
    const std::string inTransfer = "SMTP not ready: a message is being sent";
    // The handler is left at its default here and filled in below for each of the four events, so
    // nine requests give 36 rows.
    const std::vector<Row> requests = {
        {{}, "Vrfy", [](TestClient& c) { c.Vrfy(); }, inTransfer},
        {{}, "Rset", [](TestClient& c) { c.Rset(); }, inTransfer},
        {{}, "Quit", [](TestClient& c) { c.Quit(); }, inTransfer},
        {{}, "MailFrom", [](TestClient& c) { c.MailFrom(); }, inTransfer},
        {{}, "RcptTo", [](TestClient& c) { c.RcptTo(); }, inTransfer},
        {{}, "Data", [](TestClient& c) { c.Data(); }, inTransfer},
        {{}, "Helo", [](TestClient& c) { c.Helo(); }, inTransfer},
        {{}, "Mail", [](TestClient& c) { c.Mail(); }, inTransfer},
        // Open looks at the connection first.
        {{}, "Open", [](TestClient& c) { c.Open(); }, "SMTP component already connected"},
    };
    std::vector<Row> rows;
    for (Handler h : {Handler::HeaderLine, Handler::GetData, Handler::BodyTrace, Handler::AttachHeader})
        for (Row row : requests) {
            row.handler = h;
            rows.push_back(row);
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryBodyTimeHandler, BodyTimeRequestTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Gives names such as OnGetData_Vrfy; gtest wants them unique and
                             // made of letters, digits and underscores.
                             return HandlerName(info.param.handler) + "_" + info.param.request;
                         });

}  // namespace
}  // namespace smtptest
