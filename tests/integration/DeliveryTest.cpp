// SPDX-License-Identifier: MIT
// TSmtpCli against a real Postfix on 127.0.0.1 (started by the ctest
// fixture): Open, Mail and Quit on the poll loop, then the delivered Maildir
// file is read back: every header line, the body byte for byte (dot-stuffed
// lines restored by the server, 8-bit bytes), one delivery per recipient, a
// long body, and, through Python's email package under both its policies,
// texts with long lines and three attachments decoded back to the written
// lines and the bytes of the files under their names.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"
#include "tests/support/MimeReadBack.h"
#include "tests/support/PostfixEnv.h"
#include "tests/support/RunRequest.h"
#include "tests/support/SmtpNames.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using platform::TObject;
using smtp::TSmtpRequest;
using testsupport::MailMessage;

constexpr std::chrono::seconds kLimit{30};
const platform::LocalDateTime kPinned{1999, 6, 7, 14, 5, 9, 1};  // Mon, 7 Jun 1999 14:05:09

// A client whose clock the test may pin, for an exact Date header.
class Client : public smtp::TSmtpCli {
public:
    using TSmtpCli::TSmtpCli;
    using TSmtpCli::Boundary;
    using TSmtpCli::Connected;
    std::optional<platform::LocalDateTime> pinnedTime;
    platform::LocalDateTime CurrentTime() const override { return pinnedTime ? *pinnedTime : TSmtpCli::CurrentTime(); }
};

using Done = testsupport::RequestDoneRecord;

