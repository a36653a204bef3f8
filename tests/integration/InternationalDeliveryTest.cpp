// SPDX-License-Identifier: MIT
// Addresses beyond ASCII against real servers: the private Postfix (which
// offers SMTPUTF8) delivers to "renée@" and "用户@例子.测试" with the
// envelope recipient intact, and aiosmtpd takes them when SMTPUTF8 is
// enabled; without it the request is refused before anything is sent, and
// a non-ASCII domain still goes as its A-label.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/PostfixEnv.h"
#include "tests/support/RunRequest.h"
#include "tests/support/SmtpNames.h"

namespace {

using platform::TObject;
using smtp::TSmtpRequest;
using testsupport::AiosmtpdServer;
using Done = testsupport::RequestDoneRecord;

// Upper bound on each wait that is given it: every request run through Sender, the drain in its
// destructor and the wait for Postfix's deliveries.
constexpr std::chrono::seconds kLimit{30};
// The literal is split before the final "e" because a hex escape takes every hex digit that
// follows; unsplit, \xA9 would swallow the "e" and no longer fit in a char.
const std::string kRenee = "ren\xC3\xA9" "e@mta-test.localdomain";
const std::string kCjk = "\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95";  // 用户@例子.测试

// One client on a poll loop, greeting with EHLO on a plain connection.
class Sender {
public:
    // The callback captures this and appends each finished request to done, which is the list Run
    // hands to RunRequest to see how a request ended.
    Sender(const std::string& port, const std::string& subject) {
        client->SetHost("127.0.0.1");
        client->SetPort(port);
        client->SetSignOn("tester.localdomain");
        client->SetGreeting(smtp::smtpGreetingEhlo);
        client->SetCharSet("utf-8");
        client->SetFromName(kRenee);
        client->SetHdrFrom("Ren\xC3\xA9" "e <" + kRenee + ">");
        client->SetHdrSubject(subject);
        client->MailMessage().Add("Gr\xC3\xBC\xC3\x9F" "e");
        client->OnRequestDone = [this](TObject*, TSmtpRequest rq, uint16_t error) { done.push_back({rq, error}); };
    }
    // The client goes first, while loop and done still exist, because its callback writes to done.
    // The loop then runs until no posted call is left pending.
    ~Sender() {
        client.reset();
        loop.RunUntil([&] { return loop.PendingCalls() == 0; }, kLimit);
    }
    // Fills the envelope list and the To header from the same addresses, joined with ", ". The
    // envelope list grows with each call while the header is replaced, so the two agree only if
    // this is called once per Sender.
    void To(const std::vector<std::string>& rcpt) {
        std::string header;
        for (const auto& r : rcpt) {
            client->RcptName().Add(r);
            header += (header.empty() ? "" : ", ") + r;
        }
        client->SetHdrTo(header);
    }
    ::testing::AssertionResult Run(void (smtp::TSmtpCli::*request)(), TSmtpRequest rq) {
        return testsupport::RunRequest(loop, *client, request, rq, done, kLimit);
    }

