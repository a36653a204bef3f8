// SPDX-License-Identifier: MIT
// Mail beyond ASCII against the scripted server: each kind of address with
// and without SMTPUTF8 (the exact envelope and header lines, or the refusal
// before anything is sent), header text read back by Python's email package
// under both its policies, and the body's declared encoding over HELO and
// EHLO with and without 8BITMIME.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "smtp/HeaderText.h"
#include "tests/smtp/ClientFixture.h"
#include "tests/support/MimeReadBack.h"

namespace smtptest {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeSmtpServer;

constexpr char kWithUtf8[] = "250-fake\r\n250-8BITMIME\r\n250 SMTPUTF8";
constexpr char kWithout[] = "250-fake\r\n250 8BITMIME";

// Each line of the text, without its CR LF.
std::vector<std::string> WireLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The header of a message as sent: up to the empty line.
std::string HeaderOf(const std::string& message) { return message.substr(0, message.find("\r\n\r\n") + 2); }

class InternationalTest : public ClientFixture {
protected:
    // Connects and greets with EHLO; the reply says what the server offers.
    void Greet(FakeSmtpServer& server, const char* ehloReply) {
        ConnectTo(server);
        client->SetSignOn("me");
        server.Expect("EHLO me", ehloReply);
        client->Ehlo();
        ASSERT_TRUE(WaitDone());
        ASSERT_EQ(done.back(), (RequestDoneRecord{smtpRqEhlo, 0}));
        done.clear();
    }
    void Recipients(const std::vector<std::string>& names) {
        client->RcptName().Clear();
        for (const auto& n : names) client->RcptName().Add(n);
    }
    // Mail with the script of an accepting server; the message as received.
    std::string MailThrough(FakeSmtpServer& server, const std::string& mailFrom, const std::vector<std::string>& rcpts) {
        server.Expect(mailFrom, "250 ok");
        for (const auto& line : rcpts) server.Expect(line, "250 ok");
        server.Expect("DATA", "354 go").ReadData("250 ok");
        client->Mail();
        EXPECT_TRUE(WaitDone());
        EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMail, 0})) << client->LastResponse();
        EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
        return server.LastMessage();
    }
    // The message as Python's email package reads it under the policy.
    testsupport::ReadBackMessage ReadBack(const std::string& message, const char* policy) {
        const fs::path dir = fs::temp_directory_path() / ("ov-intl-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path file = dir / "message.eml";
        // Stored with LF line ends, as a server stores it.
        std::string stored;
        for (size_t i = 0; i < message.size(); ++i)
            if (!(message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n')) stored += message[i];
        std::ofstream(file, std::ios::binary) << stored;
        std::string error;
        auto read = testsupport::ReadBack(file, policy, dir, error);
        fs::remove_all(dir);
        EXPECT_TRUE(read.has_value()) << error;
        return read.value_or(testsupport::ReadBackMessage{});
    }
};

// ---- Addresses × server ---------------------------------------------------

struct AddressRow {
    const char* name;
    std::string from;
    std::vector<std::string> rcpt;
    std::string hdrTo;
    bool offersUtf8;
    // The envelope lines, or empty when the request is refused unsent.
    std::string mailFrom;
    std::vector<std::string> rcptLines;
    std::string toLine;   // the To header line as sent
    std::string refusal;  // part of the refusal's text
};

void PrintTo(const AddressRow& row, std::ostream* os) { *os << row.name; }

class AddressTable : public InternationalTest, public ::testing::WithParamInterface<AddressRow> {};

// Catches a Latin-1 or raw UTF-8 byte in RCPT TO where the server cannot
// take it, a hand-made Punycode, an SMTPUTF8 parameter on an ASCII session,
// and a refusal that comes after some of the envelope went out.
TEST_P(AddressTable, EnvelopeAndHeaderOrRefusalBeforeSending) {
    const AddressRow& row = GetParam();
    FakeSmtpServer server;
    Greet(server, row.offersUtf8 ? kWithUtf8 : kWithout);
    client->SetCharSet("utf-8");
    client->SetFromName(row.from);
    client->SetHdrFrom(row.from);
    Recipients(row.rcpt);
    client->SetHdrTo(row.hdrTo);
    client->SetHdrSubject("Hi");
    if (row.mailFrom.empty()) {
        try {
            client->Mail();
            FAIL() << "Mail() went ahead";
        } catch (const SmtpAddressRefused& e) {
            EXPECT_NE(std::string(e.what()).find(row.refusal), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(e.Address()), std::string::npos) << "names the address";
        }
        Settle();
        EXPECT_TRUE(done.empty());
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_EQ(server.Received(), "EHLO me\r\n") << "nothing went out";
        return;
    }
    const std::string message = MailThrough(server, row.mailFrom, row.rcptLines);
    const std::vector<std::string> header = WireLines(HeaderOf(message));
    EXPECT_NE(std::find(header.begin(), header.end(), row.toLine), header.end()) << HeaderOf(message);
    for (const std::string& line : header)
        if (!row.offersUtf8) {
            EXPECT_FALSE(platform::HasEightBit(line)) << line;
        }
}

const std::string kRenee = "ren\xC3\xA9" "e@mta-test.localdomain";
const std::string kCjk = "\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95";  // 用户@例子.测试
const std::string kBuecher = "b@b\xC3\xBC" "cher.example";

INSTANTIATE_TEST_SUITE_P(
    Rows, AddressTable,
    ::testing::Values(
        AddressRow{"ascii_offered", "a@x.org", {"b@y.org"}, "b@y.org", true, "MAIL FROM:<a@x.org>",
                   {"RCPT TO:<b@y.org>"}, "To: b@y.org", ""},
        AddressRow{"ascii", "a@x.org", {"b@y.org"}, "b@y.org", false, "MAIL FROM:<a@x.org>", {"RCPT TO:<b@y.org>"},
                   "To: b@y.org", ""},
        // A non-ASCII domain needs no SMTPUTF8: its A-label goes everywhere.
        AddressRow{"domain_offered", "a@x.org", {kBuecher}, kBuecher, true, "MAIL FROM:<a@x.org>",
                   {"RCPT TO:<b@xn--bcher-kva.example>"}, "To: b@xn--bcher-kva.example", ""},
        AddressRow{"domain", "a@x.org", {kBuecher}, "Bob <" + kBuecher + ">", false, "MAIL FROM:<a@x.org>",
                   {"RCPT TO:<b@xn--bcher-kva.example>"}, "To: Bob <b@xn--bcher-kva.example>", ""},
        // UTS #46 maps the upper-case letter before the A-label is made.
        AddressRow{"domain_mapped", "a@x.org", {"b@B\xC3\x9C" "CHER.example"}, "b@y.org", false,
                   "MAIL FROM:<a@x.org>", {"RCPT TO:<b@xn--bcher-kva.example>"}, "To: b@y.org", ""},
        AddressRow{"local_part_offered", "a@x.org", {kRenee}, kRenee, true, "MAIL FROM:<a@x.org> SMTPUTF8",
                   {"RCPT TO:<" + kRenee + ">"}, "To: " + kRenee, ""},
        AddressRow{"local_part", "a@x.org", {kRenee}, kRenee, false, "", {}, "", "does not take the address '" + kRenee},
        AddressRow{"cjk_offered", kCjk, {kCjk}, kCjk, true, "MAIL FROM:<" + kCjk + "> SMTPUTF8",
                   {"RCPT TO:<" + kCjk + ">"}, "To: " + kCjk, ""},
        AddressRow{"cjk_sender", kCjk, {"b@y.org"}, "b@y.org", false, "", {}, "", "needs SMTPUTF8"},
        // Only the header names the non-ASCII mailbox: the message still needs SMTPUTF8.
        AddressRow{"header_only_offered", "a@x.org", {"b@y.org"}, "Ren\xC3\xA9" "e <" + kRenee + ">", true,
                   "MAIL FROM:<a@x.org> SMTPUTF8", {"RCPT TO:<b@y.org>"}, "To: =?utf-8?B?UmVuw6ll?= <" + kRenee + ">",
                   ""},
        AddressRow{"header_only", "a@x.org", {"b@y.org"}, kRenee, false, "", {}, "", "needs SMTPUTF8"},
        // A display name with accents: an encoded word, the address untouched.
        AddressRow{"display_name", "Ren\xC3\xA9" "e <a@x.org>", {"b@y.org"},
                   "\"Ren\xC3\xA9" "e Dupont\" <b@y.org>", false, "MAIL FROM:<a@x.org>", {"RCPT TO:<b@y.org>"},
                   "To: =?utf-8?B?UmVuw6llIER1cG9udA==?= <b@y.org>", ""},
        AddressRow{"display_name_offered", "Ren\xC3\xA9" "e <a@x.org>", {"Bob <b@y.org>"}, "b@y.org", true,
                   "MAIL FROM:<a@x.org>", {"RCPT TO:<b@y.org>"}, "To: b@y.org", ""},
        AddressRow{"invalid_utf8_offered", "a@x.org", {"b\xE9@y.org"}, "b@y.org", true, "", {}, "", "not valid UTF-8"},
        AddressRow{"invalid_utf8", "a@x.org", {"b@y.org", "c@\xFF.org"}, "b@y.org", false, "", {}, "",
                   "not valid UTF-8"},
        AddressRow{"invalid_domain", "a@x.org", {"b@\xE2\x98\x83.example"}, "b@y.org", true, "", {}, "",
                   "not a valid internationalized domain name"},
        // A mix across recipients: one needs SMTPUTF8, so all go as UTF-8.
        AddressRow{"mix_offered", "a@x.org", {"b@y.org", kRenee, kBuecher}, "b@y.org", true,
                   "MAIL FROM:<a@x.org> SMTPUTF8", {"RCPT TO:<b@y.org>", "RCPT TO:<" + kRenee + ">", "RCPT TO:<" + kBuecher + ">"},
                   "To: b@y.org", ""},
        AddressRow{"mix", "a@x.org", {"b@y.org", kBuecher, kRenee}, "b@y.org", false, "", {}, "", kRenee}),
    [](const ::testing::TestParamInfo<AddressRow>& info) { return std::string(info.param.name); });

// Plain Open greets with HELO, which offers nothing: a non-ASCII local part
// is refused there, and the greeting that can reach SMTPUTF8 is EHLO.
TEST_F(InternationalTest, HeloSessionRefusesAndEhloGreetingReachesSmtpUtf8) {
    for (TSmtpGreeting greeting : {smtpGreetingHelo, smtpGreetingEhlo}) {
        FakeSmtpServer server;
        server.Reply("220 fake");
        if (greeting == smtpGreetingHelo)
            server.Expect("HELO me", "250 ok");
        else
            server.Expect("EHLO me", kWithUtf8).Expect("MAIL FROM:<a@x.org> SMTPUTF8", "250 ok")
                .Expect("RCPT TO:<" + kRenee + ">", "250 ok").Expect("DATA", "354 go").ReadData("250 ok");
        client = std::make_unique<TestClient>(nullptr, loop);
        AttachLog(*client);
        done.clear();
        client->SetHost("127.0.0.1");
        client->SetPort(server.PortText());
        client->SetSignOn("me");
        client->SetGreeting(greeting);
        client->Open();
        ASSERT_TRUE(WaitDone());
        ASSERT_EQ(done.back(), (RequestDoneRecord{smtpRqOpen, 0}));
        client->SetFromName("a@x.org");
        Recipients({kRenee});
        if (greeting == smtpGreetingHelo) {
            EXPECT_THROW(client->Mail(), SmtpAddressRefused);
        } else {
            client->Mail();
            ASSERT_TRUE(WaitDone(2));
            EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqMail, 0}));
        }
        EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
        client->Abort();
        Settle();
    }
}

