// SPDX-License-Identifier: MIT
// The request engine, the single commands and the Open and Mail sequences
// against a scripted server: exact transcripts, verdicts and the one
// OnRequestDone of every request.
#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;

// Runs one client through scripted conversations. The usual course of a test is to tell the server
// which lines to expect and what to answer, start a request, turn the loop until its report is
// logged, and then compare the bytes received, the logged events and the client's fields. Reports
// come from the loop and not from inside the call, so `done` says nothing new before WaitDone; a
// Settle after it brings out a second report if there is one. ConnectTo empties `done`, so the
// count given to WaitDone runs from the last connection. The parameterized suites derive from this
// fixture and run one body over a table.
class CommandTest : public ClientFixture {
protected:
    void Mailer() {
        client->SetFromName("a@x.org");
        TStringList rcpt{"b@y.org"};
        client->SetRcptName(&rcpt);
    }
    std::string Message(const std::string& sent) {
        // Finds the first DATA line, so the same word in a body would not move the start. The 6 is
        // the length of "DATA" with its CR LF. Without a DATA line the result is empty, which
        // RecipientTest uses to see that no message followed.
        const auto start = sent.find("DATA\r\n");
        return start == std::string::npos ? std::string() : sent.substr(start + 6);
    }
    // The last CR LF line of a transcript, without its CR LF.
    static std::string LastLine(const std::string& sent) {
        if (sent.size() < 2) return sent;
        const size_t end = sent.size() - 2;
        // The search starts one character before the closing CR LF, so that it finds the pair
        // before that one. For "DATA\r\n.\r\n" the size is 9 and `end` is 7; the search from 6
        // finds the pair at 4, and the result is the one character at 6, ".". For "QUIT\r\n" there
        // is no earlier pair, and the text from 0 up to 4 is returned.
        const size_t start = sent.rfind("\r\n", end == 0 ? 0 : end - 1);
        return sent.substr(start == std::string::npos ? 0 : start + 2, end - (start == std::string::npos ? 0 : start + 2));
    }
    static std::string SmtpError(const std::function<void()>& call) {
        try {
            call();
        } catch (const SmtpException& e) {
            // Callers compare the exact text, so a call that raises nothing must give a text as
            // well, or the missing exception would go unnoticed. Exceptions of another type are
            // not caught here and fail the test themselves.
            return e.what();
        }
        return "no exception";
    }
};

TEST_F(CommandTest, OneCommandShowsThenSends) {
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("RSET", "250 ok");
    client->Rset();
    // Compared before the loop turns again: the state change, OnCommand and the trace line have
    // fired inside Rset, in this order, and no report is among them.
    EXPECT_EQ(events, (std::vector<std::string>{"state smtpWaitingResponse", "command RSET", "display > RSET"}));
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(server.Received(), "RSET\r\n");
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqRset, 0}}));
}

TEST_F(CommandTest, MultiLineReplyIsJudgedOnceOnItsLastLine) {
    FakeSmtpServer server;
    ConnectTo(server);
    // The server stops between the continuation lines and the final one. That gives the test a
    // moment in which two lines with code 250 have arrived and the reply is still not complete.
    server.Expect("HELO me").Send("250-first\r\n250-second\r\n").Hold().Send("250 last\r\n");
    client->SetSignOn("me");
    client->Helo();
    // Three lines are the command's own trace and the two continuation lines. The state checked
    // next must still be waiting: a client that judged the first 250 would have ended the request
    // by now.
    ASSERT_TRUE(RunUntil([&] { return display.size() == 3; }));
    EXPECT_EQ(client->State(), smtpWaitingResponse);
    server.Release();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(display, (std::vector<std::string>{"> HELO me", "< 250-first", "< 250-second", "< 250 last"}));
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqHelo, 0}}));
}

// The verdict on a final line: the accepted list, the empty list (below 500
// passes), and replies without a usable number, which are refusals.
struct Verdict {
    // The codes passed to IssueCommand as accepted, at most two in this table, since the switch in
    // the test passes no more than the first two on.
    std::vector<uint16_t> ok;
    const char* reply;
    // 0 for an accepted reply, otherwise the reply's own code, or 500 when the line has no usable
    // number.
    int32_t result;
};

class VerdictTest : public CommandTest, public ::testing::WithParamInterface<Verdict> {};

TEST_P(VerdictTest, JudgesFinalLine) {
    const Verdict& v = GetParam();
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("NOOP", v.reply);
    // IssueCommand takes an initializer list; build the call for the sizes used.
    switch (v.ok.size()) {
    case 0: client->IssueCommand(smtpRqRset, "NOOP", {}); break;
    case 1: client->IssueCommand(smtpRqRset, "NOOP", {v.ok[0]}); break;
    default: client->IssueCommand(smtpRqRset, "NOOP", {v.ok[0], v.ok[1]}); break;
    }
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(client->RequestResult, v.result);
    // The report carries the result in 16 bits while RequestResult has 32; the expected values
    // here fit both.
    EXPECT_EQ(done.back().error, static_cast<uint16_t>(v.result));
    // A refusal leaves the complete reply line as the error text, also when that line has no
    // number; success leaves the text empty.
    EXPECT_EQ(client->ErrorMessage(), v.result ? v.reply : "");
}

// 252 is refused when the list is 250 and 251, although it is a 2xx code, while 421 and 499 pass
// with an empty list because they are below 500. A blank before the number does no harm. 65536 is
// one more than 16 bits hold: cut to that size it would be 0, the value for success, so the row
// expects 500.
INSTANTIATE_TEST_SUITE_P(Replies, VerdictTest,
                         ::testing::Values(Verdict{{250}, "250 ok", 0}, Verdict{{250}, "250", 0},
                                           Verdict{{250, 251}, "251 forwarded", 0},
                                           Verdict{{250, 251}, "252 cannot verify", 252},
                                           Verdict{{}, "499 odd", 0}, Verdict{{}, "421 busy", 0},
                                           Verdict{{}, "500 bad", 500}, Verdict{{250}, " 250 blank first", 0},
                                           Verdict{{250}, "no number", 500}, Verdict{{250}, "65536 wraps", 500}));

TEST_F(CommandTest, MisuseRaisesAndChangesNothing) {
    EXPECT_EQ(SmtpError([&] { client->Rset(); }), "SMTP component not connected");
    FakeSmtpServer server;
    ConnectTo(server);
    // No reply is scripted, so the first RSET stays under way and the calls that follow meet a
    // busy client.
    server.Expect("RSET");
    client->Rset();
    EXPECT_EQ(SmtpError([&] { client->Rset(); }), "SMTP not ready");
    EXPECT_EQ(SmtpError([&] { client->Quit(); }), "SMTP not ready");
    // The refused Rset and Quit must leave the running request as it was. If Quit had stored its
    // own type before looking at the state, the reply to RSET would later be reported as the end
    // of a Quit.
    EXPECT_EQ(client->State(), smtpWaitingResponse);
    EXPECT_EQ(client->RequestType, smtpRqRset);
    // Waits until the server is through with its script, so the transcript is complete when it is
    // compared.
    ASSERT_TRUE(RunUntil([&] { return server.Idle(); }));
    EXPECT_EQ(server.Received(), "RSET\r\n") << "the refused calls sent nothing";
}

