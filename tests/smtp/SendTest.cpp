// SPDX-License-Identifier: MIT
// Send (Open, Mail and QUIT as one request) and SetRecipients against the
// scripted server: QUIT follows a refusal wherever it comes, never a
// dropped or insecure connection, and the report carries the first failure.
#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/TlsTestServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;

class SendTest : public ClientFixture {
protected:
    void Prepare() {
        client->SetHost("127.0.0.1");
        client->SetSignOn("me");
        client->SetFromName("a@x.org");
        client->SetRecipients("b@y.org");
        client->MailMessage().Add("hello");
    }
};

// Where the exchange stops, what the server says there, and what Send
// reports. Every row with a connection that is still up ends with QUIT.
struct SendRow {
    const char* name;
    int stopAt;  // 0 greeting refused, 1 HELO, 2 MAIL FROM, 3 RCPT TO, 4 DATA, 5 ".", 6 QUIT, 7 none
    const char* reply;
    uint16_t error;
    bool quits;
};

class SendRowTest : public SendTest, public ::testing::WithParamInterface<SendRow> {};

TEST_P(SendRowTest, EndsWithQuitAfterARefusal) {
    const SendRow& row = GetParam();
    FakeSmtpServer server;
    const char* steps[][2] = {{nullptr, "220 fake"},
                              {"HELO me", "250 hi"},
                              {"MAIL FROM:<a@x.org>", "250 ok"},
                              {"RCPT TO:<b@y.org>", "250 ok"},
                              {"DATA", "354 go"}};
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        const char* reply = i == row.stopAt ? row.reply : steps[i][1];
        if (i == 0) {
            server.Reply(reply);
        } else {
            server.Expect(steps[i][0], reply);
            expected += std::string(steps[i][0]) + "\r\n";
        }
        if (i == row.stopAt) break;
    }
    if (row.stopAt >= 5) server.ReadData(row.stopAt == 5 ? row.reply : "250 queued");
    if (row.quits) server.Expect("QUIT", row.stopAt == 6 ? row.reply : "221 bye");
    server.WaitForClose();
    Prepare();
    client->SetPort(server.PortText());
    client->Send();
    ASSERT_TRUE(WaitDone());
    Settle();
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqSend, row.error}}));
    const std::string received = server.Received();
    EXPECT_EQ(received.substr(0, expected.size()), expected);
    EXPECT_EQ(received.ends_with("QUIT\r\n"), row.quits) << received;
    EXPECT_EQ(client->State(), smtpReady);
    if (row.error != 0) {
        EXPECT_EQ(client->ErrorMessage(), row.reply);
    }
    client->Abort();  // the server may still hold the connection open
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SendRowTest,
    ::testing::Values(SendRow{"Delivered", 7, "", 0, true},
                      // The client closes the connection on a greeting that is not 220.
                      SendRow{"GreetingRefused", 0, "554 go away", 10004, false},
                      SendRow{"HeloRefused", 1, "550 not you", 550, true},
                      SendRow{"MailFromRefused", 2, "553 bad sender", 553, true},
                      SendRow{"RecipientRefused", 3, "550 no such user", 550, true},
                      SendRow{"DataRefused", 4, "554 no data", 554, true},
                      SendRow{"MessageRefused", 5, "552 too big", 552, true},
                      // The message is accepted: a refused goodbye does not undo that.
                      SendRow{"QuitRefused", 6, "500 what", 0, true}),
    [](const ::testing::TestParamInfo<SendRow>& info) { return info.param.name; });