// A server that refuses EHLO gets HELO, and the greeting still succeeds.
TEST_F(InternationalTest, EhloGreetingFallsBackToHelo) {
    FakeSmtpServer server;
    server.Reply("220 fake").Expect("EHLO me", "502 no").Expect("HELO me", "250 ok");
    client->SetHost("127.0.0.1");
    client->SetPort(server.PortText());
    client->SetSignOn("me");
    client->SetGreeting(smtpGreetingEhlo);
    client->Open();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done.back(), (RequestDoneRecord{smtpRqOpen, 0}));
    EXPECT_FALSE(client->Extensions().Ehlo);
    EXPECT_TRUE(RunUntil([&] { return server.Idle(); }));
}

// ---- Header text read back ------------------------------------------------

struct HeaderRow {
    const char* name;
    std::string charset;
    std::string subject;      // as given
    std::string displayName;  // of To, as given; empty for none
    std::string subjectText;  // as read back, UTF-8
    std::string nameText;     // as read back, UTF-8
};

void PrintTo(const HeaderRow& row, std::ostream* os) { *os << row.name; }

class HeaderTable : public InternationalTest, public ::testing::WithParamInterface<HeaderRow> {};

// Catches raw 8-bit bytes in a header, an encoded word that cuts a
// character or passes 75 characters, a line over 78 (998) characters, an
// encoded-word-looking text that a reader would decode, and a display name
// with a comma that splits into two addresses.
TEST_P(HeaderTable, ReadBackUnderBothPolicies) {
    const HeaderRow& row = GetParam();
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("HELO me", "250 ok");
    client->SetSignOn("me");
    client->Helo();
    ASSERT_TRUE(WaitDone());
    done.clear();
    client->SetCharSet(row.charset);
    client->SetFromName("a@x.org");
    client->SetHdrFrom(row.displayName.empty() ? "a@x.org" : row.displayName + " <a@x.org>");
    Recipients({"b@y.org"});
    client->SetHdrTo(row.displayName.empty() ? "b@y.org" : row.displayName + " <b@y.org>, c@z.org");
    client->SetHdrSubject(row.subject);
    client->MailMessage().Add("Hi");
    const std::string message = MailThrough(server, "MAIL FROM:<a@x.org>", {"RCPT TO:<b@y.org>"});
    for (const std::string& line : WireLines(HeaderOf(message))) {
        EXPECT_FALSE(platform::HasEightBit(line)) << line;
        EXPECT_LE(line.size(), 78u) << line;
    }
    for (const char* policy : testsupport::kReadBackPolicies) {
        SCOPED_TRACE(policy);
        const auto read = ReadBack(message, policy);
        EXPECT_EQ(read.AllDefects(), "");
        EXPECT_EQ(read.Header("Subject"), row.subjectText);
        if (row.displayName.empty()) continue;
        EXPECT_EQ(read.to, (std::vector<std::string>{"b@y.org", "c@z.org"})) << "one address per mailbox";
        EXPECT_EQ(read.toNames, (std::vector<std::string>{row.nameText, ""}));
    }
}