// No text of the caller may end a command line early or start another one,
// and Mail refuses what its message step would refuse before the envelope
// goes out.
TEST_F(CommandTest, UnsafeCommandTextIsRefusedBeforeAnythingIsSent) {
    using namespace std::string_literals;
    client->SetSignOn("x\n");
    EXPECT_EQ(SmtpError([&] { client->Open(); }), "Line break in SignOn") << "refused before connecting";
    // The s suffix keeps the length of the literal, so the string holds three characters. Built
    // from a plain literal it would end at the zero byte, and the test would send a harmless "x".
    client->SetSignOn("x\0y"s);
    EXPECT_EQ(SmtpError([&] { client->Open(); }), "NUL in SignOn") << "refused before connecting";
    EXPECT_EQ(client->State(), smtpReady);
    FakeSmtpServer server;
    ConnectTo(server);
    // The good address comes first on purpose. A client that checked the recipients one by one as
    // it sent them would have put RCPT TO:<ok@y> on the wire before it met the bad one, and the
    // transcript at the end would show it.
    const auto mailer = [&](const std::string& from, const std::string& rcpt) {
        client->SetFromName(from);
        TStringList r{"ok@y", rcpt};
        client->SetRcptName(&r);
    };
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { client->SetSignOn("me\r\nRSET"); client->Helo(); }, "Line break in SignOn"},
        {[&] { client->SetSignOn("me\0RSET"s); client->Helo(); }, "NUL in SignOn"},
        {[&] { client->SetFromName("a@x\nRSET"); client->MailFrom(); }, "Line break in FromName"},
        {[&] { client->SetFromName("a@x\0"s); client->MailFrom(); }, "NUL in FromName"},
        {[&] { client->SetHdrTo("b@y\rRSET"); client->Vrfy(); }, "Line break in HdrTo"},
        {[&] { client->SetHdrTo("b\0@y"s); client->Vrfy(); }, "NUL in HdrTo"},
        {[&] { mailer("a@x", "b@y\r\nDATA"); client->RcptTo(); }, "Line break in RcptName"},
        {[&] { mailer("a@x", "b@y\0"s); client->RcptTo(); }, "NUL in RcptName"},
        {[&] { client->IssueCommand(smtpRqRset, "RSET\r\nQUIT", {250}); }, "Line break in SMTP command"},
        {[&] { client->IssueCommand(smtpRqRset, "RSET\0QUIT"s, {250}); }, "NUL in SMTP command"},
        {[&] { mailer("a@x", "c\n"); client->Mail(); }, "Line break in RcptName"},
        {[&] { mailer("a@x\0"s, "c@y"); client->Mail(); }, "NUL in FromName"},
        {[&] { mailer("a@x", "c@y"); client->SetHdrSubject("Hi\r\nBcc: z@z"); client->Mail(); },
         "Line break in HdrSubject"},
        {[&] { mailer("a@x", "c@y"); client->SetHdrFrom("a@x\nBcc: z@z"); client->Mail(); }, "Line break in HdrFrom"},
        {[&] { mailer("a@x", "c@y"); client->SetMessageIdDomain("x.org>\r\nBcc: z@z"); client->Mail(); },
         "Not a domain for a Message-ID 'x.org>\r\nBcc: z@z'"},
        // A zero byte would cut the header line short: the rest of the value
        // would be lost without a word.
        {[&] { mailer("a@x", "c@y"); client->SetHdrSubject("Hi\0 there"s); client->Mail(); }, "NUL in HdrSubject"},
        {[&] { mailer("a@x", "c@y"); client->SetHdrFrom("a@x\0"s); client->Mail(); }, "NUL in HdrFrom"},
        {[&] { mailer("a@x", "c@y"); client->SetHdrTo("Ann\0 <c@y>"s); client->Mail(); }, "NUL in HdrTo"},
        {[&] { mailer("a@x", "c@y"); client->SetHdrReplyTo("r\0@x"s); client->Mail(); }, "NUL in HdrReplyTo"},
        {[&] { mailer("a@x", "c@y"); client->SetHdrReturnPath("<\0>"s); client->Mail(); }, "NUL in HdrReturnPath"},
        {[&] { mailer("a@x", "c@y"); client->SetHdrSender("s@x\0"s); client->Mail(); }, "NUL in HdrSender"},
        {[&] { mailer("a@x", "c@y"); client->SetCharSet("utf-8\0x"s); client->Mail(); }, "NUL in CharSet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SmtpError(c.call), c.message);
        // The refusal must come before the state changes; a client left waiting would answer the
        // next case with "SMTP not ready" instead of the text expected there.
        EXPECT_EQ(client->State(), smtpReady);
        // The bad value of one case must not be what the next case trips over, so the fields are
        // put back. FromName and RcptName need no reset, since the later cases that use them set
        // them again.
        client->SetSignOn("");
        client->SetHdrSubject("");
        client->SetHdrFrom("");
        client->SetHdrTo("");
        client->SetHdrReplyTo("");
        client->SetHdrReturnPath("");
        client->SetHdrSender("");
        client->SetCharSet("iso-8859-1");
        client->SetMessageIdDomain("");
    }
    // A refusal is told by the exception alone, so no report may turn up even after the loop has
    // run. The RSET that follows shows that the connection still works, and the transcript then
    // holds that line and nothing of the refused calls.
    Settle();
    EXPECT_TRUE(done.empty());
    server.Expect("RSET", "250 ok");
    client->Rset();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(server.Received(), "RSET\r\n");
}

