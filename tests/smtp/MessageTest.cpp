// SPDX-License-Identifier: MIT
// The message after DATA: header lines, Date and its zone, the Message-ID,
// the body source contract, dot-stuffing, line breaks inside lines, long
// lines, failures in the middle of the message, and exact transcripts with
// a pinned clock.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <regex>
#include <set>
#include <strings.h>
#include <vector>

#include "ClientFixture.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;

const LocalDateTime kPinned{1999, 6, 7, 14, 5, 9, 1};  // Mon, 7 Jun 1999 14:05:09

class MessageTest : public ClientFixture {
protected:
    MessageTest() {
        client->pinnedTime = kPinned;
        client->SetHdrFrom("a@x.org");
        client->SetHdrTo("b@y.org");
        client->SetHdrSubject("Hi");
    }
    // Sends one message with Data alone and returns what the server read.
    std::string Send(const char* dotReply = "250 queued") {
        if (client->Connected) client->Abort();
        FakeSmtpServer server;
        ConnectTo(server);
        server.Expect("DATA", "354 go").ReadData(dotReply);
        client->Data();
        EXPECT_TRUE(WaitDone());
        EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
        return server.LastMessage();
    }
    std::string Date() const { return "Date: " + TCustomSmtpClient::FormatMessageDate(kPinned); }
    std::string Header() const {
        return "From: a@x.org\r\nTo: b@y.org\r\nSubject: Hi\r\nSender: a@x.org\r\nMime-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n" +
               Date() + "\r\n\r\n";
    }

};

TEST_F(MessageTest, GoldenPlainMessage) {
    Body({"Hello", "world"});
    const std::string message = Send();
    EXPECT_EQ(message, Header() + "Hello\r\nworld\r\n");
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqData, 0}}));
    EXPECT_EQ(asked, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(client->State(), smtpReady);
    // Each line shown once, as sent; the end as a command.
    EXPECT_EQ(display.front(), "> DATA");
    EXPECT_EQ(display[2], "> From: a@x.org");
    EXPECT_EQ(Only("command"), (std::vector<std::string>{"command DATA", "command ."}));
    EXPECT_EQ(display[display.size() - 2], "> .");
}

TEST_F(MessageTest, EmptyBodies) {
    EXPECT_EQ(Send(), Header()) << "no OnGetData handler";
    Body({});
    EXPECT_EQ(Send(), Header()) << "More false on the first call";
    EXPECT_EQ(asked, (std::vector<int32_t>{1}));
}

TEST_F(MessageTest, OptionalHeaderLines) {
    const struct {
        const char* replyTo;
        const char* returnPath;
        const char* from;
        const char* sender;
        const char* expected;
    } cases[] = {
        {" \t", "", "a@x", "", "From: a@x\r\nTo: b@y.org\r\nSubject: Hi\r\nSender: a@x\r\n"},
        {" r@x ", "<p@x>", "a@x", "s@x",
         "Reply-To:  r@x \r\nReturn-Path: <p@x>\r\nFrom: a@x\r\nTo: b@y.org\r\nSubject: Hi\r\nSender: s@x\r\n"},
        {"", "", " ", "", "From:  \r\nTo: b@y.org\r\nSubject: Hi\r\n"},
    };
    for (const auto& c : cases) {
        client->SetHdrReplyTo(c.replyTo);
        client->SetHdrReturnPath(c.returnPath);
        client->SetHdrFrom(c.from);
        client->SetHdrSender(c.sender);
        const std::string message = Send();
        EXPECT_EQ(message.substr(0, message.find("Mime-Version")), c.expected);
    }
}

