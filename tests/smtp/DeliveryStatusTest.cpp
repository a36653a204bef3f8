// SPDX-License-Identifier: MIT
// Delivery status notification requests and enhanced status codes against
// the scripted server: the DSN parameters on the wire for each combination
// of the properties, none when nothing was asked or the server does not
// offer DSN; the codes of single-line and multi-line replies, kept only
// when the server offered ENHANCEDSTATUSCODES; the sentences; the strict
// EHLO greeting.
#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;

struct DsnRow {
    const char* name;
    uint8_t notify;
    TSmtpDsnReturn ret;
    const char* envelopeId;
    uint8_t secondNotify;  // SetRcptDsnNotify of the second recipient, when not 0
    bool offered;
    const char* mailParameters;
    const char* firstParameters;
    const char* secondParameters;
};

class DsnTable : public ClientFixture, public ::testing::WithParamInterface<DsnRow> {};

// A parameter missing, misspelt, sent where DSN is not offered, or an
// address not in xtext ("+" and "=" of the first address as +2B and +3D).
TEST_P(DsnTable, ParametersOnTheWire) {
    const DsnRow& row = GetParam();
    FakeSmtpServer server;
    const std::string first = "b+tag=1@y.org";
    server.Reply("220 fake")
        .Expect("EHLO me", row.offered ? "250-fake\r\n250 DSN" : "250 fake")
        .Expect(std::string("MAIL FROM:<a@x.org>") + row.mailParameters, "250 ok")
        .Expect("RCPT TO:<" + first + ">" + row.firstParameters, "250 ok")
        .Expect(std::string("RCPT TO:<c@y.org>") + row.secondParameters, "250 ok")
        .Expect("DATA", "354 go")
        .ReadData("250 queued")
        .Expect("QUIT", "221 bye")
        .WaitForClose();
    client->SetHost("127.0.0.1");
    client->SetPort(server.PortText());
    client->SetSignOn("me");
    client->SetGreeting(smtpGreetingEhlo);
    client->SetFromName("a@x.org");
    client->RcptName().Add(first);
    client->RcptName().Add("c@y.org");
    client->MailMessage().Add("hello");
    client->SetDsnNotify(row.notify);
    client->SetDsnReturn(row.ret);
    client->SetDsnEnvelopeId(row.envelopeId);
    if (row.secondNotify) client->SetRcptDsnNotify("c@y.org", row.secondNotify);
    client->Send();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqSend, 0}));
    const bool asked = row.notify || row.ret || *row.envelopeId || row.secondNotify;
    EXPECT_EQ(client->DsnRequested(), asked && row.offered);
    const bool traced = std::any_of(display.begin(), display.end(),
                                    [](const std::string& line) { return line.starts_with("DSN not offered"); });
    EXPECT_EQ(traced, asked && !row.offered);
    client->Abort();  // the server waits for the close
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DsnTable,
    ::testing::Values(
        DsnRow{"NothingAsked", 0, dsnReturnDefault, "", 0, true, "", "", ""},
        DsnRow{"Success", dsnNotifySuccess, dsnReturnDefault, "", 0, true, "",
               " NOTIFY=SUCCESS ORCPT=rfc822;b+2Btag+3D1@y.org", " NOTIFY=SUCCESS ORCPT=rfc822;c@y.org"},
        DsnRow{"AllThreeHeadersAndId", dsnNotifySuccess | dsnNotifyFailure | dsnNotifyDelay, dsnReturnHeaders,
               "Q+1 =x", 0, true, " RET=HDRS ENVID=Q+2B1+20+3Dx",
               " NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;b+2Btag+3D1@y.org",
               " NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;c@y.org"},
        DsnRow{"NeverWithFull", dsnNotifyNever, dsnReturnFull, "", 0, true, " RET=FULL",
               " NOTIFY=NEVER ORCPT=rfc822;b+2Btag+3D1@y.org", " NOTIFY=NEVER ORCPT=rfc822;c@y.org"},
        DsnRow{"OneRecipientDiffers", dsnNotifyFailure, dsnReturnDefault, "", dsnNotifySuccess | dsnNotifyDelay,
               true, "", " NOTIFY=FAILURE ORCPT=rfc822;b+2Btag+3D1@y.org",
               " NOTIFY=SUCCESS,DELAY ORCPT=rfc822;c@y.org"},
        DsnRow{"OnlyOneRecipientAsks", 0, dsnReturnDefault, "", dsnNotifyNever, true, "",
               " ORCPT=rfc822;b+2Btag+3D1@y.org", " NOTIFY=NEVER ORCPT=rfc822;c@y.org"},
        DsnRow{"EnvelopeIdAlone", 0, dsnReturnDefault, "id-7", 0, true, " ENVID=id-7",
               " ORCPT=rfc822;b+2Btag+3D1@y.org", " ORCPT=rfc822;c@y.org"},
        DsnRow{"NotOfferedGoesWithout", dsnNotifySuccess, dsnReturnFull, "id-7", dsnNotifyNever, false, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class DeliveryStatusTest : public ClientFixture {
protected:
    void Prepare(FakeSmtpServer& server) {
        client->SetHost("127.0.0.1");
        client->SetPort(server.PortText());
        client->SetSignOn("me");
        client->SetGreeting(smtpGreetingEhlo);
        client->SetFromName("a@x.org");
    }
};

// A UTF-8 address under SMTPUTF8 goes as the utf-8 address type, its "+"
// and "=" as \x{2B} and \x{3D}, its other characters as they are.
TEST_F(DeliveryStatusTest, Utf8OriginalRecipient) {
    FakeSmtpServer server;
    server.Reply("220 fake")
        .Expect("EHLO me", "250-fake\r\n250-SMTPUTF8\r\n250 DSN")
        .Expect("MAIL FROM:<a@x.org> SMTPUTF8", "250 ok")
        .Expect("RCPT TO:<jörg+a=b@bücher.example> NOTIFY=SUCCESS ORCPT=utf-8;jörg\\x{2B}a\\x{3D}b@bücher.example",
                "250 ok")
        .Expect("QUIT", "221 bye")
        .WaitForClose();
    Prepare(server);
    client->RcptName().Add("jörg+a=b@bücher.example");
    client->SetDsnNotify(dsnNotifySuccess);
    client->Open();
    ASSERT_TRUE(WaitDone());
    client->MailFrom();
    ASSERT_TRUE(WaitDone(2));
    client->RcptTo();
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqRcptTo, 0}));
    client->Quit();
    ASSERT_TRUE(WaitDone(4));
    client->Abort();
}