TEST_F(CommandTest, CommandTextsOnTheWire) {
    FakeSmtpServer server;
    ConnectTo(server);
    // A blank is a value like another: it goes out after the blank that follows HELO, which is why
    // the script has two. Only an empty SignOn is replaced by the host name, as the next test
    // shows.
    client->SetSignOn(" ");
    // VRFY sends HdrTo as it stands, display name included, whereas MAIL FROM puts the bare
    // address in brackets.
    client->SetHdrTo("Bob <b@y.org>");
    client->SetFromName("a@x.org");
    server.Expect("HELO  ", "250 ok").Expect("VRFY Bob <b@y.org>", "252 maybe").Expect("MAIL FROM:<a@x.org>", "250 ok")
        .Expect("RSET", "250 ok").Expect("QUIT", "221 bye").Close();
    client->Helo();
    ASSERT_TRUE(WaitDone(1));
    client->Vrfy();
    ASSERT_TRUE(WaitDone(2));
    client->MailFrom();
    ASSERT_TRUE(WaitDone(3));
    client->Rset();
    ASSERT_TRUE(WaitDone(4));
    client->Quit();
    ASSERT_TRUE(WaitDone(5));
    ASSERT_TRUE(RunUntil([&] { return !client->Connected; }));
    // The connection is gone at this point; the loop still gets its turn so that a report caused
    // by the close would be in `done` before the comparison.
    Settle();
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqHelo, 0},
                                                    {smtpRqVrfy, 0},
                                                    {smtpRqMailFrom, 0},
                                                    {smtpRqRset, 0},
                                                    {smtpRqQuit, 0}}))
        << "the close after an accepted QUIT adds no report";
    EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
}

TEST_F(CommandTest, HeloWithoutSignOnSendsTheLocalHostName) {
    FakeSmtpServer server;
    ConnectTo(server);
    // SignOn was not set. The expected name is asked of the socket class, so the test does not
    // depend on the machine it runs on.
    server.Expect("HELO " + platform::TAsyncSocket::LocalHostName(), "250 ok");
    client->Helo();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqHelo, 0}));
    EXPECT_TRUE(server.Failures().empty());
}

// The envelope carries the address alone: a display name before the
// brackets (which servers refuse after the colon) is left out; a bare
// address gets brackets; "<>" and a value with no "<" before a ">" go as
// they stand.
TEST_F(CommandTest, BracketRule) {
    const struct {
        const char* value;
        const char* address;
    } cases[] = {
        {"a@x.org", "<a@x.org>"},
        {"  <a@x.org>\t", "<a@x.org>"},
        {" a@x.org ", "<a@x.org>"},
        {"", "<>"},
        {"<>", "<>"},
        {"Al <a@x.org>", "<a@x.org>"},
        {"\"Doe, Al\" <a@x.org>", "<a@x.org>"},
        {" Al Doe\t<a@x.org> ", "<a@x.org>"},
        {"a<b <a@x.org>", "<a@x.org>"},
        {"<a@x.org> (Al)", "<a@x.org>"},
        {"Al <>", "<>"},
        {">a@x.org<", ">a@x.org<"},
        {"x> <a@x.org", "x> <a@x.org"},
    };
    FakeSmtpServer server;
    ConnectTo(server);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The transaction before was never ended: RSET closes it first.
        if (&c != cases) server.Expect("RSET", "250 ok");
        server.Expect("MAIL FROM:" + std::string(c.address), "250 ok");
        client->SetFromName(c.value);
        client->MailFrom();
        // The report is delivered by the loop and not inside MailFrom, so `done` still has its old
        // size here and one more means this request. The RSET that may go out first adds no report
        // of its own.
        ASSERT_TRUE(WaitDone(done.size() + 1));
        // The same value goes through the recipient path as well: both commands must follow one
        // rule for brackets.
        server.Expect("RCPT TO:" + std::string(c.address), "250 ok");
        TStringList rcpt{c.value};
        client->SetRcptName(&rcpt);
        client->RcptTo();
        ASSERT_TRUE(WaitDone(done.size() + 1));
    }
    for (const auto& d : done) EXPECT_EQ(d.error, 0);
    EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
}

// VRFY succeeds on 250 and 251, and on 252 ("cannot verify, but will
// accept"), which many servers give for every address.
TEST_F(CommandTest, VrfyVerdicts) {
    // The accepted codes form a list and not a range: 253 is a 2xx reply too, and it still ends
    // the request with 253 as its error.
    const struct {
        const char* reply;
        uint16_t error;
    } cases[] = {
        {"250 Bob <b@y.org>", 0},     {"251 User not local; will forward", 0},
        {"252 2.0.0 b@y.org", 0},     {"550 5.1.1 no such user", 550},
        {"553 ambiguous", 553},       {"502 5.5.1 VRFY command is disabled", 502},
        {"253 odd", 253},
    };
    FakeSmtpServer server;
    ConnectTo(server);
    client->SetHdrTo("b@y.org");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        server.Expect("VRFY b@y.org", c.reply);
        client->Vrfy();
        ASSERT_TRUE(WaitDone(done.size() + 1));
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqVrfy, c.error}));
    }
    EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
}

// Every recipient gets its line and its result, each refusal is told, and
// the accepted ones get the message wherever the refused ones stand: RcptTo
// ends with 0 when any was accepted, and with the last refusal's code only
// when all were refused; Mail then sends DATA and ends with the verdict on
// the message, or sends nothing more. The first refusal stays in
// ErrorMessage.
struct Recipients {
    const char* name;
    std::vector<const char*> replies;
    // Holds for both ways of sending. When a recipient was accepted, RcptTo ends with 0 and Mail
    // ends with the verdict on the message, which this test always scripts as 250.
    uint16_t error;
    const char* errorMessage;
};

enum class Via { RcptTo, Mail };

class RecipientTest : public CommandTest, public ::testing::WithParamInterface<std::tuple<Recipients, Via>> {};

TEST_P(RecipientTest, AcceptedRecipientsGetTheMessageWhateverTheOrder) {
    const auto& [row, via] = GetParam();
    FakeSmtpServer server;
    ConnectTo(server);
    TStringList rcpt;
    std::string expected;
    std::vector<TSmtpRcptResult> results;
    std::vector<std::string> refusals;
    if (via == Via::Mail) {
        server.Expect("MAIL FROM:<a@x.org>", "250 ok");
        expected += "MAIL FROM:<a@x.org>\r\n";
    }
    bool anyAccepted = false;
    for (size_t i = 0; i < row.replies.size(); ++i) {
        const std::string address = "r" + std::to_string(i) + "@y.org";
        const std::string reply = row.replies[i];
        rcpt.Add(address);
        server.Expect("RCPT TO:<" + address + ">", reply);
        expected += "RCPT TO:<" + address + ">\r\n";
        // A multi-line reply is told by its last line.
        const std::string last = reply.substr(reply.rfind('\n') + 1);
        // For a reply of one line rfind returns npos, and npos + 1 wraps to 0, so `last` is the
        // whole reply. For "550-no such\r\n550 user" it is "550 user". A text without a code
        // starts with neither number and counts as a refusal.
        const bool accepted = last.starts_with("250") || last.starts_with("251");
        anyAccepted = anyAccepted || accepted;
        results.push_back({address, accepted, last});
        if (!accepted) refusals.push_back(address + " " + last);
    }
    // DATA is scripted just for a Mail with an accepted recipient. In the other cases a DATA line
    // would find nothing in the script that expects it.
    const bool sendsData = via == Via::Mail && anyAccepted;
    if (sendsData) server.Expect("DATA", "354 go").ReadData("250 queued");
    std::vector<std::string> told;
    client->OnRcptRefused = [&](TObject*, const std::string& address, const std::string& reply) {
        told.push_back(address + " " + reply);
    };
    client->SetFromName("a@x.org");
    client->SetRcptName(&rcpt);
    Body({"hello"});
    if (via == Via::Mail)
        client->Mail();
    else
        client->RcptTo();
    ASSERT_TRUE(WaitDone());
    Settle();
    const std::string sent = server.Received();
    // Only the beginning is compared, because a Mail goes on with DATA and a message whose headers
    // are not of interest here.
    EXPECT_EQ(sent.substr(0, expected.size()), expected);
    // Fails both ways: when the message is missing although a recipient was accepted, and when one
    // was sent although none was.
    EXPECT_EQ(Message(sent).empty(), !sendsData);
    if (sendsData) {
        EXPECT_TRUE(sent.ends_with("\r\nhello\r\n.\r\n")) << sent;
    }
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{via == Via::Mail ? smtpRqMail : smtpRqRcptTo, row.error}}));
    EXPECT_EQ(client->ErrorMessage(), row.errorMessage);
    // The result list has an entry for accepted and refused recipients alike, while OnRcptRefused,
    // compared next, must have named the refused ones alone, in order.
    EXPECT_EQ(client->RcptResults(), results);
    EXPECT_EQ(told, refusals);
    EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
}