TEST_F(MessageTest, HeaderEventsAndContentType) {
    client->SetContentType(smtpHTML);
    client->SetCharSet("utf-8");
    client->OnProcessHeader = [](TObject*, TStrings& lines) {
        lines.Add("X-Last: 2");
        lines.Insert(0, "X-First: 1");
    };
    std::vector<int32_t> sizes;
    client->OnHeaderLine = [&](TObject*, char* msg, int32_t size) {
        sizes.push_back(size);
        if (strncasecmp(msg, "from:", 5) == 0) std::strcat(msg, "\r\nThis is a test");
    };
    const std::string message = Send();
    EXPECT_EQ(message, "X-First: 1\r\nFrom: a@x.org\r\nThis is a test\r\nTo: b@y.org\r\nSubject: Hi\r\n"
                       "Sender: a@x.org\r\nMime-Version: 1.0\r\nContent-Type: text/html; charset=\"utf-8\"\r\n" +
                           Date() + "\r\nX-Last: 2\r\n\r\n");
    EXPECT_EQ(sizes, std::vector<int32_t>(10, 1024));
}

// Off by default, so the header stays as it was; on, one Message-ID line
// follows Date, before the lines OnProcessHeader adds, and every message
// gets its own.
TEST_F(MessageTest, MessageIdLine) {
    EXPECT_EQ(Send(), Header()) << "no Message-ID unless asked for";
    client->SetMessageIdDomain("x.org");
    client->OnProcessHeader = [](TObject*, TStrings& lines) { lines.Add("X-Added: 1"); };
    const std::regex form("From: a@x\\.org\r\nTo: b@y\\.org\r\nSubject: Hi\r\nSender: a@x\\.org\r\n"
                          "Mime-Version: 1\\.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                          "Date: [^\r\n]+\r\nMessage-ID: (<[0-9a-f.]+@x\\.org>)\r\nX-Added: 1\r\n\r\n");
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        const std::string message = Send();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(message, match, form)) << message;
        ids.insert(match[1]);
    }
    EXPECT_EQ(ids.size(), 3u);
}