// Misuse is refused in the call, before anything goes out.
TEST_F(DeliveryStatusTest, MisuseRaisesBeforeSending) {
    EXPECT_THROW(client->SetDsnNotify(dsnNotifyNever | dsnNotifySuccess), SmtpException);
    EXPECT_THROW(client->SetDsnNotify(16), SmtpException);
    EXPECT_THROW(client->SetRcptDsnNotify("b@y.org", dsnNotifyNever | dsnNotifyDelay), SmtpException);
    EXPECT_EQ(client->DsnNotify(), dsnNotifyDefault);
    for (const std::string& id : {std::string("tab\there"), std::string("\xc3\xa4"), std::string(101, 'x')}) {
        client->SetDsnEnvelopeId(id);
        client->SetFromName("a@x.org");
        client->RcptName().Clear();
        client->RcptName().Add("b@y.org");
        client->SetHost("127.0.0.1");
        client->SetPort(std::to_string(testsupport::ClosedPort()));
        EXPECT_THROW(client->Send(), SmtpException) << id;
    }
    EXPECT_TRUE(done.empty());
}

struct CodeRow {
    const char* name;
    bool offered;
    const char* rcptReply;  // as the server writes it
    const char* code;       // as Text() gives it; empty for none
};

class CodeTable : public DeliveryStatusTest, public ::testing::WithParamInterface<CodeRow> {};