// Thirteen lists of replies, each run through RcptTo and through Mail, give 26 tests. Code and
// text can come from different recipients: for AllRefused the replies are 550, 553 and 551, so the
// request ends with 551, the last, while ErrorMessage keeps "550 no", the first. When the order is
// 452 and then 550, the code is 550 and the text "452 too many". With one recipient accepted the
// code is 0, but the text of the first refusal is still there to read.
INSTANTIATE_TEST_SUITE_P(
    Replies, RecipientTest,
    ::testing::Combine(
        ::testing::Values(
            Recipients{"OneAccepted", {"250 ok"}, 0, ""},
            Recipients{"OneRefused", {"550 no"}, 550, "550 no"},
            Recipients{"AllAccepted", {"250 ok", "251 forwarded", "250 ok"}, 0, ""},
            Recipients{"FirstRefused", {"550 no such user", "250 ok", "250 ok"}, 0, "550 no such user"},
            Recipients{"MiddleRefused", {"250 ok", "550 no such user", "250 ok"}, 0, "550 no such user"},
            Recipients{"LastRefused", {"250 ok", "250 ok", "550 no"}, 0, "550 no"},
            Recipients{"OnlyTheFirstAccepted", {"251 forwarded", "551 moved", "552 full"}, 0, "551 moved"},
            Recipients{"AllRefused", {"550 no", "553 bad", "551 moved"}, 551, "550 no"},
            Recipients{"TemporaryRefusalLast", {"250 ok", "450 mailbox busy"}, 0, "450 mailbox busy"},
            Recipients{"AllRefusedTemporaryLast", {"550 no", "451 try later"}, 451, "550 no"},
            Recipients{"AllRefusedTemporaryFirst", {"452 too many", "550 no"}, 550, "452 too many"},
            Recipients{"MultiLineRefusal", {"250 ok", "550-no such\r\n550 user", "250 ok"}, 0, "550 user"},
            Recipients{"ReplyWithoutCode", {"250 ok", "no code at all"}, 0, "no code at all"}),
        ::testing::Values(Via::RcptTo, Via::Mail)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Via::Mail ? "_Mail" : "_RcptTo");
    });

// The refusal is told right after its reply, before the next recipient goes
// out; the results of a new Mail start empty, even when it ends before its
// recipients.
TEST_F(CommandTest, RefusedRecipientIsToldBeforeTheNextOne) {
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("RCPT TO:<a@y>", "250 ok").Expect("RCPT TO:<b@y>", "550 no").Expect("RCPT TO:<c@y>", "250 ok");
    client->OnRcptRefused = [&](TObject*, const std::string& address, const std::string& reply) {
        events.push_back("refused " + address + " " + reply);
    };
    TStringList rcpt{"a@y", "b@y", "c@y"};
    client->SetRcptName(&rcpt);
    client->RcptTo();
    ASSERT_TRUE(WaitDone());
    const auto refused = std::find(events.begin(), events.end(), "refused b@y 550 no");
    ASSERT_NE(refused, events.end());
    // Takes five events, from two before the refusal to two after it. The handler runs once the
    // reply has been logged and before the state changes for the next command, so what it does
    // there comes ahead of the next RCPT TO.
    EXPECT_EQ(std::vector<std::string>(refused - 2, refused + 3),
              (std::vector<std::string>{"response 550 no", "display < 550 no", "refused b@y 550 no",
                                        "state smtpWaitingResponse", "command RCPT TO:<c@y>"}));
    EXPECT_EQ(client->RcptResults().size(), 3u);

    server.Expect("MAIL FROM:<a@x.org>", "451 later");
    client->SetFromName("a@x.org");
    client->Mail();
    // Read straight after the call, before the loop turns: Mail empties the results as it starts.
    // The three entries of the RcptTo would otherwise look like results of a mail that ended at
    // MAIL FROM.
    EXPECT_TRUE(client->RcptResults().empty());
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMail, 451}));
    EXPECT_TRUE(client->RcptResults().empty());
    EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
}

// A handler of the refusal that aborts ends the request there, once; no
// further recipient goes out.
TEST_F(CommandTest, AbortFromTheRefusalStopsTheRecipients) {
    FakeSmtpServer server;
    ConnectTo(server);
    // The script has no line for b@y. It waits for the client to close instead, which the Abort in
    // the handler brings about.
    server.Expect("RCPT TO:<a@y>", "550 no").WaitForClose();
    client->OnRcptRefused = [&](TObject*, const std::string&, const std::string&) { client->Abort(); };
    TStringList rcpt{"a@y", "b@y"};
    client->SetRcptName(&rcpt);
    client->RcptTo();
    ASSERT_TRUE(WaitDone());
    // The abort ends the request while its reply is still being handled. If both paths reported
    // the end, the second report would arrive during this turn of the loop.
    Settle();
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqRcptTo, 10004}}));
    // The refusal that led to the abort is kept, and b@y, which was never sent, has no entry.
    EXPECT_EQ(client->RcptResults(), (std::vector<TSmtpRcptResult>{{"a@y", false, "550 no"}}));
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
    EXPECT_EQ(server.Received(), "RCPT TO:<a@y>\r\n");
}