// The identifier is unique however fast it is asked for and in however many
// processes at once, and always a valid msg-id (RFC 5322 section 3.6.4).
TEST(MessageId, UniqueAcrossCallsAndProcesses) {
    constexpr int kProcesses = 4;
    constexpr size_t kEach = 20000;
    constexpr size_t kSlot = 128;  // room for one identifier
    const std::regex form(R"(<[-!#-'*+/-9=?A-Z^-~]+(\.[-!#-'*+/-9=?A-Z^-~]+)*@x\.org>)");
    // Each child writes its identifiers into slots of its own in memory it
    // shares with this process, all children at once.
    const size_t size = kProcesses * kEach * kSlot;
    void* shared = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    char* slots = static_cast<char*>(shared);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (size_t i = 0; i < kEach; ++i) {
                const std::string id = TCustomSmtpClient::MakeMessageId("x.org");
                if (id.size() >= kSlot) ::_exit(1);
                std::memcpy(slots + (p * kEach + i) * kSlot, id.c_str(), id.size() + 1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    std::vector<std::string> ids;
    for (size_t i = 0; i < kEach; ++i) ids.push_back(TCustomSmtpClient::MakeMessageId("x.org"));
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (size_t i = 0; i < kProcesses * kEach; ++i) ids.emplace_back(slots + i * kSlot);
    ::munmap(shared, size);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "an identifier came twice";
    for (size_t i = 0; i < ids.size(); i += 997) EXPECT_TRUE(std::regex_match(ids[i], form)) << ids[i];
}

// Only what can stand right of the "@" of a message identifier is taken; a
// window's From field gives its domain, or a stand-in when it has none.
TEST(MessageId, Domains) {
    for (const char* good : {"x.org", "mail.example.co.uk", "x", "[127.0.0.1]", "[IPv6:::1]", "a_b.x-y.org"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(TCustomSmtpClient::MakeMessageId(good).ends_with("@" + std::string(good) + ">"));
    }
    for (const char* bad : {"", "x..org", ".x.org", "x.org.", "x org", "x.org>", "x@y", "caf\xC3\xA9.org", "[a]b]",
                            "x.org\r\nBcc: v@z"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TCustomSmtpClient::MakeMessageId(bad), SmtpException);
    }
    std::string host;
    try {
        host = platform::TAsyncSocket::LocalHostName();
    } catch (const std::exception&) {
    }
    const std::string fallback = TCustomSmtpClient::MessageIdDomainFor("");
    EXPECT_TRUE(fallback == host || fallback == "localhost") << fallback;
    const struct {
        const char* from;
        std::string domain;
    } cases[] = {
        {"a@x.org", "x.org"},
        {"Ann Example <a@x.org>", "x.org"},
        {" a@x.org (Ann) ", "x.org"},
        {"\"a@b\" <c@mail.y.net>", "mail.y.net"},
        {"a@[10.0.0.1]", "[10.0.0.1]"},
        {"nobody", fallback},
        {"a@", fallback},
        {"a@x..org", fallback},
        {"a@caf\xC3\xA9.org", fallback},
    };
    for (const auto& c : cases) EXPECT_EQ(TCustomSmtpClient::MessageIdDomainFor(c.from), c.domain) << c.from;
}

// A header line that begins with a dot is dot-stuffed like a body line: a
// lone "." in the header would end the message there, and the server would
// read the rest of the header as commands.
TEST_F(MessageTest, HeaderLinesAreDotStuffed) {
    const struct {
        const char* added;  // by OnProcessHeader
        const char* wire;
    } cases[] = {
        {".", ".."},
        {".x", "..x"},
        {"X: a\r\n.", "X: a\r\n.."},
        {"X: a\n.\r\nRSET", "X: a\r\n..\r\nRSET"},
        {" .", " ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        client->OnProcessHeader = [&](TObject*, TStrings& lines) { lines.Add(c.added); };
        Body({"body"});
        EXPECT_EQ(Send(), Header().substr(0, Header().size() - 2) + c.wire + "\r\n\r\nbody\r\n");
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqData, 0}));
    }
    // A line that OnHeaderLine rewrites to begin with a dot, too.
    client->OnProcessHeader = nullptr;
    client->OnHeaderLine = [](TObject*, char* msg, int32_t) {
        if (std::strncmp(msg, "To:", 3) == 0) std::strcpy(msg, ".");
    };
    const std::string message = Send();
    EXPECT_NE(message.find("\r\n..\r\nSubject: Hi\r\n"), std::string::npos) << message;
}

// RFC 5321 section 4.5.2, and breaks inside a line: no text can end the
// message early or put a bare CR or LF on the wire.
TEST_F(MessageTest, DotStuffingAndLineBreaks) {
    const struct {
        const char* line;
        const char* wire;
    } cases[] = {
        {".", ".."},
        {".x", "..x"},
        {"..", "..."},
        {" .", " ."},
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n.", "a\r\n.."},
        {"a\r\n.\r\nMAIL FROM:<x>", "a\r\n..\r\nMAIL FROM:<x>"},
        {"end\n", "end\r\n"},
    };
    std::vector<std::string> lines;
    std::string expected;
    for (const auto& c : cases) {
        lines.push_back(c.line);
        expected += std::string(c.wire) + "\r\n";
    }
    Body(lines);
    EXPECT_EQ(Send(), Header() + expected);
}

TEST_F(MessageTest, LongLinesNeverPassTheirBuffer) {
    // A 1023-character body line that begins with a dot goes out whole with
    // its dot doubled; a header line longer than the buffer goes out whole.
    const std::string dotted = "." + std::string(1022, 'd');
    Body({dotted, std::string(1023, 'e')});
    const std::string subject(3000, 's');
    client->SetHdrSubject(subject);
    int32_t longSize = 0;
    client->OnHeaderLine = [&](TObject*, char* msg, int32_t size) {
        if (std::strncmp(msg, "Subject:", 8) == 0) longSize = size;
    };
    const std::string message = Send();
    // A word too long for any line goes as encoded words, folded.
    EXPECT_NE(message.find("\r\nSubject: =?us-ascii?Q?sss"), std::string::npos);
    EXPECT_GT(longSize, static_cast<int32_t>(subject.size()) + 9);
    EXPECT_NE(message.find("\r\n." + dotted + "\r\n" + std::string(1023, 'e') + "\r\n"), std::string::npos);
}

// A caller with a whole message of its own: no header line of the
// client's, lines far beyond the line buffer whole, line breaks and leading
// dots made safe as in any line; in its header, a bare CR that would start
// a header line (a Bcc every recipient sees) is a blank.
TEST_F(MessageTest, CallerWritesTheWholeMessageInLinesOfAnyLength) {
    const std::string longLine(5000, 'x');
    const std::vector<std::string> lines{"From: c@z.org", "Subject: own\n folded", "X-Note: a\rBcc: v@z.org\r",
                                         "", ".", longLine, "bare\rCR"};
    client->SetCallerWritesHeader(true);
    size_t next = 0;
    std::vector<int32_t> numbers;
    client->OnGetLine = [&](TObject*, int32_t number, std::string& line, bool& more) {
        numbers.push_back(number);
        if (next == lines.size()) more = false;
        else line = lines[next++];
    };
    EXPECT_EQ(Send(), "From: c@z.org\r\nSubject: own\r\n folded\r\nX-Note: a Bcc: v@z.org \r\n\r\n..\r\n" + longLine +
                          "\r\nbare\r\nCR\r\n");
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(asked.empty()) << "OnGetData is not asked while OnGetLine is assigned";
}

// The caller's header through the line-buffer source: only its lines, a
// break inside one a blank up to the empty line, the body's breaks kept.
TEST_F(MessageTest, CallerWritesTheHeaderThroughOnGetData) {
    client->SetCallerWritesHeader(true);
    Body({"From: c@z.org", "Subject: hi\r\nBcc: v@z.org\nX: y", "", "text\rmore"});
    EXPECT_EQ(Send(), "From: c@z.org\r\nSubject: hi  Bcc: v@z.org X: y\r\n\r\ntext\r\nmore\r\n");
}

TEST_F(MessageTest, HeaderValuesCannotAddHeaderLines) {
    FakeSmtpServer server;
    ConnectTo(server);
    client->SetHdrSubject("Hi\r\nBcc: victim@z");
    try {
        client->Data();
        FAIL() << "no exception";
    } catch (const SmtpException& e) {
        EXPECT_STREQ(e.what(), "Line break in HdrSubject");
    }
    EXPECT_EQ(client->State(), smtpReady);
    // A folded value stays one header field.
    client->SetHdrSubject("Hi\r\n there");
    server.Expect("DATA", "354 go").ReadData("250 ok");
    client->Data();
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(server.LastMessage().find("Subject: Hi\r\n there\r\n"), std::string::npos);
}

TEST_F(MessageTest, RefusedDataSendsNothingMore) {
    FakeSmtpServer server;
    ConnectTo(server);
    Body({"never"});
    server.Expect("DATA", "554 no").Expect("RSET", "250 ok");
    client->Data();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqData, 554}}));
    EXPECT_TRUE(asked.empty());
    client->Rset();
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(server.Received(), "DATA\r\nRSET\r\n");
}