// SMTPUTF8 is judged by the EHLO of the session Send opens: a fresh client
// once refused an address that its server would take, and a client whose
// last session offered SMTPUTF8 sent MAIL FROM to one that did not, then
// failed with the session left open, without QUIT.
TEST_F(SendTest, Utf8AddressJudgedByThisSessionsEhlo) {
    const std::string sender = "j\xc3\xb6rg@x.org";
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        FakeSmtpServer server;
        server.Reply("220 fake").Expect("EHLO me", offered ? "250-fake\r\n250 SMTPUTF8" : "250 fake");
        if (offered) {
            server.Expect("MAIL FROM:<" + sender + "> SMTPUTF8", "250 ok")
                .Expect("RCPT TO:<b@y.org>", "250 ok")
                .Expect("DATA", "354 go")
                .ReadData("250 queued");
        }
        server.Expect("QUIT", "221 bye").WaitForClose();
        Prepare();
        client->SetFromName(sender);
        client->SetGreeting(smtpGreetingEhlo);
        client->SetPort(server.PortText());
        done.clear();
        client->Send();
        ASSERT_TRUE(WaitDone());
        Settle();
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqSend, static_cast<uint16_t>(offered ? 0 : 451)}}))
            << client->ErrorMessage();
        client->Abort();
        EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
        client->MailMessage().Clear();
    }
}

// A server that closes after the refusal: nothing more to say goodbye on.
TEST_F(SendTest, NoQuitOnAClosedConnection) {
    FakeSmtpServer server;
    server.Reply("220 fake").Expect("HELO me", "250 hi").Expect("MAIL FROM:<a@x.org>", "421 closing").Close();
    Prepare();
    client->SetPort(server.PortText());
    client->Send();
    ASSERT_TRUE(WaitDone());
    Settle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].rq, smtpRqSend);
    EXPECT_TRUE(done[0].error == 421 || done[0].error == 10004) << done[0].error;
    EXPECT_FALSE(server.Received().ends_with("QUIT\r\n"));
}

// STARTTLS asked for and not offered: the request ends on the plain
// connection without a word more, QUIT included.
TEST_F(SendTest, NoQuitInPlainTextWhereTlsWasAsked) {
    FakeSmtpServer server;
    server.Reply("220 fake").Expect("EHLO me", "250 fake").WaitForClose();
    Prepare();
    client->SetPort(server.PortText());
    client->SetSecurity(smtpSecurityStartTls);
    client->Send();
    ASSERT_TRUE(WaitDone());
    Settle();
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqSend, 12009}}));
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
    EXPECT_EQ(server.Received(), "EHLO me\r\n");
}

// The whole secure road in one request: STARTTLS, login, message, QUIT.
TEST_F(SendTest, StartTlsLoginMessageAndQuit) {
    FakeSmtpServer server;
    server.Reply("220 fake")
        .Expect("EHLO me", "250-fake\r\n250 STARTTLS")
        .Expect("STARTTLS", "220 go")
        .StartTls()
        .Expect("EHLO me", "250-fake\r\n250 AUTH PLAIN")
        .Expect("AUTH PLAIN AHVzZXIAc2VjcmV0", "235 ok")
        .Expect("MAIL FROM:<a@x.org>", "250 ok")
        .Expect("RCPT TO:<b@y.org>", "250 ok")
        .Expect("DATA", "354 go")
        .ReadData("250 queued")
        .Expect("QUIT", "221 bye")
        .WaitForClose();
    Prepare();
    client->SetHost("localhost");
    client->SetPort(server.PortText());
    client->SetCaFile(testsupport::TestPki::Get().CaFile());
    client->SetSecurity(smtpSecurityStartTls);
    client->SetUserName("user");
    client->SetPassword("secret");
    client->Send();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqSend, 0}}));
    EXPECT_TRUE(client->Password().empty());
    client->Abort();
}

// Misuse raises inside the call, before the connection is even asked for:
// no recipient, and (unlike Mail, which finds out inside the message) an
// attachment that does not exist.
TEST_F(SendTest, RaisesBeforeAnythingGoesOut) {
    Prepare();
    client->SetPort("1");
    client->SetRcptName(nullptr);
    EXPECT_THROW(client->Send(), SmtpException);
    client->SetRecipients("b@y.org");
    client->EmailFiles().Add("/no/such/file.txt");
    try {
        client->Send();
        ADD_FAILURE() << "Send with a missing attachment did not raise";
    } catch (const SmtpException& e) {
        EXPECT_STREQ(e.what(), "File not found '/no/such/file.txt'");
    }
    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_FALSE(client->Connected);
    Settle();
    EXPECT_TRUE(done.empty());
}