// A RcptTo refused while recipients are under way leaves them alone: the
// next recipient is the one after the last sent, and the results stay.
TEST_F(CommandTest, RefusedRcptToLeavesTheRecipientsUnderWay) {
    FakeSmtpServer server;
    ConnectTo(server);
    // The reply for b@y is held back, so the test can call RcptTo again at a known point: the
    // first recipient answered, the second one sent, the third not yet sent.
    server.Expect("RCPT TO:<a@y>", "550 no").Expect("RCPT TO:<b@y>").Hold().Reply("250 ok");
    TStringList rcpt{"a@y", "b@y", "c@y"};
    client->SetRcptName(&rcpt);
    server.Expect("RCPT TO:<c@y>", "250 ok");
    client->RcptTo();
    ASSERT_TRUE(RunUntil([&] { return client->RcptResults().size() == 1; }));
    // The state must be checked before the position in the list and the results are reset. If the
    // reset came first, the reply to b@y would be followed by a@y again, which the transcript
    // below rules out.
    EXPECT_EQ(SmtpError([&] { client->RcptTo(); }), "SMTP not ready");
    EXPECT_EQ(client->RcptResults().size(), 1u);
    server.Release();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(server.Received(), "RCPT TO:<a@y>\r\nRCPT TO:<b@y>\r\nRCPT TO:<c@y>\r\n");
    EXPECT_EQ(client->RcptResults().size(), 3u);
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqRcptTo, 0}}));
}

TEST_F(CommandTest, RecipientStateChangesAreReportedOncePerLine) {
    FakeSmtpServer server;
    ConnectTo(server);
    // The empty entry in the middle is not skipped and does not end the list; it goes out as RCPT
    // TO:<>.
    TStringList rcpt{"a@y", "", "c@y"};
    server.Expect("RCPT TO:<a@y>", "250 ok").Expect("RCPT TO:<>", "250 ok").Expect("RCPT TO:<c@y>", "250 ok");
    client->SetRcptName(&rcpt);
    client->RcptTo();
    ASSERT_TRUE(WaitDone());
    // Three recipients give three changes to waiting and one to ready at the end. The client must
    // not pass through ready between two recipients, or a handler could take it for idle and start
    // a request there.
    EXPECT_EQ(Only("state"), (std::vector<std::string>{"state smtpWaitingResponse", "state smtpWaitingResponse",
                                                       "state smtpWaitingResponse", "state smtpReady"}));
    EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
}

TEST_F(CommandTest, RcptToWithoutRecipientsRaises) {
    FakeSmtpServer server;
    ConnectTo(server);
    // Raised by the call itself, before anything is sent and with the state untouched, so no
    // report is due.
    EXPECT_EQ(SmtpError([&] { client->RcptTo(); }), "RcptName list is empty");
    EXPECT_EQ(client->State(), smtpReady);
}

TEST_F(CommandTest, MailFromRefuses251) {
    FakeSmtpServer server;
    ConnectTo(server);
    // 251 is a success for a recipient and for VRFY, but not for the sender: MAIL FROM ends with
    // 251 as its error.
    server.Expect("MAIL FROM:<a@x>", "251 odd");
    client->SetFromName("a@x");
    client->MailFrom();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMailFrom, 251}));
}

// Quit without a connection ends at once, reported from the loop only, in
// the order the requests ended.
TEST_F(CommandTest, QuitWithoutConnectionAndReportOrder) {
    client->Quit();
    EXPECT_TRUE(done.empty()) << "never inside the ending call";
    // The first Quit has ended although its report is still waiting in the loop, so a second one
    // may start. Both reports must then arrive; the second must not replace the first.
    client->Quit();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqQuit, 0}, {smtpRqQuit, 0}}));
}

// A request started before the report of the one before is delivered must
// not take that report over: each report names the request that ended.
struct StartedBeforeTheReport {
    const char* name;
    // Runs the first request and starts the second before the loop turns;
    // may run the loop before that with the function it is given.
    std::function<void(TestClient&, FakeSmtpServer&, const std::function<bool(std::function<bool()>)>&)> run;
    // The complete expected log, including the report of the connection where a row makes one.
    std::vector<RequestDoneRecord> reports;
};

class StartedBeforeTheReportTest : public CommandTest,
                                   public ::testing::WithParamInterface<StartedBeforeTheReport> {};