const std::string kLong = [] {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, ";
    return text + "\xF0\x9F\x98\x80";
}();

INSTANTIATE_TEST_SUITE_P(
    Rows, HeaderTable,
    ::testing::Values(
        HeaderRow{"ascii", "utf-8", "Plain subject", "Ann Example", "Plain subject", "Ann Example"},
        HeaderRow{"latin1_charset", "iso-8859-1", "Gr\xFC\xDF" "e", "Ren\xE9" "e", "Gr\xC3\xBC\xC3\x9F" "e",
                  "Ren\xC3\xA9" "e"},
        HeaderRow{"accents", "utf-8", "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e", "Ren\xC3\xA9" "e Dupont",
                  "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e", "Ren\xC3\xA9" "e Dupont"},
        HeaderRow{"cjk", "utf-8", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C",
                  "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E",
                  "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C",
                  "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E"},
        HeaderRow{"emoji", "utf-8", "Hi \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 there", "\xF0\x9F\x98\x80 Smile",
                  "Hi \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 there", "\xF0\x9F\x98\x80 Smile"},
        HeaderRow{"folded", "utf-8", kLong, kLong.substr(0, 40), kLong, kLong.substr(0, 40)},
        HeaderRow{"encoded_word_lookalike", "utf-8", "=?utf-8?B?SGk=?= stays", "=?utf-8?Q?Ann?=",
                  "=?utf-8?B?SGk=?= stays", "=?utf-8?Q?Ann?="},
        // A comma, a quote and a backslash belong to one display name each.
        HeaderRow{"comma", "utf-8", "Names", "Doe, Ann", "Names", "Doe, Ann"},
        HeaderRow{"quotes", "utf-8", "Names", "Ann \"Nan\" Doe, Jr.", "Names", "Ann \"Nan\" Doe, Jr."},
        HeaderRow{"backslash", "utf-8", "Names", "Back\\slash; semi", "Names", "Back\\slash; semi"},
        HeaderRow{"comma_accents", "utf-8", "Names", "M\xC3\xBCller, J\xC3\xBCrgen", "Names",
                  "M\xC3\xBCller, J\xC3\xBCrgen"}),
    [](const ::testing::TestParamInfo<HeaderRow>& info) { return std::string(info.param.name); });