TEST_F(MessageTest, ConnectionClosedInTheMiddleOfTheBody) {
    FakeSmtpServer server;
    ConnectTo(server);
    int served = 0;
    client->OnGetData = [&](TObject*, int32_t, char* line, int32_t, bool&) {
        ++served;
        std::strcpy(line, "line of the body");
    };
    server.Expect("DATA", "354 go").ExpectPrefix("From:").Reset();
    client->Data();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqData, 10004}}));
    EXPECT_FALSE(client->Connected);
    const int afterClose = served;
    Settle();
    EXPECT_EQ(served, afterClose) << "no line after the connection is gone";
}

TEST_F(MessageTest, RepliesDuringTheBodyAreShownAndIgnored) {
    FakeSmtpServer server;
    ConnectTo(server);
    // The body goes on until the early reply has been read, so that it
    // surely arrives while the message is still being sent.
    const auto early = [&] { return std::find(responses.begin(), responses.end(), "250 early words") != responses.end(); };
    int lines = 0;
    client->OnGetData = [&](TObject*, int32_t, char* line, int32_t, bool& more) {
        if (early() || ++lines > 1000000) {
            more = false;
            return;
        }
        std::strcpy(line, "body line");
    };
    server.Expect("DATA", "354 go").ExpectPrefix("From:", "250 early words").ReadData("250 queued");
    client->Data();
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(early());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqData, 0}}));
    EXPECT_NE(std::find(display.begin(), display.end(), "< 250 early words"), display.end());
    EXPECT_EQ(client->LastResponse(), "250 queued");
}