TEST_P(StartedBeforeTheReportTest, ReportNamesTheRequestThatEnded) {
    FakeSmtpServer server;
    // QuitThenConnect and the refused connect never talk to this server, so its script may be left
    // unfinished.
    server.AllowUnfinished();
    GetParam().run(*client, server, [this](std::function<bool()> cond) { return RunUntil(cond); });
    ASSERT_TRUE(WaitDone(GetParam().reports.size()));
    // WaitDone returns as soon as the expected number is there; the further turn brings out a
    // report too many.
    Settle();
    EXPECT_EQ(done, GetParam().reports);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StartedBeforeTheReportTest,
    ::testing::Values(
        StartedBeforeTheReport{"QuitThenConnect",
                               [](TestClient& c, FakeSmtpServer&, const auto&) {
                                   // Without a connection Quit is over at once and its report
                                   // waits in the loop while Connect starts. A report that looked
                                   // up the request type at delivery would say Connect twice.
                                   // Names under .invalid are reserved and never resolve, so the
                                   // connect ends with 11001.
                                   c.Quit();
                                   c.SetHost("no-such-host.invalid");
                                   c.Connect();
                               },
                               {{smtpRqQuit, 0}, {smtpRqConnect, 11001}}},
        StartedBeforeTheReport{"RefusedConnectWhoseStateHandlerQuits",
                               [](TestClient& c, FakeSmtpServer&, const auto&) {
                                   // The flag is shared, so copies of the handler see the same
                                   // one. It is set before Quit is called, so that a return to
                                   // ready caused by Quit does not start another Quit.
                                   c.OnStateChanged = [&c, once = std::make_shared<bool>()](TObject*) {
                                       if (c.State() != smtpReady || *once) return;
                                       *once = true;
                                       c.Quit();
                                   };
                                   c.SetHost("127.0.0.1");
                                   c.SetPort(std::to_string(testsupport::ClosedPort()));
                                   c.Connect();
                               },
                               {{smtpRqConnect, 10061}, {smtpRqQuit, 0}}},
        StartedBeforeTheReport{"AbortDuringHeloThenConnect",
                               [](TestClient& c, FakeSmtpServer& server, const auto& runUntil) {
                                   server.Reply("220 hi").Expect("HELO me").WaitForClose();
                                   c.SetHost("127.0.0.1");
                                   c.SetPort(server.PortText());
                                   c.Connect();
                                   ASSERT_TRUE(runUntil([&] { return c.State() == smtpReady && c.Connected; }));
                                   c.SetSignOn("me");
                                   c.Helo();
                                   // HELO has reached the server and gets no answer, so the Abort
                                   // meets a request that is really under way. The Connect after
                                   // it starts before the loop can deliver the report of the
                                   // aborted Helo with 10004.
                                   ASSERT_TRUE(runUntil([&] { return server.Received() == "HELO me\r\n"; }));
                                   c.Abort();
                                   c.SetHost("no-such-host.invalid");
                                   c.Connect();
                               },
                               {{smtpRqConnect, 0}, {smtpRqHelo, 10004}, {smtpRqConnect, 11001}}},
        StartedBeforeTheReport{"RefusedMailWhoseStateHandlerResets",
                               [](TestClient& c, FakeSmtpServer& server, const auto& runUntil) {
                                   server.Reply("220 hi").Expect("MAIL FROM:<a@x>", "550 no").Expect("RSET", "250 ok");
                                   c.SetHost("127.0.0.1");
                                   c.SetPort(server.PortText());
                                   c.Connect();
                                   ASSERT_TRUE(runUntil([&] { return c.State() == smtpReady && c.Connected; }));
                                   c.SetFromName("a@x");
                                   TStringList rcpt{"b@y"};
                                   c.SetRcptName(&rcpt);
                                   // Installed after the connection is up. Set earlier, the
                                   // handler would use up its one run on the ready state that ends
                                   // the connect, and the Rset would not fall at the end of the
                                   // refused Mail.
                                   c.OnStateChanged = [&c, once = std::make_shared<bool>()](TObject*) {
                                       if (c.State() != smtpReady || *once) return;
                                       *once = true;
                                       c.Rset();
                                   };
                                   c.Mail();
                               },
                               {{smtpRqConnect, 0}, {smtpRqMail, 550}, {smtpRqRset, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, OtherMessagesGetDefaultHandling) {
    // Handed straight to the window through which the client gets its messages. A message it has
    // no use for gives 0 and must not turn into a report.
    EXPECT_EQ(client->MessageWindow->Deliver(0x0400 + 7, 1, 2), 0);
    Settle();
    EXPECT_TRUE(done.empty());
}

// --- Open and Mail ---

TEST_F(CommandTest, OpenConnectsThenGreets) {
    FakeSmtpServer server;
    server.Reply("220 hi").Expect("HELO me", "250 hello");
    // A name and not an address, and the state list below begins with the lookup.
    client->SetHost("localhost");
    client->SetPort(server.PortText());
    client->SetSignOn("me");
    client->Open();
    ASSERT_TRUE(WaitDone());
    // Between its steps the sequence shows smtpInternalReady, once after the greeting and once
    // after HELO; smtpReady comes a single time, at the end. An owner who waits for smtpReady is
    // therefore not told that the client is free while HELO is still to come. The connect step has
    // no report of its own, as the next check shows.
    EXPECT_EQ(Only("state"),
              (std::vector<std::string>{"state smtpDnsLookup", "state smtpConnecting", "state smtpWaitingBanner",
                                        "state smtpConnected", "state smtpInternalReady", "state smtpWaitingResponse",
                                        "state smtpInternalReady", "state smtpReady"}));
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 0}}));
    EXPECT_TRUE(server.Failures().empty());
    EXPECT_EQ(SmtpError([&] { client->Open(); }), "SMTP component already connected");
}

TEST_F(CommandTest, OpenFailures) {
    {
        client->SetHost("no-such-host.invalid");
        client->Open();
        ASSERT_TRUE(WaitDone());
        // There is no ConnectTo in this test, so `done` is never emptied and the counts given to
        // WaitDone run on through the blocks.
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqOpen, 11001}));
    }
    {
        FakeSmtpServer server;
        server.Reply("554 go away").WaitForClose();
        client->SetHost("127.0.0.1");
        client->SetPort(server.PortText());
        client->Open();
        ASSERT_TRUE(WaitDone(2));
        // A refused greeting ends with the code of a dropped connection and not with 554; the
        // server's reason is found in LastResponse and ErrorMessage.
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqOpen, 10004}));
        EXPECT_EQ(client->LastResponse(), "554 go away");
        EXPECT_EQ(client->ErrorMessage(), "554 go away");
        EXPECT_EQ(server.Received(), "") << "no HELO after a refused greeting";
    }
    {
        FakeSmtpServer server;
        server.Reply("220 hi").Expect("HELO me", "500 what").Expect("QUIT", "221 bye");
        // Only the port is new; the host is still the one set in the block before.
        client->SetPort(server.PortText());
        client->SetSignOn("me");
        client->Open();
        ASSERT_TRUE(WaitDone(3));
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqOpen, 500}));
        EXPECT_TRUE(client->Connected) << "a refused HELO keeps the connection";
        client->Quit();
        ASSERT_TRUE(WaitDone(4));
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqQuit, 0}));
    }
}

// A failing step of Mail: what was sent, the report, and the client ready for
// Quit on the same connection.
struct MailFailure {
    const char* name;
    std::vector<std::pair<const char*, const char*>> script;  // expected line, reply
    bool readsMessage;
    // Used when readsMessage is true: the answer to the line with the single dot.
    const char* dotReply;
    uint16_t error;
    // The last line the failed Mail sent, without its CR LF; "." means that the message went out
    // to its end.
    const char* lastSent;
    const char* errorMessage;
};

class MailFailureTest : public CommandTest, public ::testing::WithParamInterface<MailFailure> {};

TEST_P(MailFailureTest, StopsAtTheRefusedStep) {
    const MailFailure& f = GetParam();
    FakeSmtpServer server;
    ConnectTo(server);
    for (const auto& [line, reply] : f.script) server.Expect(line, reply);
    if (f.readsMessage) server.ReadData(f.dotReply);
    server.Expect("QUIT", "221 bye");
    client->SetFromName("a@x");
    TStringList rcpt{"b@y", "c@y"};
    client->SetRcptName(&rcpt);
    client->Mail();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, f.error}}));
    // Read before Quit, which adds a line of its own to the transcript.
    EXPECT_EQ(LastLine(server.Received()), f.lastSent);
    EXPECT_EQ(client->ErrorMessage(), f.errorMessage);
    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_TRUE(client->Connected);
    // If the sequence still counted as running, the end of the Quit below could be taken for a
    // step of the Mail.
    EXPECT_FALSE(client->InSequence);
    client->Quit();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqQuit, 0}));
    EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
}