std::string JoinLf(const Lines& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The stored header lines after the trace fields that Postfix puts in
// front (Return-Path, X-Original-To, Delivered-To, Received and their
// folded continuations): what the client sent, as stored.
Lines ClientHeaderLines(const MailMessage& message) {
    static const std::set<std::string> trace = {"Return-Path", "X-Original-To", "Delivered-To", "Received"};
    Lines lines = testsupport::Split(message.header, '\n');
    size_t i = 0;
    while (i < lines.size() &&
           (lines[i].starts_with(" ") || lines[i].starts_with("\t") || trace.count(lines[i].substr(0, lines[i].find(':')))))
        ++i;
    return Lines(lines.begin() + static_cast<long>(i), lines.end());
}

class DeliveryTest : public testsupport::PostfixTest {
protected:
    void SetUp() override {
        PostfixTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Tests of this executable run one at a time; each starts from an
        // empty Maildir so that it can count its own deliveries.
        Mailbox().Clear();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        token = std::string("ov-") + info->name() + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        dir = fs::temp_directory_path() / token;
        fs::create_directories(dir);

        client = std::make_unique<Client>(nullptr, loop);
        client->SetHost(Server().host);
        client->SetPort(Server().PortText());
        client->SetSignOn("tester.localdomain");
        client->SetFromName("sender@example.com");
        client->SetHdrFrom("Sender Name <sender@example.com>");
        client->SetHdrTo("rcpt@example.org");
        client->SetHdrSubject(token);
        Recipients({"rcpt@example.org"});
        client->OnRequestDone = [this](TObject*, TSmtpRequest rq, uint16_t error) { done.push_back({rq, error}); };
    }
    void TearDown() override {
        if (client) {
            client.reset();
            loop.RunUntil([&] { return loop.PendingCalls() == 0; }, kLimit);
            EXPECT_EQ(loop.WatchCount(), 0u);
        }
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    void Recipients(const Lines& names) {
        platform::TStringList list;
        for (const auto& n : names) list.Add(n);
        client->SetRcptName(&list);
    }
    void Body(Lines lines) {
        body = std::move(lines);
        client->OnGetData = [this](TObject*, int32_t n, char* line, int32_t maxLen, bool& more) {
            if (n > static_cast<int32_t>(body.size())) {
                more = false;
                return;
            }
            std::snprintf(line, static_cast<size_t>(maxLen) + 1, "%s", body[n - 1].c_str());
        };
    }
    // One request on the loop; true when it ended with no error.
    ::testing::AssertionResult Run(void (smtp::TSmtpCli::*request)(), TSmtpRequest rq) {
        return testsupport::RunRequest(loop, *client, request, rq, done, kLimit);
    }
    // Open, Mail, Quit, each waited for; then the delivery for the token.
    std::optional<MailMessage> SendAndFetch() {
        EXPECT_TRUE(Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
        EXPECT_TRUE(Run(&smtp::TSmtpCli::Mail, smtp::smtpRqMail));
        EXPECT_TRUE(Run(&smtp::TSmtpCli::Quit, smtp::smtpRqQuit));
        EXPECT_EQ(client->State(), smtp::smtpReady);
        return Mailbox().WaitForMessage("Subject: " + token, kLimit);
    }
    // The message as another program's reader sees it: no defect anywhere,
    // To listing every recipient, Subject and Date as header fields.
    void ExpectReadBack(const testsupport::ReadBackMessage& read, const Lines& recipients) const {
        EXPECT_EQ(read.AllDefects(), "");
        EXPECT_EQ(read.to, recipients);
        EXPECT_EQ(read.Header("Subject"), token);
        EXPECT_TRUE(read.Header("Date").has_value());
        EXPECT_NE(read.date, "unreadable");
    }
    std::string WriteFile(const std::string& relative, const std::string& bytes) {
        const fs::path path = dir / "files" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    platform::PollLoop loop;
    std::unique_ptr<Client> client;
    std::vector<Done> done;
    Lines body;
    std::string token;
    fs::path dir;
};

// Catches a header line that is missing, misordered or altered on the way,
// a Date in the wrong form, a dot-stuffed line the server would not
// restore, and 8-bit bytes that do not arrive as given.
TEST_F(DeliveryTest, HeaderLinesAndBodyArriveAsSent) {
    client->pinnedTime = kPinned;
    client->SetHdrReplyTo("replies@example.com");
    // 8-bit lines go as given where the server took BODY=8BITMIME after EHLO.
    client->SetGreeting(smtp::smtpGreetingEhlo);
    client->SetGetDataText(smtp::smtpDataEightBit);
    Body({"first line", ".", ".leading dot", "..two dots", "", " . after a blank", "tab\tinside   ",
          "8-bit: caf\xE9 \xFF\x80", "last line"});
    const auto message = SendAndFetch();
    ASSERT_TRUE(message.has_value()) << "nothing delivered to " << Mailbox().Dir();

    EXPECT_EQ(ClientHeaderLines(*message),
              (Lines{"Reply-To: replies@example.com", "From: Sender Name <sender@example.com>", "To: rcpt@example.org",
                     "Subject: " + token, "Sender: Sender Name <sender@example.com>", "Mime-Version: 1.0",
                     "Content-Type: text/plain; charset=\"iso-8859-1\"", "Content-Transfer-Encoding: 8bit",
                     "Date: Mon, 7 Jun 1999 14:05:09 " + smtp::TCustomSmtpClient::TimeZoneText()}));
    EXPECT_EQ(message->Header("Return-Path"), "<sender@example.com>") << "the envelope sender of MAIL FROM";
    EXPECT_EQ(message->Header("Delivered-To"), "rcpt@example.org");
    EXPECT_EQ(message->body, JoinLf(body));
}

// Postfix's virtual delivery writes one file per recipient, each naming its
// own recipient; the message in each is the same. The Date header comes
// from the clock, in the form RFC 5322 section 3.3 asks for.
TEST_F(DeliveryTest, EveryRecipientGetsTheMessage) {
    const Lines recipients = {"one@example.org", "two@example.net", "three@example.com"};
    Recipients(recipients);
    client->SetHdrTo("one@example.org, two@example.net, three@example.com");
    Body({"to all of you"});
    ASSERT_TRUE(Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
    ASSERT_TRUE(Run(&smtp::TSmtpCli::Mail, smtp::smtpRqMail));
    ASSERT_TRUE(Run(&smtp::TSmtpCli::Quit, smtp::smtpRqQuit));

    ASSERT_TRUE(Mailbox().WaitForCount(recipients.size(), kLimit));
    const auto files = Mailbox().Messages();
    ASSERT_EQ(files.size(), recipients.size()) << "one file per recipient";
    std::multiset<std::string> deliveredTo;
    const std::regex dateForm(
        R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
        R"([0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4})");
    for (const auto& file : files) {
        const MailMessage message = testsupport::ReadMessage(file);
        deliveredTo.insert(message.Header("Delivered-To").value_or(""));
        EXPECT_EQ(message.Header("Subject"), token);
        EXPECT_EQ(message.Header("To"), "one@example.org, two@example.net, three@example.com");
        EXPECT_EQ(message.body, "to all of you\n");
        const std::string date = message.Header("Date").value_or("");
        EXPECT_TRUE(std::regex_match(date, dateForm)) << date;
        EXPECT_TRUE(date.ends_with(" " + smtp::TCustomSmtpClient::TimeZoneText())) << date;
    }
    EXPECT_EQ(deliveredTo, std::multiset<std::string>(recipients.begin(), recipients.end()));
}

// Postfix offers PIPELINING: two messages in one session, each to three
// recipients of which it refuses the middle one in the first, end the same
// with and without pipelining (the results, the reports), and every
// accepted recipient gets its copy.
TEST_F(DeliveryTest, PipelinedMailEndsAsOneCommandAtATime) {
    std::vector<std::vector<smtp::TSmtpRcptResult>> results[2];
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one command at a time");
        Mailbox().Clear();
        done.clear();
        client->SetPipelining(pipelined);
        Body({"to some of you"});
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
        EXPECT_EQ(client->Extensions().Pipelining, pipelined) << "EHLO only when pipelining is asked for";
        for (const Lines& recipients : {Lines{"one@example.org", "bad address@", "three@example.com"},
                                        Lines{"one@example.org", "two@example.net", "three@example.com"}}) {
            Recipients(recipients);
            ASSERT_TRUE(Run(&smtp::TSmtpCli::Mail, smtp::smtpRqMail));
            results[pipelined].push_back(client->RcptResults());
        }
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Quit, smtp::smtpRqQuit));
        ASSERT_TRUE(loop.RunUntil([&] { return !client->Connected; }, kLimit));
        ASSERT_TRUE(Mailbox().WaitForCount(5, kLimit)) << "two copies of the first message, three of the second";
        std::multiset<std::string> deliveredTo;
        for (const auto& file : Mailbox().Messages())
            deliveredTo.insert(testsupport::ReadMessage(file).Header("Delivered-To").value_or(""));
        EXPECT_EQ(deliveredTo, (std::multiset<std::string>{"one@example.org", "one@example.org", "three@example.com",
                                                            "three@example.com", "two@example.net"}));
    }
    ASSERT_EQ(results[0].size(), 2u);
    EXPECT_FALSE(results[0][0][1].Accepted) << "Postfix refuses the malformed address";
    // Only the EHLO of pipelining learns that Postfix gives enhanced status
    // codes; the rest of each result is the same.
    EXPECT_EQ(results[1][1][0].Status.Text(), "2.1.5");
    EXPECT_FALSE(results[0][1][0].Status.Present());
    for (auto& messages : results[1])
        for (smtp::TSmtpRcptResult& result : messages) result.Status = {};
    EXPECT_EQ(results[1], results[0]);
}

// One mistyped address costs nobody else the message, wherever it stands
// in the list: Postfix refuses "typo@" (501 5.1.3) and delivers to the
// other. Before, a refusal in last place stopped the message for all.
TEST_F(DeliveryTest, AcceptedRecipientGetsTheMessageInEitherOrder) {
    for (const Lines& order : {Lines{"good@example.org", "typo@"}, Lines{"typo@", "good@example.org"}}) {
        SCOPED_TRACE(order[0] + ", " + order[1]);
        Mailbox().Clear();
        client->SetHdrSubject(token + "-" + order[0]);
        Recipients(order);
        Body({"for the good one"});
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Mail, smtp::smtpRqMail));
        ASSERT_EQ(client->RcptResults().size(), 2u);
        for (const auto& result : client->RcptResults())
            EXPECT_EQ(result.Accepted, result.Address == "good@example.org") << result.Reply;
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Quit, smtp::smtpRqQuit));
        ASSERT_TRUE(loop.RunUntil([&] { return !client->Connected; }, kLimit));
        const auto message = Mailbox().WaitForMessage("Subject: " + token + "-" + order[0], kLimit);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->Header("Delivered-To"), "good@example.org");
        EXPECT_EQ(Mailbox().Count(), 1u);
    }
}