    // Declared before client, whose initializer takes a reference to it.
    platform::PollLoop loop;
    std::unique_ptr<smtp::TSmtpCli> client = std::make_unique<smtp::TSmtpCli>(nullptr, loop);
    std::vector<Done> done;
};

class PostfixInternational : public testsupport::PostfixTest {};

TEST_F(PostfixInternational, DeliversToUtf8AddressesWithTheEnvelopeIntact) {
    // The loop below checks every message in the mailbox, so anything left from an earlier test
    // would fail it.
    Mailbox().Clear();
    const std::string token = "intl-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    Sender sender(Server().PortText(), token);
    sender.To({kRenee, kCjk});
    ASSERT_TRUE(sender.Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
    ASSERT_TRUE(sender.client->Extensions().SmtpUtf8);
    ASSERT_TRUE(sender.Run(&smtp::TSmtpCli::Mail, smtp::smtpRqMail));
    ASSERT_TRUE(sender.Run(&smtp::TSmtpCli::Quit, smtp::smtpRqQuit));
    // One Mail request with two recipients ends up as two files, one for each mailbox.
    ASSERT_TRUE(Mailbox().WaitForCount(2, kLimit));
    // Multisets, because the order of delivery is not fixed and a duplicate must still show. A
    // missing header counts as "", which matches neither address.
    std::multiset<std::string> delivered, original;
    for (const auto& file : Mailbox().Messages()) {
        const auto message = testsupport::ReadMessage(file);
        EXPECT_EQ(message.Header("Return-Path"), "<" + kRenee + ">");
        EXPECT_EQ(message.Header("To"), kRenee + ", " + kCjk) << "RFC 6532: the header carries the UTF-8 addresses";
        // Only the display name becomes an encoded word (the base64 of "Renée" in UTF-8); the
        // address beside it stays raw UTF-8.
        EXPECT_EQ(message.Header("From"), "=?utf-8?B?UmVuw6ll?= <" + kRenee + ">");
        delivered.insert(message.Header("Delivered-To").value_or(""));
        original.insert(message.Header("X-Original-To").value_or(""));
    }
    EXPECT_EQ(delivered, (std::multiset<std::string>{kRenee, kCjk}));
    EXPECT_EQ(original, delivered);
}

struct AiosmtpdRow {
    const char* name;
    AiosmtpdServer::Utf8 utf8;
    std::vector<std::string> rcpt;
    // What the server read, or empty for a refusal before sending.
    std::vector<std::string> received;
    // Whether MAIL FROM carried the SMTPUTF8 parameter. Not compared in a row that expects a
    // refusal, since the test returns before that.
    bool smtpUtf8Option;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const AiosmtpdRow& row, std::ostream* os) { *os << row.name; }

class AiosmtpdTable : public ::testing::TestWithParam<AiosmtpdRow> {};

TEST_P(AiosmtpdTable, TakesWhatItOffersAndNothingElseGoesOut) {
    const AiosmtpdRow& row = GetParam();
    AiosmtpdServer server(row.utf8);
    ASSERT_TRUE(server.Started());
    Sender sender(server.PortText(), "aiosmtpd");
    // Replaces the non-ASCII sender set by the constructor, so that the recipients alone decide
    // whether SMTPUTF8 is needed.
    sender.client->SetFromName("sender@example.org");
    sender.client->SetHdrFrom("sender@example.org");
    sender.To(row.rcpt);
    ASSERT_TRUE(sender.Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
    if (row.received.empty()) {
        // Called directly, not through Run, because the refusal is an exception thrown by the call
        // itself. The session stays usable, and the Quit below must still succeed.
        EXPECT_THROW(sender.client->Mail(), smtp::SmtpAddressRefused);
    } else {
        ASSERT_TRUE(sender.Run(&smtp::TSmtpCli::Mail, smtp::smtpRqMail));
    }
    ASSERT_TRUE(sender.Run(&smtp::TSmtpCli::Quit, smtp::smtpRqQuit));
    if (row.received.empty()) {
        EXPECT_TRUE(server.Messages().empty());
        return;
    }
    ASSERT_TRUE(server.WaitForMessages(1));
    const auto message = server.Messages().at(0);
    EXPECT_EQ(message.from, "sender@example.org");
    // Unlike the Maildir, aiosmtpd records one message holding all its recipients, so the whole
    // list is compared in order.
    EXPECT_EQ(message.rcpt, row.received);
    const bool option = std::find(message.options.begin(), message.options.end(), "SMTPUTF8") != message.options.end();
    EXPECT_EQ(option, row.smtpUtf8Option);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AiosmtpdTable,
    ::testing::Values(
        AiosmtpdRow{"utf8_local_part", AiosmtpdServer::Utf8::Enabled, {kRenee, kCjk}, {kRenee, kCjk}, true},
        AiosmtpdRow{"plain_local_part", AiosmtpdServer::Utf8::Disabled, {"a@x.org", kRenee}, {}, false},
        AiosmtpdRow{"plain_domain", AiosmtpdServer::Utf8::Disabled, {"b@b\xC3\xBC" "cher.example"},
                    {"b@xn--bcher-kva.example"}, false},
        AiosmtpdRow{"utf8_domain", AiosmtpdServer::Utf8::Enabled, {"b@b\xC3\xBC" "cher.example"},
                    {"b@xn--bcher-kva.example"}, false}),
    [](const ::testing::TestParamInfo<AiosmtpdRow>& info) { return std::string(info.param.name); });

}  // namespace