// With both recipients refused the code is that of the last, 551, and the text that of the first,
// "550 unknown". MiddleRecipientOnly is the row that does not fail: one accepted recipient is
// enough, so the Mail ends with 0, and the refusal remains readable in ErrorMessage.
INSTANTIATE_TEST_SUITE_P(
    Steps, MailFailureTest,
    ::testing::Values(
        MailFailure{"MailFrom550", {{"MAIL FROM:<a@x>", "550 no"}}, false, "", 550, "MAIL FROM:<a@x>", "550 no"},
        MailFailure{"AllRecipients",
                    {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "550 unknown"}, {"RCPT TO:<c@y>", "551 moved"}},
                    false, "", 551, "RCPT TO:<c@y>", "550 unknown"},
        MailFailure{"Data554",
                    {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "250 ok"}, {"RCPT TO:<c@y>", "250 ok"},
                     {"DATA", "554 no data"}},
                    false, "", 554, "DATA", "554 no data"},
        MailFailure{"DotRefused",
                    {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "250 ok"}, {"RCPT TO:<c@y>", "250 ok"},
                     {"DATA", "354 go"}},
                    true, "552 too big", 552, ".", "552 too big"},
        MailFailure{"MiddleRecipientOnly",
                    {{"MAIL FROM:<a@x>", "250 ok"}, {"RCPT TO:<b@y>", "550 unknown"}, {"RCPT TO:<c@y>", "250 ok"},
                     {"DATA", "354 go"}},
                    true, "250 queued", 0, ".", "550 unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

// After each kind of failed Mail the server may still hold the transaction
// (Postfix answers a second MAIL FROM with 503 nested MAIL command): the
// next Mail on the connection sends RSET first and delivers. A Mail whose
// MAIL FROM was refused, or one that was delivered, left nothing open, and
// nothing changes on the wire.
struct Retry {
    const char* name;
    std::vector<std::pair<const char*, const char*>> script;  // the first Mail: expected line, reply
    bool readsMessage;
    const char* dotReply;
    bool headerRaises;  // OnProcessHeader raises in the first Mail
    uint16_t error;     // the first Mail's end
    bool resets;        // the second Mail sends RSET first
};

class RetryTest : public CommandTest, public ::testing::WithParamInterface<Retry> {};

TEST_P(RetryTest, NextMailClosesWhatTheFailedOneLeftOpen) {
    const Retry& r = GetParam();
    FakeSmtpServer server;
    ConnectTo(server);
    for (const auto& [line, reply] : r.script) server.Expect(line, reply);
    if (r.readsMessage) server.ReadData(r.dotReply);
    // The script for both mails is laid down before the first one starts. When no RSET is due, the
    // server expects MAIL FROM next, so an RSET too many shows up as a failure of the script too.
    if (r.resets) server.Expect("RSET", "250 2.0.0 Ok");
    server.Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok").Expect("DATA", "354 go");
    server.ReadData("250 queued");
    Mailer();
    // One body serves both mails: the second message asks for its lines from number 1 again.
    Body({"hello"});
    if (r.headerRaises)
        client->OnProcessHeader = [](TObject*, TStrings&) { throw std::runtime_error("header broken"); };
    client->Mail();
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, r.error}}));
    ASSERT_TRUE(client->Connected);

    // Taken away for the second Mail, which would otherwise end with the same exception.
    client->OnProcessHeader = nullptr;
    // Marks where the first Mail ends in the transcript, so that the part after it can be judged
    // alone.
    const size_t before = server.Received().size();
    client->Mail();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMail, 0})) << client->LastResponse();
    const std::string second = server.Received().substr(before);
    // The first check wants RSET directly before MAIL FROM when one is due. The second also rules
    // out an RSET elsewhere in the text when none is.
    EXPECT_EQ(second.starts_with("RSET\r\nMAIL FROM:<a@x.org>\r\n"), r.resets) << second;
    EXPECT_EQ(second.find("RSET"), r.resets ? 0 : std::string::npos);
    EXPECT_TRUE(second.ends_with("\r\nhello\r\n.\r\n")) << second;
    // Two reports for two mails: the RSET in front of the second is a part of that Mail and is not
    // reported.
    EXPECT_EQ(Only("done"), (std::vector<std::string>{"done smtpRqMail " + std::to_string(r.error), "done smtpRqMail 0"}));
    EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
}

// What decides is whether the server accepted MAIL FROM and the message was not accepted
// afterwards. With the raising handler DATA is never sent, yet the sender and the recipient had
// been accepted, so the next Mail resets. After "553 sender refused" nothing was opened, and after
// "250 queued" the transaction is complete, so in both cases the second Mail begins with MAIL
// FROM.
INSTANTIATE_TEST_SUITE_P(
    FailedMails, RetryTest,
    ::testing::Values(
        Retry{"AllRecipientsRefused",
              {{"MAIL FROM:<a@x.org>", "250 ok"}, {"RCPT TO:<b@y.org>", "550 5.1.1 unknown"}}, false, "", false,
              550, true},
        Retry{"DataRefused",
              {{"MAIL FROM:<a@x.org>", "250 ok"}, {"RCPT TO:<b@y.org>", "250 ok"}, {"DATA", "554 no data"}}, false,
              "", false, 554, true},
        Retry{"MessageRefused",
              {{"MAIL FROM:<a@x.org>", "250 ok"}, {"RCPT TO:<b@y.org>", "250 ok"}, {"DATA", "354 go"}}, true,
              "552 too big", false, 552, true},
        Retry{"HandlerRaisedBeforeData", {{"MAIL FROM:<a@x.org>", "250 ok"}, {"RCPT TO:<b@y.org>", "250 ok"}},
              false, "", true, 451, true},
        Retry{"TemporaryRefusalOfTheRecipient",
              {{"MAIL FROM:<a@x.org>", "250 ok"}, {"RCPT TO:<b@y.org>", "450 4.2.0 busy"}}, false, "", false, 450,
              true},
        Retry{"MailFromRefused", {{"MAIL FROM:<a@x.org>", "553 sender refused"}}, false, "", false, 553, false},
        Retry{"Delivered",
              {{"MAIL FROM:<a@x.org>", "250 ok"}, {"RCPT TO:<b@y.org>", "250 ok"}, {"DATA", "354 go"}}, true,
              "250 queued", false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The RSET belongs to the request that needs it: MailFrom alone reports
// itself after RSET and MAIL FROM; a refused RSET ends the request with its
// code and sends no MAIL FROM, so the next one tries again; an RSET of the
// owner's, or a new connection, leaves nothing to reset.
TEST_F(CommandTest, ResetBeforeMailFromIsPartOfItsRequest) {
    FakeSmtpServer server;
    ConnectTo(server);
    Mailer();
    server.Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "550 no");
    client->Mail();
    ASSERT_TRUE(WaitDone());
    // Kept now, because the requests that follow change ErrorMessage.
    const std::string error = client->ErrorMessage();

    // MAIL FROM is not scripted after this refusal: the request must end at the RSET, with 421 as
    // its error.
    server.Expect("RSET", "421 4.3.0 going down");
    client->MailFrom();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMailFrom, 421}));
    EXPECT_EQ(client->LastResponse(), "421 4.3.0 going down");

    // The refused RSET closed nothing, so the client must still remember the open transaction and
    // send RSET again. The accepted MAIL FROM after it opens a new one.
    server.Expect("RSET", "250 ok").Expect("MAIL FROM:<a@x.org>", "250 ok");
    client->MailFrom();
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMailFrom, 0}));

    // This one is called by the test and so reports as smtpRqRset. It closes the transaction, and
    // the MailFrom after it goes out without a reset.
    server.Expect("RSET", "250 ok");
    client->Rset();
    ASSERT_TRUE(WaitDone(4));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqRset, 0}));
    server.Expect("MAIL FROM:<a@x.org>", "250 ok");
    client->MailFrom();
    ASSERT_TRUE(WaitDone(5));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMailFrom, 0}));
    // Three RSET lines: the refused one, its repetition, and the one the test asked for. The last
    // MAIL FROM follows that one directly.
    EXPECT_EQ(server.Received(),
              "MAIL FROM:<a@x.org>\r\nRCPT TO:<b@y.org>\r\nRSET\r\nRSET\r\nMAIL FROM:<a@x.org>\r\nRSET\r\n"
              "MAIL FROM:<a@x.org>\r\n");
    EXPECT_EQ(error, "550 no");

    // A new connection holds no transaction of the old one.
    server.Expect("QUIT", "221 bye").Close();
    client->Quit();
    ASSERT_TRUE(WaitDone(6));
    ASSERT_TRUE(RunUntil([&] { return !client->Connected; }));
    FakeSmtpServer next;
    ConnectTo(next);
    next.Expect("MAIL FROM:<a@x.org>", "250 ok");
    client->MailFrom();
    // ConnectTo has emptied `done`, so the count starts at one again. The last MAIL FROM on the
    // old connection had been accepted and never closed, which is the case that must not carry
    // over.
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMailFrom, 0}));
    EXPECT_EQ(next.Received(), "MAIL FROM:<a@x.org>\r\n");
}