// 354 and another line in the same segment, cut in every way: the verdict on
// DATA is given once, the other line is only shown, the whole message goes
// out, and the request that follows finds nothing of this one.
TEST_F(MessageTest, LineAfter354IsNoSecondVerdictHoweverItIsCut) {
    const std::string bytes = "354 go ahead\r\n250 early\r\n";
    const auto early = [&] { return std::find(responses.begin(), responses.end(), "250 early") != responses.end(); };
    // The body goes on until the early line has been read.
    client->OnGetData = [&](TObject*, int32_t, char* line, int32_t, bool& more) {
        if (early()) {
            more = false;
            return;
        }
        std::strcpy(line, "body line");
    };
    for (size_t chunk = 1; chunk <= bytes.size(); ++chunk) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        FakeSmtpServer server;
        ConnectTo(server);
        server.Expect("DATA");
        std::vector<size_t> ends;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            server.Send(bytes.substr(at, chunk)).Hold();
            ends.push_back(std::min(at + chunk, bytes.size()));
        }
        server.ReadData("250 queued").Expect("QUIT", "221 bye").Close();
        client->Data();
        for (size_t end : ends) {
            ASSERT_TRUE(RunUntil([&] {
                size_t consumed = static_cast<size_t>(client->ReceiveLength);
                for (const auto& r : responses) consumed += r.size() + 2;
                return consumed == end;
            }));
            server.Release();
        }
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqData, 0}}));
        EXPECT_NE(std::find(display.begin(), display.end(), "< 250 early"), display.end());
        EXPECT_EQ(client->LastResponse(), "250 queued");
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_EQ(client->Socket->OnDataSent, nullptr);
        const std::string message = server.LastMessage();
        ASSERT_EQ(message.substr(0, Header().size()), Header());
        const std::string body = message.substr(Header().size());
        ASSERT_EQ(body.size() % 11, 0u);
        for (size_t at = 0; at < body.size(); at += 11) ASSERT_EQ(body.substr(at, 11), "body line\r\n");
        client->Quit();
        ASSERT_TRUE(WaitDone(2));
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqQuit, 0}));
        EXPECT_TRUE(RunUntil([&] { return server.Idle() && !client->Connected; }));
    }
}