// A Mail whose recipients were all refused leaves the transaction open at
// Postfix, which answers a second MAIL FROM with "503 5.5.1 Error: nested
// MAIL command"; the retry on the same connection resets it first and
// delivers.
TEST_F(DeliveryTest, RetryAfterARefusedMailDelivers) {
    Recipients({"typo@"});
    Body({"second time lucky"});
    ASSERT_TRUE(Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
    client->Mail();
    ASSERT_TRUE(loop.RunUntil([&] { return done.size() == 2; }, kLimit));
    EXPECT_EQ(done.back(), (Done{smtp::smtpRqMail, 501})) << client->LastResponse();
    std::vector<std::string> commands;
    client->OnCommand = [&](TObject*, const std::string& command) { commands.push_back(command); };
    Recipients({"rcpt@example.org"});
    ASSERT_TRUE(Run(&smtp::TSmtpCli::Mail, smtp::smtpRqMail));
    ASSERT_TRUE(Run(&smtp::TSmtpCli::Quit, smtp::smtpRqQuit));
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "RSET");
    EXPECT_EQ(commands[1].rfind("MAIL FROM:<sender@example.com>", 0), 0u) << commands[1];
    const auto message = Mailbox().WaitForMessage("Subject: " + token, kLimit);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->Header("Delivered-To"), "rcpt@example.org");
    EXPECT_EQ(message->body, "second time lucky\n");
}