TEST_F(SendTest, SenderGivesTheEnvelopeItsAddress) {
    client->SetSender(" Ann Example <ann@x.org> ");
    EXPECT_EQ(client->FromName(), "ann@x.org");
    EXPECT_EQ(client->HdrFrom(), "Ann Example <ann@x.org>");
    client->SetSender("bob@y.org");
    EXPECT_EQ(client->FromName(), "bob@y.org");
    EXPECT_EQ(client->HdrFrom(), "bob@y.org");
}

struct RecipientList {
    const char* list;
    std::vector<std::string> envelope;
    const char* header;
};

class SetRecipientsTest : public ClientFixture, public ::testing::WithParamInterface<RecipientList> {};

TEST_P(SetRecipientsTest, FillsTheEnvelopeAndTheToHeader) {
    client->RcptName().Add("old@x.org");
    client->SetRecipients(GetParam().list);
    std::vector<std::string> envelope;
    for (int i = 0; i < client->RcptName().Count(); ++i) envelope.push_back(client->RcptName()[i]);
    EXPECT_EQ(envelope, GetParam().envelope);
    EXPECT_EQ(client->HdrTo(), GetParam().header);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SetRecipientsTest,
    ::testing::Values(RecipientList{"a@x.org", {"a@x.org"}, "a@x.org"},
                      RecipientList{" a@x.org ; b@y.org,c@z.org ", {"a@x.org", "b@y.org", "c@z.org"},
                                    "a@x.org, b@y.org, c@z.org"},
                      RecipientList{"Ann <ann@x.org>, <bob@y.org>", {"ann@x.org", "bob@y.org"},
                                    "Ann <ann@x.org>, <bob@y.org>"},
                      // Separators inside a quoted name or angle brackets part nothing.
                      RecipientList{"\"Doe, Ann; Jr.\" <ann@x.org>; \"A \\\" quote, too\" <q@x.org>",
                                    {"ann@x.org", "q@x.org"},
                                    "\"Doe, Ann; Jr.\" <ann@x.org>, \"A \\\" quote, too\" <q@x.org>"},
                      RecipientList{"<odd,one@x.org>", {"odd,one@x.org"}, "<odd,one@x.org>"},
                      // A comma before the address belongs to the name: "RCPT TO:<Doe>" went out.
                      RecipientList{"Doe, Ann <ann@x.org>", {"ann@x.org"}, "Doe, Ann <ann@x.org>"},
                      // A comma in a comment parts nothing; the comment stays.
                      RecipientList{"ann@x.org (Ann, Doe)", {"ann@x.org"}, "ann@x.org (Ann, Doe)"},
                      // A group's members are the recipients; the header keeps the group.
                      RecipientList{"Team: ann@x.org, bob@x.org;", {"ann@x.org", "bob@x.org"},
                                    "Team: ann@x.org, bob@x.org;"},
                      RecipientList{"Team: a@x.org; <@relay.example:b@y.org>", {"a@x.org", "b@y.org"},
                                    "Team: a@x.org;, <@relay.example:b@y.org>"},
                      RecipientList{" ; , ", {}, ""}, RecipientList{"", {}, ""}));

TEST(TimeoutsTest, AllSetsEveryWait) {
    const TSmtpTimeouts all = TSmtpTimeouts::All(std::chrono::seconds(30));
    const std::chrono::milliseconds s30 = std::chrono::seconds(30);
    EXPECT_EQ(all, (TSmtpTimeouts{s30, s30, s30, s30, s30, s30, s30}));
}

}  // namespace
}  // namespace smtptest