// A body source or a handler failing inside the message: the server has a
// part of it and would deliver that part once "." came, so the connection
// is dropped before "." instead, and the request ends once, with 451 and
// the cause in every text.
TEST_F(MessageTest, FailureInsideTheMessageDropsTheConnectionBeforeTheEnd) {
    const struct {
        const char* cause;
        int headerLine;       // OnHeaderLine raises on this header line (from 1); 0: never
        int bodyLine;         // OnGetData raises when asked for this line; 0: never
        const char* display;  // OnDisplay raises on this text; null: never
        bool wholeHeader;     // the server may have got the whole header...
        const char* sent;     // ...and then at most this
    } cases[] = {
        {"disk gone", 0, 3, nullptr, true, "one\r\ntwo\r\n"},
        {"first header line failed", 1, 0, nullptr, false, ""},
        {"fifth header line failed", 5, 0, nullptr, false,
         "From: a@x.org\r\nTo: b@y.org\r\nSubject: Hi\r\nSender: a@x.org\r\n"},
        {"display failed", 0, 0, "> two", true, "one\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        int headerLine = 0;
        client->OnHeaderLine = [&](TObject*, char*, int32_t) {
            if (++headerLine == c.headerLine) throw std::runtime_error(c.cause);
        };
        client->OnGetData = [&](TObject*, int32_t n, char* line, int32_t, bool&) {
            if (n == c.bodyLine) throw std::runtime_error(c.cause);
            std::strcpy(line, n == 1 ? "one" : "two");
        };
        client->OnDisplay = [&](TObject*, const std::string& m) {
            if (c.display && m == c.display) throw std::runtime_error(c.cause);
        };
        done.clear();
        const std::string received = SendAndDrop();
        const std::string most = (c.wholeHeader ? Header() : std::string()) + c.sent;
        EXPECT_EQ(most.substr(0, received.size()), received) << "only a part of the message, never its end";
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqData, 451}}));
        EXPECT_EQ(client->LastResponse(), std::string("451 ") + c.cause);
        EXPECT_EQ(client->StatusCode, 451);
        EXPECT_EQ(client->RequestResult, 451);
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_FALSE(client->Connected);
        EXPECT_EQ(client->Socket->OnDataSent, nullptr);
    }
    EXPECT_EQ(client->ErrorMessage(), "451 disk gone") << "the first failure stays";
}

TEST_F(MessageTest, ProcessHeaderExceptionReachesTheCaller) {
    FakeSmtpServer server;
    ConnectTo(server);
    client->OnProcessHeader = [](TObject*, TStrings&) { throw std::runtime_error("no"); };
    EXPECT_THROW(client->Data(), std::runtime_error);
    EXPECT_EQ(client->State(), smtpReady);
    Settle();
    EXPECT_EQ(server.Received(), "");
}

// A zone known to be UTC is "+0000"; "-0000" says the offset is unknown.
TEST(MessageDate, FormatAndZone) {
    EXPECT_EQ(TCustomSmtpClient::FormatMessageDate(kPinned, -120), "Mon, 7 Jun 1999 14:05:09 +0200");
    EXPECT_EQ(TCustomSmtpClient::FormatMessageDate({2026, 12, 25, 0, 0, 0, 5}, 0), "Fri, 25 Dec 2026 00:00:00 +0000");
    EXPECT_EQ(TCustomSmtpClient::FormatMessageDate(kPinned, std::nullopt), "Mon, 7 Jun 1999 14:05:09 -0000");
    const struct {
        std::optional<int> bias;
        const char* text;
    } zones[] = {{-120, "+0200"}, {300, "-0500"}, {-330, "+0530"}, {0, "+0000"},
                 {std::nullopt, "-0000"}, {60, "-0100"}, {-1, "+0001"}, {1, "-0001"}};
    for (const auto& z : zones) EXPECT_EQ(TCustomSmtpClient::TimeZoneText(z.bias), z.text);
}

TEST(MessageDate, EnglishNamesWhateverTheLocale) {
    const char* previous = std::setlocale(LC_TIME, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_TIME, "de_DE.UTF-8");  // may not exist; the names must not depend on it either way
    const std::string text = TCustomSmtpClient::FormatMessageDate({2024, 3, 3, 7, 8, 9, 0}, 0);
    std::setlocale(LC_TIME, saved.c_str());
    EXPECT_EQ(text, "Sun, 3 Mar 2024 07:08:09 +0000");
}

}  // namespace
}  // namespace smtptest