// A long body paced one line per data-sent report, with dotted lines and
// lines up to the 1023 characters of the line buffer scattered through it.
TEST_F(DeliveryTest, FiveThousandLineBody) {
    Lines lines;
    for (int i = 1; i <= 5000; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d", i);
        if (i % 97 == 0)
            lines.push_back("." + std::string(number));
        else if (i % 501 == 0)
            lines.push_back(std::string(number) + std::string(1018, 'x'));
        else if (i % 250 == 0)
            lines.push_back("");
        else
            lines.push_back("line " + std::string(number) + " of the long body");
    }
    Body(lines);
    const auto message = SendAndFetch();
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->body == JoinLf(lines)) << "body of " << message->body.size() << " bytes differs";
}

// Three files (empty, a few megabytes of random bytes, and one under a
// directory whose long name holds a quote, blanks and letters beyond ASCII)
// come out of Python's MIME parser as the bytes of the files under their
// exact names; the text part, whose first line is too long for SMTP and so
// goes quoted-printable, decodes to the written lines. The envelope gets
// the recipients without their display names (Postfix refuses those).
TEST_F(DeliveryTest, AttachmentsDecodeToTheOriginalBytes) {
    std::mt19937 rng(4242);
    std::string random(3 * 1024 * 1024 + 7, '\0');
    for (auto& b : random) b = static_cast<char>(rng() & 0xFF);
    const std::string named = "caf\xC3\xA9 line 1\r\nline 2\n\x01\xFF end";
    // A quote, blanks, letters beyond ASCII, long enough to go in sections.
    const std::string longName = "\xC3\x9C" "bersicht der Gr\xC3\xB6\xC3\x9F" "en \"Entwurf\" f\xC3\xBC" "r das Jahr "
                                 "\xE2\x80\x93 \xC2\xBD Fassung (endg\xC3\xBCltig).txt";
    const struct {
        std::string relative;
        std::string bytes;
        std::string shown;
        std::string name;  // of name=, for readers without RFC 2231
    } files[] = {
        {"empty.dat", "", "empty.dat", "empty.dat"},
        {"random.bin", random, "random.bin", "random.bin"},
        {"nested/dir/" + longName, named, longName,
         "_bersicht der Gr__en _Entwurf_ f_r das Jahr _ _ Fassung (endg_ltig).txt"},
    };
    platform::TStringList names;
    for (const auto& f : files) names.Add(WriteFile(f.relative, f.bytes));
    client->SetEmailFiles(&names);
    const std::string longLine = "long: " + std::string(3000, 'x') + " caf\xE9 = end  ";
    platform::TStringList text{longLine, "See the files.", ".dot line"};
    client->SetMailMessage(&text);
    Body({"from the application \xE9=3D"});
    Recipients({"Ann Example <one@example.org>", "two@example.net"});
    client->SetHdrTo("Ann Example <one@example.org>, two@example.net");

    const auto message = SendAndFetch();
    ASSERT_TRUE(message.has_value());
    for (const char* policy : testsupport::kReadBackPolicies) {
        SCOPED_TRACE(policy);
        std::string error;
        const auto read = testsupport::ReadBack(message->path, policy, dir, error);
        ASSERT_TRUE(read.has_value()) << error;
        ExpectReadBack(*read, {"one@example.org", "two@example.net"});
        EXPECT_EQ(read->type, "multipart/mixed");
        EXPECT_EQ(read->boundary, client->Boundary);
        ASSERT_EQ(read->parts.size(), 1 + std::size(files));
        EXPECT_EQ(read->parts[0].type, "text/plain");
        EXPECT_EQ(read->parts[0].encoding, "quoted-printable");
        EXPECT_TRUE(read->parts[0].bytes == longLine + "\nSee the files.\n.dot line\nfrom the application \xE9=3D\n")
            << "the text decodes to other lines";
        for (size_t i = 0; i < std::size(files); ++i) {
            SCOPED_TRACE(files[i].relative);
            const testsupport::ReadBackPart& part = read->parts[i + 1];
            EXPECT_EQ(part.type, "application/octet-stream");
            EXPECT_EQ(part.encoding, "base64");
            EXPECT_EQ(part.filename, files[i].shown);
            EXPECT_EQ(part.name, files[i].name);
            EXPECT_TRUE(part.bytes == files[i].bytes) << "decoded bytes differ";
        }
    }
    // Every line within what SMTP allows.
    for (const auto& line : testsupport::Split(message->text, '\n')) EXPECT_LE(line.size(), 998u);
}