// ---- Long header lines ------------------------------------------------------

// Text of that many characters: words of up to nine letters between blanks,
// or one word.
std::string LongText(size_t length, bool blanks) {
    std::string text;
    for (size_t i = 0; text.size() < length; ++i)
        text += blanks && i % 9 == 8 && text.size() + 1 < length ? ' ' : static_cast<char>('a' + i % 26);
    return text;
}

struct LongRow {
    size_t length;
    bool blanks;
};

void PrintTo(const LongRow& row, std::ostream* os) { *os << row.length << (row.blanks ? " with blanks" : ""); }

class LongHeaderTable : public InternationalTest, public ::testing::WithParamInterface<LongRow> {};

// Catches a header line over 998 octets (which strict servers refuse), a
// part header line cut hard at the line buffer, and folding or encoding
// that changes the text.
TEST_P(LongHeaderTable, SubjectAndPartHeaderReadBackExactly) {
    const std::string text = LongText(GetParam().length, GetParam().blanks);
    FakeSmtpServer server;
    Greet(server, kWithout);
    client->SetCharSet("utf-8");
    client->SetFromName("a@x.org");
    client->SetHdrFrom("a@x.org");
    Recipients({"b@y.org"});
    client->SetHdrTo("b@y.org");
    client->SetHdrSubject(text);
    const fs::path file = fs::temp_directory_path() / ("ov-intl-long-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(file) << "Hi!";
    platform::TStringList files{file.string()};
    client->SetEmailFiles(&files);
    client->OnAttachHeader = [&](TObject*, int32_t, const std::string&, TStrings& lines) { lines.Add("X-Note: " + text); };
    const std::string message = MailThrough(server, "MAIL FROM:<a@x.org> BODY=8BITMIME", {"RCPT TO:<b@y.org>"});
    fs::remove(file);
    for (const std::string& line : WireLines(message)) EXPECT_LE(line.size(), 998u);
    for (const std::string& line : WireLines(HeaderOf(message))) EXPECT_LE(line.size(), 78u) << line;
    for (const char* policy : testsupport::kReadBackPolicies) {
        SCOPED_TRACE(policy);
        const auto read = ReadBack(message, policy);
        EXPECT_EQ(read.AllDefects(), "");
        EXPECT_EQ(read.Header("Subject"), text);
        ASSERT_EQ(read.parts.size(), 2u);
        std::optional<std::string> note;
        for (const auto& [name, value] : read.parts[1].headers)
            if (name == "X-Note") note = value;
        EXPECT_EQ(note, text);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LongHeaderTable,
                         ::testing::Values(LongRow{999, false}, LongRow{999, true}, LongRow{3000, false},
                                           LongRow{3000, true}, LongRow{10000, false}, LongRow{10000, true}),
                         [](const ::testing::TestParamInfo<LongRow>& info) {
                             return std::to_string(info.param.length) + (info.param.blanks ? "_blanks" : "_one_word");
                         });

// ---- The body's declared encoding ----------------------------------------

enum class Greeting { Helo, EhloPlain, Ehlo8BitMime };
enum class Source { MailMessage, GetData };

struct BodyRow {
    const char* name;
    std::string charset;
    std::string text;  // one line
    Greeting greeting;
    Source source;
    const char* label;  // the Content-Transfer-Encoding; "" for none
};

void PrintTo(const BodyRow& row, std::ostream* os) { *os << row.name; }

class BodyTable : public InternationalTest, public ::testing::WithParamInterface<BodyRow> {};

// Catches 8-bit text sent under an implied 7bit, "8bit" after HELO or
// where 8BITMIME was not offered, and text that does not decode back.
TEST_P(BodyTable, LabelTrueAndTextDecodesBack) {
    const BodyRow& row = GetParam();
    FakeSmtpServer server;
    ConnectTo(server);
    client->SetSignOn("me");
    if (row.greeting == Greeting::Helo) {
        server.Expect("HELO me", "250 ok");
        client->Helo();
    } else {
        server.Expect("EHLO me", row.greeting == Greeting::Ehlo8BitMime ? "250-fake\r\n250 8BITMIME" : "250 fake");
        client->Ehlo();
    }
    ASSERT_TRUE(WaitDone());
    done.clear();
    client->SetCharSet(row.charset);
    client->SetFromName("a@x.org");
    Recipients({"b@y.org"});
    client->SetHdrSubject("Body");
    const bool eightBit = platform::HasEightBit(row.text);
    if (row.source == Source::MailMessage) {
        client->MailMessage().Add(row.text);
    } else {
        Body({row.text});
        client->SetGetDataText(eightBit ? smtpDataEightBit : smtpDataAscii);
    }
    const bool declared = eightBit && row.greeting == Greeting::Ehlo8BitMime;
    const std::string message =
        MailThrough(server, declared ? "MAIL FROM:<a@x.org> BODY=8BITMIME" : "MAIL FROM:<a@x.org>", {"RCPT TO:<b@y.org>"});
    const std::string header = HeaderOf(message);
    const std::string body = message.substr(header.size() + 2);
    if (*row.label == 0) {
        EXPECT_EQ(header.find("Content-Transfer-Encoding"), std::string::npos) << header;
    } else {
        EXPECT_NE(header.find("\r\nContent-Transfer-Encoding: " + std::string(row.label) + "\r\n"), std::string::npos)
            << header;
    }
    if (std::string(row.label) != "quoted-printable") EXPECT_EQ(body, row.text + "\r\n") << "bytes as given";
    else EXPECT_FALSE(platform::HasEightBit(body)) << body;
    for (const char* policy : testsupport::kReadBackPolicies) {
        const auto read = ReadBack(message, policy);
        EXPECT_EQ(read.AllDefects(), "") << policy;
        ASSERT_EQ(read.parts.size(), 1u);
        EXPECT_EQ(read.parts[0].bytes, row.text + "\n") << policy;
    }
}

const std::string kLatin1 = "Sch\xF6ne Gr\xFC\xDF" "e = caf\xE9 ";
const std::string kUtf8 = "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";

std::vector<BodyRow> BodyRows() {
    std::vector<BodyRow> rows;
    const struct {
        const char* name;
        Greeting greeting;
    } greetings[] = {{"helo", Greeting::Helo}, {"ehlo", Greeting::EhloPlain}, {"8bitmime", Greeting::Ehlo8BitMime}};
    const struct {
        const char* name;
        Source source;
    } sources[] = {{"message", Source::MailMessage}, {"getdata", Source::GetData}};
    for (const auto& g : greetings) {
        for (const auto& s : sources) {
            const bool eight = g.greeting == Greeting::Ehlo8BitMime;
            rows.push_back({"", "utf-8", "Plain ASCII text = fine", g.greeting, s.source, ""});
            rows.push_back({"", "iso-8859-1", kLatin1, g.greeting, s.source, eight ? "8bit" : "quoted-printable"});
            rows.push_back({"", "utf-8", kUtf8, g.greeting, s.source, eight ? "8bit" : "quoted-printable"});
            for (size_t i = rows.size() - 3; i < rows.size(); ++i) {
                static std::vector<std::string> names;
                names.push_back(std::string(g.name) + "_" + s.name + "_" + (i % 3 == 0 ? "ascii" : i % 3 == 1 ? "latin1" : "utf8"));
                rows[i].name = names.back().c_str();
            }
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, BodyTable, ::testing::ValuesIn(BodyRows()),
                         [](const ::testing::TestParamInfo<BodyRow>& info) { return std::string(info.param.name); });

// A handler that gives 8-bit text it did not announce fails the message
// before "." (451), instead of sending it under a false 7bit.
TEST_F(InternationalTest, UnannouncedEightBitLineFailsTheMessage) {
    Body({"ascii", "caf\xE9"});
    const std::string received = SendAndDrop();
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back().error, 451);
    EXPECT_NE(client->LastResponse().find("OnGetData line 2"), std::string::npos) << client->LastResponse();
    EXPECT_EQ(received.find("caf\xE9"), std::string::npos);
}

// ---- The wire form of single addresses ------------------------------------

TEST(WireAddress, FormsAndRefusals) {
    using headertext::AddressForm;
    using headertext::WireAddress;
    EXPECT_EQ(WireAddress("Ann@Example.ORG", AddressForm::Ascii), "Ann@Example.ORG") << "ASCII untouched";
    EXPECT_EQ(WireAddress(kCjk, AddressForm::Utf8), kCjk);
    EXPECT_EQ(WireAddress("x@" + kCjk.substr(kCjk.find('@') + 1), AddressForm::Ascii), "x@xn--fsqu00a.xn--0zwm56d");
    EXPECT_EQ(WireAddress("x@stra\xC3\x9F" "e.de", AddressForm::Ascii), "x@xn--strae-oqa.de") << "IDNA2008, not transitional";
    EXPECT_THROW(WireAddress(kRenee, AddressForm::Ascii), SmtpAddressRefused);
    EXPECT_THROW(WireAddress("x@\xC3", AddressForm::Utf8), SmtpAddressRefused);
}

}  // namespace
}  // namespace smtptest