// A code lost from a multi-line reply, or read where the server did not
// offer ENHANCEDSTATUSCODES (a code-like text is then only text).
TEST_P(CodeTable, KeptWithTheRecipientAndTheFailure) {
    const CodeRow& row = GetParam();
    FakeSmtpServer server;
    server.Reply("220 fake")
        .Expect("EHLO me", row.offered ? "250-fake\r\n250 ENHANCEDSTATUSCODES" : "250 fake")
        .Expect("MAIL FROM:<a@x.org>", row.offered ? "250 2.1.0 ok" : "250 ok")
        .Expect("RCPT TO:<b@y.org>", row.rcptReply)
        .Expect("QUIT", "221 bye")
        .WaitForClose();
    Prepare(server);
    client->RcptName().Add("b@y.org");
    client->MailMessage().Add("hello");
    client->Send();
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(client->RcptResults().size(), 1u);
    EXPECT_EQ(client->RcptResults()[0].Status.Text(), row.code);
    EXPECT_EQ(client->ErrorStatus().Text(), row.code);
    EXPECT_EQ(client->Extensions().EnhancedStatusCodes, row.offered);
    client->Abort();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CodeTable,
    ::testing::Values(CodeRow{"SingleLine", true, "550 5.1.1 <b@y.org>: unknown", "5.1.1"},
                      CodeRow{"MultiLine", true, "552-5.2.2 the mailbox\r\n552 5.2.2 is full", "5.2.2"},
                      CodeRow{"TemporaryThreeDigits", true, "450 4.7.123 later", "4.7.123"},
                      CodeRow{"ClassDiffers", true, "550 4.1.1 odd", ""},
                      CodeRow{"NoneGiven", true, "550 unknown", ""},
                      CodeRow{"NotOffered", false, "550 5.1.1 <b@y.org>: unknown", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusCode, ParseAndSentence) {
    const struct {
        const char* line;
        const char* code;
        const char* sentence;
    } rows[] = {
        {"550 5.1.1 <a@x.org>: Recipient address rejected", "5.1.1", "the address does not exist"},
        {"552-5.2.2 over quota", "5.2.2", "the mailbox is full"},
        {"554 5.7.1 Relay access denied", "5.7.1", "the server refuses this by its policy"},
        {"421 4.4.1 No answer", "4.4.1", "no answer from the receiving host"},
        {"552 5.3.4 Message size exceeds fixed limit", "5.3.4", "the message is too big"},
        {"535 5.7.8 Error: authentication failed", "5.7.8", "the login was not accepted"},
        {"550 5.1.99 odd", "5.1.99", "a problem with an address"},
        {"451 4.3.9 later", "4.3.9", "a problem of the receiving mail system, for now"},
        {"554 5.99.1 odd", "5.99.1", "an unknown problem"},
        {"250 2.0.0", "2.0.0", "done"},
        {"550 5.1.1234 too long", "", ""},
        {"550 5.1", "", ""},
        {"550 5.1.1x", "", ""},
        {"550 x5.1.1", "", ""},
        {"5.1.1", "", ""},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        const TSmtpStatusCode code = TSmtpStatusCode::Parse(row.line);
        EXPECT_EQ(code.Text(), row.code) << row.line;
        EXPECT_EQ(StatusSentence(code), row.sentence) << row.line;
    }
    EXPECT_EQ(ReplyWithSentence("550 5.1.1 unknown", TSmtpStatusCode::Parse("550 5.1.1 unknown")),
              "550 5.1.1 unknown (the address does not exist)");
    EXPECT_EQ(ReplyWithSentence("550 unknown", {}), "550 unknown");
}

// Under the strict greeting only a server that does not know EHLO gets
// HELO; a refusal of the client or its name ends the greeting with it.
TEST_F(DeliveryStatusTest, StrictGreetingFallsBackOnlyForUnknownEhlo) {
    for (const char* reply : {"502 5.5.1 not implemented", "504 5.5.2 <me>: Helo command rejected"}) {
        const bool unknown = reply[2] == '2';
        FakeSmtpServer server;
        server.Reply("220 fake").Expect("EHLO me", reply);
        if (unknown) server.Expect("HELO me", "250 hi");
        Prepare(server);
        client->SetGreeting(smtpGreetingEhloStrict);
        done.clear();
        client->Open();
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(done.back().error, unknown ? 0 : 504) << reply;
        client->Abort();
    }
}

}  // namespace
}  // namespace smtptest