TEST_F(CommandTest, MailOnConnectedIdleClientIsAccepted) {
    FakeSmtpServer server;
    ConnectTo(server);
    Mailer();
    server.Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok").Expect("DATA", "354 go")
        .ReadData("250 queued");
    // The connection was made by Connect alone, without a HELO: Mail asks for a connected, ready
    // client and does not look at how it came to be so.
    client->Mail();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, 0}}));
    EXPECT_EQ(client->State(), smtpReady);
}

// A step after the first that raises must still end the sequence once, and
// must not leave anything that a later request would be taken for.
TEST_F(CommandTest, ExceptionInALaterStepEndsTheSequenceOnce) {
    FakeSmtpServer server;
    ConnectTo(server);
    Mailer();
    client->OnProcessHeader = [](TObject*, TStrings&) { throw std::runtime_error("header broken"); };
    // There is no DATA in the script: the header handler runs before that command is sent, so the
    // server holds sender and recipient but no part of a message.
    server.Expect("MAIL FROM:<a@x.org>", "250 ok").Expect("RCPT TO:<b@y.org>", "250 ok").Expect("RSET", "250 ok");
    client->Mail();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, 451}}));
    // The handler's exception is a plain runtime_error; its text is put after the code 451, in the
    // form of a server's reply.
    EXPECT_EQ(client->ErrorMessage(), "451 header broken");
    EXPECT_FALSE(client->InSequence);
    // Started on the same client to show that nothing of the sequence remains: the reply must end
    // this Rset and not a further step of the Mail.
    client->Rset();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqRset, 0}));
    EXPECT_EQ(server.Received(), "MAIL FROM:<a@x.org>\r\nRCPT TO:<b@y.org>\r\nRSET\r\n");
}

TEST_F(CommandTest, ExceptionInTheFirstStepReachesTheCaller) {
    Mailer();
    // The first step runs inside Mail, so its exception comes out of the call and takes the place
    // of a report. The sequence must be switched off again on that way out.
    EXPECT_EQ(SmtpError([&] { client->Mail(); }), "SMTP component not connected");
    EXPECT_FALSE(client->InSequence);
    client->Quit();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqQuit, 0}));
}

TEST_F(CommandTest, HandlerExceptionDuringHeloInsideOpen) {
    FakeSmtpServer server;
    server.Reply("220 hi");
    // This replaces the logging handler. It raises on the HELO line, in the second step of Open,
    // when the caller has long returned, so the error can only be told in the report.
    client->OnCommand = [](TObject*, const std::string&) { throw std::runtime_error("no commands today"); };
    client->SetHost("127.0.0.1");
    client->SetPort(server.PortText());
    client->SetSignOn("me");
    client->Open();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqOpen, 451}}));
    EXPECT_EQ(client->State(), smtpReady);
}

// A step that succeeds while the client is aborting ends the sequence with 426.
TEST_F(CommandTest, StepEndingDuringAbortReports426) {
    FakeSmtpServer server;
    ConnectTo(server);
    Mailer();
    server.Expect("MAIL FROM:<a@x.org>", "250 ok");
    client->OnDisplay = [&](TObject*, const std::string& m) {
        // The state changes while the reply is being shown, before the sequence moves on. MAIL
        // FROM itself succeeded, so there is no refusal to report; the sequence ends with 426 and
        // a text of the client's own, and no recipient is sent.
        if (m == "< 250 ok") client->ChangeState(smtpAbort);
    };
    client->Mail();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, 426}}));
    EXPECT_EQ(client->ErrorMessage(), "426 Operation aborted.");
    EXPECT_EQ(server.Received(), "MAIL FROM:<a@x.org>\r\n");
}

TEST_F(CommandTest, SessionClosedDuringAStepEndsSequenceWith10004) {
    FakeSmtpServer server;
    ConnectTo(server);
    Mailer();
    // The server closes without an answer. The code is the same as for an Abort by the owner.
    server.Expect("MAIL FROM:<a@x.org>").Close();
    client->Mail();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqMail, 10004}}));
    EXPECT_FALSE(client->Connected);
}

TEST_F(CommandTest, SequenceStartClearsLastResponseAndErrorMessage) {
    FakeSmtpServer server;
    ConnectTo(server);
    // MAIL FROM gets no reply, so the Mail is still waiting when the texts are read and nothing
    // the server says can fill them again.
    server.Expect("RSET", "554 nope").Expect("MAIL FROM:<a@x.org>");
    client->Rset();
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(client->ErrorMessage(), "554 nope");
    Mailer();
    client->Mail();
    // Read right after the call: the old "554 nope" must be gone as soon as the sequence starts,
    // or it would look like the reason for a failure of this Mail.
    EXPECT_EQ(client->ErrorMessage(), "");
    EXPECT_EQ(client->LastResponse(), "");
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
}

}  // namespace
}  // namespace smtptest