// The text as written, whatever it holds, on a message without files: the
// header declares what the body is, and the reader decodes it to the
// written lines.
TEST_F(DeliveryTest, TextArrivesAsWritten) {
    const struct {
        const char* what;
        Lines lines;
        const char* encoding;
        smtp::TSmtpGreeting greeting = smtp::smtpGreetingHelo;
    } cases[] = {
        {"plain ASCII", {"Hello", "world"}, ""},
        {"8-bit bytes after HELO", {"caf\xE9", "na\xEFve"}, "quoted-printable"},
        {"8-bit bytes after EHLO, where Postfix offers 8BITMIME", {"caf\xE9", "na\xEFve"}, "8bit",
         smtp::smtpGreetingEhlo},
        {"a line of 998 octets", {std::string(998, 'y')}, ""},
        {"a line of 999 octets", {std::string(999, 'y')}, "quoted-printable"},
        {"long lines of every kind",
         {std::string(5000, 'z'), "", std::string(1200, ' ') + "\t", "=3D " + std::string(2000, '\xFF'), ".", "x"},
         "quoted-printable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mailbox().Clear();
        platform::TStringList text;
        for (const auto& line : c.lines) text.Add(line);
        client->SetMailMessage(&text);
        client->SetHdrSubject(token);
        client->SetGreeting(c.greeting);
        const auto message = SendAndFetch();
        ASSERT_TRUE(message.has_value());
        ASSERT_TRUE(loop.RunUntil([&] { return !client->Connected; }, kLimit)) << "the server closes after QUIT";
        EXPECT_EQ(message->Header("Content-Transfer-Encoding").value_or(""), c.encoding);
        for (const char* policy : testsupport::kReadBackPolicies) {
            SCOPED_TRACE(policy);
            std::string error;
            const auto read = testsupport::ReadBack(message->path, policy, dir, error);
            ASSERT_TRUE(read.has_value()) << error;
            ExpectReadBack(*read, {"rcpt@example.org"});
            ASSERT_EQ(read->parts.size(), 1u);
            EXPECT_TRUE(read->parts[0].bytes == JoinLf(c.lines)) << "the text decodes to other lines";
        }
        for (const auto& line : testsupport::Split(message->text, '\n')) EXPECT_LE(line.size(), 998u);
    }
}

// A body source that fails at send time: the connection is dropped before
// ".", the request ends with 451 and the cause, and the server delivers
// nothing of the message. A whole message sent after it is the barrier:
// once that one has arrived, the broken one would have arrived too.
TEST_F(DeliveryTest, FailingBodySourceDeliversNothing) {
    enum Fault { FileRemoved, FileIsDirectory, SourceRaises };
    const struct {
        Fault fault;
        const char* what;
    } cases[] = {
        {FileRemoved, "attachment removed after it was named"},
        {FileIsDirectory, "attachment turned into a directory: unreadable"},
        {SourceRaises, "OnGetData raises on its second line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mailbox().Clear();
        const std::string file = WriteFile("attach.bin", std::string(10000, 'a'));
        platform::TStringList names{file};
        client->SetEmailFiles(&names);
        Body({"line one", "line two", "line three"});
        std::string cause;
        switch (c.fault) {
        case FileRemoved:
            fs::remove(file);
            cause = "Cannot open file '" + file + "': No such file or directory";
            break;
        case FileIsDirectory:
            fs::remove(file);
            fs::create_directory(file);
            cause = "Cannot read file '" + file + "': Is a directory";
            break;
        case SourceRaises:
            client->OnGetData = [](TObject*, int32_t n, char* line, int32_t, bool&) {
                if (n == 2) throw std::runtime_error("source failed");
                std::strcpy(line, "line one");
            };
            cause = "source failed";
            break;
        }
        client->SetHdrSubject(token + "-broken");
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
        const size_t before = done.size();
        client->Mail();
        ASSERT_TRUE(loop.RunUntil([&] { return done.size() > before; }, kLimit));
        EXPECT_EQ(done.back(), (Done{smtp::smtpRqMail, 451}));
        EXPECT_EQ(client->LastResponse(), "451 " + cause);
        EXPECT_EQ(client->ErrorMessage(), "451 " + cause);
        EXPECT_TRUE(loop.RunUntil([&] { return !client->Connected; }, kLimit)) << "dropped before the end";

        fs::remove_all(file);
        client->SetEmailFiles(nullptr);
        Body({"whole"});
        client->SetHdrSubject(token + "-whole");
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Open, smtp::smtpRqOpen));
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Mail, smtp::smtpRqMail));
        ASSERT_TRUE(Run(&smtp::TSmtpCli::Quit, smtp::smtpRqQuit));
        ASSERT_TRUE(Mailbox().WaitForMessage("Subject: " + token + "-whole", kLimit).has_value());
        EXPECT_EQ(Mailbox().Count(), 1u) << "only the whole message";
        for (const auto& stored : Mailbox().Messages())
            EXPECT_EQ(testsupport::ReadFile(stored).find(token + "-broken"), std::string::npos);
        ASSERT_TRUE(loop.RunUntil([&] { return !client->Connected; }, kLimit));
    }
}

}  // namespace
