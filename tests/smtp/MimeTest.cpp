// SPDX-License-Identifier: MIT
// TSmtpCli's message body against a scripted server: the multipart/mixed
// layout with a pinned clock and boundary, base64 parts decoded back to the
// file bytes, the attachment events, names in the part header (RFC 2231
// beyond plain ASCII), the folded Content-Type header, EmailFiles
// assignment, the plain message without a file, the text's transfer
// encoding (quoted-printable lines decoded back), long part header lines,
// and files that fail, vanish or are left open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "smtp/Base64.h"
#include "tests/support/FakeSmtpServer.h"

namespace smtptest {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeSmtpServer;
using Lines = std::vector<std::string>;

const LocalDateTime kPinned{1999, 6, 7, 14, 5, 9, 1};  // Mon, 7 Jun 1999 14:05:09
const std::string kBoundary = "= Multipart Boundary 0607991405";

std::string Join(const Lines& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Splits CR LF-ended text into its lines.
Lines SplitLines(const std::string& text) {
    Lines lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) ADD_FAILURE() << "text does not end with CR LF";
    return lines;
}

// A strict RFC 2045 decoder of its own, so that the client's encoder is
// judged by an independent one: nullopt on any stray character, a line that
// is not whole groups, or padding before the last group.
std::optional<std::string> DecodeBase64(const Lines& lines) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    bool ended = false;
    for (const auto& line : lines) {
        if (line.size() % 4 != 0 || (ended && !line.empty())) return std::nullopt;
        for (size_t i = 0; i < line.size(); i += 4) {
            if (ended) return std::nullopt;
            unsigned v[4];
            int pad = 0;
            for (int k = 0; k < 4; ++k) {
                const char c = line[i + k];
                if (c == '=' && k >= 2) {
                    ++pad;
                    v[k] = 0;
                    continue;
                }
                const size_t pos = alphabet.find(c);
                if (pos == std::string::npos || pad > 0) return std::nullopt;
                v[k] = static_cast<unsigned>(pos);
            }
            const unsigned bits = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
            out += static_cast<char>(bits >> 16 & 0xFF);
            if (pad < 2) out += static_cast<char>(bits >> 8 & 0xFF);
            if (pad < 1) out += static_cast<char>(bits & 0xFF);
            ended = pad > 0;
        }
    }
    return out;
}

struct Part {
    Lines header;  // from the boundary line up to the empty line that ends it
    Lines body;    // without the empty line that comes before the next boundary
};

// Cuts a multipart message at its boundary lines: the text part first, then
// one part per file. Each part must be followed by an empty line and a
// boundary, and the closing boundary must be the last line.
std::vector<Part> SplitParts(const std::string& message) {
    const Lines lines = SplitLines(message);
    const std::string delimiter = "--" + kBoundary;
    std::vector<size_t> at;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == delimiter || lines[i] == delimiter + "--") at.push_back(i);
    std::vector<Part> parts;
    if (at.empty() || lines.back() != delimiter + "--") {
        ADD_FAILURE() << "no closing boundary at the end";
        return parts;
    }
    for (size_t p = 0; p + 1 < at.size(); ++p) {
        Part part;
        part.header.push_back(lines[at[p]]);
        size_t i = at[p] + 1;
        for (; i < at[p + 1] && !lines[i].empty(); ++i) part.header.push_back(lines[i]);
        part.body.assign(lines.begin() + static_cast<long>(i + 1), lines.begin() + static_cast<long>(at[p + 1]));
        if (part.body.empty() || !part.body.back().empty()) {
            ADD_FAILURE() << "part " << p << " is not followed by an empty line";
        } else {
            part.body.pop_back();
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 151 + 7) & 0xFF);
    return bytes;
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// Descriptors of this process open on anything under dir: proves a file
// closed even when the client that opened it is gone.
size_t OpenFilesUnder(const fs::path& dir) {
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.native().rfind(dir.native(), 0) == 0) ++count;
    }
    return count;
}

class MimeTest : public ClientFixture {
protected:
    MimeTest() {
        client->pinnedTime = kPinned;
        client->SetHdrFrom("a@x.org");
        client->SetHdrTo("b@y.org");
        client->SetHdrSubject("Hi");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("ov-mime-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~MimeTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void TearDown() override {
        if (client) {
            EXPECT_FALSE(client->AttachFile.IsOpen()) << "attachment left open";
        }
        EXPECT_EQ(OpenFilesUnder(dir_), 0u) << "a test file is still open";
    }

    // Writes bytes to a file under the test's directory; returns its full name.
    std::string WriteFile(const std::string& relative, const std::string& bytes) {
        const fs::path path = dir_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    void Attach(const Lines& names) {
        TStringList list;
        for (const auto& n : names) list.Add(n);
        client->SetEmailFiles(&list);
    }
    void MailMessage(const Lines& lines) {
        TStringList list;
        for (const auto& l : lines) list.Add(l);
        client->SetMailMessage(&list);
    }
    // Sends one message with Data alone and returns what the server read,
    // without the closing "."; `done` then holds the Data request's end.
    // The session is closed with QUIT, so the next message may connect.
    std::string Send(const char* dotReply = "250 queued") {
        FakeSmtpServer server;
        ConnectTo(server);
        server.Expect("DATA", "354 go").ReadData(dotReply).Expect("QUIT", "221 bye").Close();
        client->Data();
        EXPECT_TRUE(WaitDone());
        const auto dataDone = done;
        client->Quit();
        EXPECT_TRUE(RunUntil([&] { return done.size() > dataDone.size() && !client->Connected; }));
        done = dataDone;
        EXPECT_TRUE(server.Failures().empty()) << server.Failures()[0];
        return server.LastMessage();
    }

    std::string Date() const { return "Date: " + TCustomSmtpClient::FormatMessageDate(kPinned); }
    std::string PlainHeader() const {
        return "From: a@x.org\r\nTo: b@y.org\r\nSubject: Hi\r\nSender: a@x.org\r\nMime-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n" +
               Date() + "\r\n\r\n";
    }
    std::string MultipartHeader() const {
        return "From: a@x.org\r\nTo: b@y.org\r\nSubject: Hi\r\nSender: a@x.org\r\nMime-Version: 1.0\r\n"
               "Content-Type: multipart/mixed;\r\n\tboundary=\"" +
               kBoundary + "\"\r\n" + Date() + "\r\n\r\n";
    }
    // The preamble and the text part, its lines as they are on the wire.
    static std::string TextPart(const Lines& wireLines, const std::string& encoding = "7bit") {
        return "This is a multipart MIME message.\r\n\r\n--" + kBoundary +
               "\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: " + encoding +
               "\r\n\r\n" + Join(wireLines);
    }
    // The empty line, the part header and the base64 lines of one file.
    static std::string FilePart(const std::string& name, const std::string& fileName, const Lines& base64,
                                const std::string& type = "application/octet-stream", const Lines& added = {}) {
        return "\r\n--" + kBoundary + "\r\nContent-Type: " + type + ";\r\n\tname=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"" +
               fileName + "\"\r\n" + Join(added) + "\r\n" + Join(base64);
    }
    static std::string Closing() { return "\r\n--" + kBoundary + "--\r\n"; }

    fs::path dir_;
};

// The whole message for two small files, down to the last byte.
TEST_F(MimeTest, GoldenMultipartMessage) {
    const std::string a = WriteFile("a.txt", "Hi!");
    const std::string b = WriteFile("b.bin", std::string("\x00\xFF\x10\x80", 4));
    Attach({a, b});
    MailMessage({"Text line", ".dotted"});
    Body({"app line"});
    const std::string message = Send();
    EXPECT_EQ(message,
              "From: a@x.org\r\n"
              "To: b@y.org\r\n"
              "Subject: Hi\r\n"
              "Sender: a@x.org\r\n"
              "Mime-Version: 1.0\r\n"
              "Content-Type: multipart/mixed;\r\n"
              "\tboundary=\"= Multipart Boundary 0607991405\"\r\n" +
                  Date() +
                  "\r\n"
                  "\r\n"
                  "This is a multipart MIME message.\r\n"
                  "\r\n"
                  "--= Multipart Boundary 0607991405\r\n"
                  "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                  "Content-Transfer-Encoding: 7bit\r\n"
                  "\r\n"
                  "Text line\r\n"
                  "..dotted\r\n"
                  "app line\r\n"
                  "\r\n"
                  "--= Multipart Boundary 0607991405\r\n"
                  "Content-Type: application/octet-stream;\r\n"
                  "\tname=\"a.txt\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Disposition: attachment;\r\n"
                  "\tfilename=\"a.txt\"\r\n"
                  "\r\n"
                  "SGkh\r\n"
                  "\r\n"
                  "--= Multipart Boundary 0607991405\r\n"
                  "Content-Type: application/octet-stream;\r\n"
                  "\tname=\"b.bin\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Disposition: attachment;\r\n"
                  "\tfilename=\"b.bin\"\r\n"
                  "\r\n"
                  "AP8QgA==\r\n"
                  "\r\n"
                  "--= Multipart Boundary 0607991405--\r\n");
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqData, 0}}));
    EXPECT_EQ(client->Boundary, kBoundary);
    EXPECT_EQ(client->State(), smtpReady);
}

// Catches a boundary built from the wrong fields, or without leading zeros;
// seconds play no part, so two messages in one minute share it.
TEST_F(MimeTest, BoundaryFromLocalDateAndTime) {
    const std::string a = WriteFile("a.txt", "Hi!");
    const struct {
        LocalDateTime when;
        const char* boundary;
    } cases[] = {
        {{2000, 1, 2, 3, 4, 5, 0}, "= Multipart Boundary 0102000304"},
        {{2000, 1, 2, 3, 4, 59, 0}, "= Multipart Boundary 0102000304"},
        {{2026, 12, 31, 23, 59, 0, 4}, "= Multipart Boundary 1231262359"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boundary);
        client->pinnedTime = c.when;
        Attach({a});
        const std::string message = Send();
        EXPECT_NE(message.find("\r\n\tboundary=\"" + std::string(c.boundary) + "\"\r\n"), std::string::npos);
        EXPECT_NE(message.find("\r\n--" + std::string(c.boundary) + "--\r\n"), std::string::npos);
    }
}

// Sizes around the 3-byte group and the 45-byte line, checked against
// fixed lines, and a large random file decoded back to its bytes.
TEST_F(MimeTest, Base64LinesDecodeToTheFileBytes) {
    const struct {
        size_t size;
        Lines lines;
    } cases[] = {
        {0, {""}},
        {1, {"Bw=="}},
        {2, {"B54="}},
        {3, {"B541"}},
        {45, {"B541zGP6kSi/Vu2EG7JJ4HcOpTzTagGYL8Zd9IsiuVDnfhWsQ9pxCJ82zWT7"}},
        {46, {"B541zGP6kSi/Vu2EG7JJ4HcOpTzTagGYL8Zd9IsiuVDnfhWsQ9pxCJ82zWT7", "kg=="}},
        {90,
         {"B541zGP6kSi/Vu2EG7JJ4HcOpTzTagGYL8Zd9IsiuVDnfhWsQ9pxCJ82zWT7",
          "kinAV+6FHLNK4XgPpj3UawKZMMde9YwjulHofxatRNtyCaA3zmX8kyrBWO+G"}},
    };
    Lines names;
    for (const auto& c : cases) names.push_back(WriteFile("size" + std::to_string(c.size), Pattern(c.size)));
    const size_t bigSize = 1 << 20;
    const std::string big = RandomBytes(bigSize, 2718);
    names.push_back(WriteFile("big.bin", big));
    Attach(names);

    const std::string message = Send();
    ASSERT_EQ(message.substr(0, MultipartHeader().size() + TextPart({}).size()), MultipartHeader() + TextPart({}))
        << "no MailMessage and no OnGetData: an empty text part";
    const auto parts = SplitParts(message);
    ASSERT_EQ(parts.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].size);
        const Part& part = parts[i + 1];
        ASSERT_EQ(part.header.size(), 6u);
        EXPECT_EQ(part.header[5], "\tfilename=\"size" + std::to_string(cases[i].size) + "\"");
        EXPECT_EQ(part.body, cases[i].lines);
        EXPECT_EQ(DecodeBase64(part.body), Pattern(cases[i].size));
    }
    const Part& bigPart = parts.back();
    ASSERT_EQ(bigPart.body.size(), (bigSize + 44) / 45);
    for (size_t i = 0; i + 1 < bigPart.body.size(); ++i) ASSERT_EQ(bigPart.body[i].size(), 60u) << "line " << i;
    EXPECT_EQ(bigPart.body.back().size(), (bigSize % 45 + 2) / 3 * 4);
    const auto decoded = DecodeBase64(bigPart.body);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == big) << "decoded " << decoded->size() << " bytes differ from the file";
}

// name= and OnAttachHeader get the changed name, filename= keeps the file's
// own; the files are numbered from 0; added lines go out before the empty
// line that ends the part header.
TEST_F(MimeTest, AttachmentEventsChangeThePartHeader) {
    const std::string one = WriteFile("one.bin", "Hi!");
    const std::string two = WriteFile("two.bin", std::string("\x00\xFF\x10\x80", 4));
    Attach({one, two});
    struct TypeCall {
        int32_t n;
        std::string name, type;
        bool operator==(const TypeCall&) const = default;
    };
    struct HeaderCall {
        int32_t n;
        std::string name;
        Lines lines;
        bool operator==(const HeaderCall&) const = default;
    };
    std::vector<TypeCall> typeCalls;
    std::vector<HeaderCall> headerCalls;
    bool openDuringEvents = true;
    client->OnAttachContentType = [&](TObject*, int32_t n, std::string& name, std::string& type) {
        typeCalls.push_back({n, name, type});
        openDuringEvents = openDuringEvents && client->AttachFile.IsOpen();
        if (n == 0) {
            name = "renamed \"x\".dat";
            type = "image/png";
        }
    };
    client->OnAttachHeader = [&](TObject*, int32_t n, const std::string& name, TStrings& lines) {
        headerCalls.push_back({n, name, Lines(lines.begin(), lines.end())});
        lines.Add("X-Part: " + std::to_string(n));
        if (n == 1) lines.Add("Content-Description: second");
    };
    const std::string message = Send();

    EXPECT_EQ(typeCalls, (std::vector<TypeCall>{{0, "one.bin", "application/octet-stream"},
                                                {1, "two.bin", "application/octet-stream"}}));
    ASSERT_EQ(headerCalls.size(), 2u);
    EXPECT_EQ(headerCalls[0],
              (HeaderCall{0, "renamed \"x\".dat",
                          {"--" + kBoundary, "Content-Type: image/png;", "\tname=\"renamed _x_.dat\"",
                           "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                           "\tfilename=\"one.bin\""}}));
    EXPECT_EQ(headerCalls[1].n, 1);
    EXPECT_EQ(headerCalls[1].name, "two.bin");
    EXPECT_TRUE(openDuringEvents) << "the file is opened before its part header is built";
    EXPECT_EQ(message, MultipartHeader() + TextPart({}) +
                           FilePart("renamed _x_.dat", "one.bin", {"SGkh"}, "image/png", {"X-Part: 0"}) +
                           FilePart("two.bin", "two.bin", {"AP8QgA=="}, "application/octet-stream",
                                    {"X-Part: 1", "Content-Description: second"}) +
                           Closing());
}

// The directory is cut at the last '/', and nowhere else. A name of
// printable ASCII without a quote goes in quotes as it always did (a
// backslash escaped). Any other name goes to readers of RFC 2231 as
// filename*, its bytes percent-encoded after their character set (UTF-8
// when they are UTF-8, else ISO 8859-1), in numbered sections of at most 78
// characters a line when long, no section cutting a character; name= then
// carries an ASCII stand-in for other readers.
TEST_F(MimeTest, PartHeaderNames) {
    const std::string e9 = "\xC3\xA9";  // "é" in UTF-8
    const std::string longName = "R" + e9 + "sum" + e9 + " \"final\" " + std::string(14, 'x') +
                                 " \xE6\x97\xA5\xE6\x9C\xAC" + std::string(20, 'y') + "\xF0\x9F\x93\x8E.txt";
    const struct {
        std::string onDisk;
        Lines name;  // the name= line, then the filename lines
    } cases[] = {
        {"plain.bin", {"\tname=\"plain.bin\"", "\tfilename=\"plain.bin\""}},
        {"sub/dir/deep.bin", {"\tname=\"deep.bin\"", "\tfilename=\"deep.bin\""}},
        {"a:b (1) ~.bin", {"\tname=\"a:b (1) ~.bin\"", "\tfilename=\"a:b (1) ~.bin\""}},
        {"back\\slash.bin", {"\tname=\"back\\\\slash.bin\"", "\tfilename=\"back\\\\slash.bin\""}},
        {"break\nin dir/ok.bin", {"\tname=\"ok.bin\"", "\tfilename=\"ok.bin\""}},
        {"say \"hi\".bin", {"\tname=\"say _hi_.bin\"", "\tfilename*=utf-8''say%20%22hi%22.bin"}},
        {"caf" + e9 + ".txt", {"\tname=\"caf_.txt\"", "\tfilename*=utf-8''caf%C3%A9.txt"}},
        {"caf\xE9 \xFF.bin", {"\tname=\"caf_ _.bin\"", "\tfilename*=iso-8859-1''caf%E9%20%FF.bin"}},
        {"tab\there*'%();@,<>[]?=\\.bin",
         {"\tname=\"tab_here*'%();@,<>[]?=_.bin\"",
          "\tfilename*=utf-8''tab%09here%2A%27%25%28%29%3B%40%2C%3C%3E%5B%5D%3F%3D%5C.bin"}},
        {longName,
         {"\tname=\"R_sum_ _final_ xxxxxxxxxxxxxx __yyyyyyyyyyyyyyyyyyyy_.txt\"",
          "\tfilename*0*=utf-8''R%C3%A9sum%C3%A9%20%22final%22%20xxxxxxxxxxxxxx%20;",
          "\tfilename*1*=%E6%97%A5%E6%9C%ACyyyyyyyyyyyyyyyyyyyy%F0%9F%93%8E.txt"}},
    };
    Lines names;
    for (const auto& c : cases) names.push_back(WriteFile(c.onDisk, "x"));
    Attach(names);
    const auto parts = SplitParts(Send());
    ASSERT_EQ(parts.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].onDisk);
        Lines expected = {"--" + kBoundary, "Content-Type: application/octet-stream;", cases[i].name[0],
                          "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;"};
        expected.insert(expected.end(), cases[i].name.begin() + 1, cases[i].name.end());
        EXPECT_EQ(parts[i + 1].header, expected);
        for (const auto& line : parts[i + 1].header) EXPECT_LE(line.size(), 78u) << line;
    }
}

// Every header line is tested against "Content-Type:" whatever its case,
// also the lines OnProcessHeader adds, and the handler sees the folded
// line; without a file nothing is replaced.
TEST_F(MimeTest, ContentTypeHeaderReplacement) {
    const std::string folded = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + kBoundary + "\"";
    const struct {
        const char* added;
        bool replaced;
    } cases[] = {
        {"content-type: text/x-lower", true},
        {"CONTENT-TYPE:", true},
        {"Content-Type", false},  // 12 characters: never
        {"Content-Typ: x", false},
        {"X-Content-Type: x", false},
        {" Content-Type: x", false},
    };
    const std::string a = WriteFile("a.txt", "Hi!");
    client->OnProcessHeader = [&](TObject*, TStrings& lines) {
        for (const auto& c : cases) lines.Add(c.added);
    };
    std::vector<std::string> seen;
    client->OnHeaderLine = [&](TObject*, char* msg, int32_t) { seen.push_back(msg); };

    for (bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "with a file" : "without a file");
        seen.clear();
        Attach(withFile ? Lines{a} : Lines{});
        std::string expected =
            "From: a@x.org\r\nTo: b@y.org\r\nSubject: Hi\r\nSender: a@x.org\r\nMime-Version: 1.0\r\n" +
            (withFile ? folded : std::string("Content-Type: text/plain; charset=\"iso-8859-1\"")) + "\r\n" + Date() +
            "\r\n";
        size_t foldedSeen = withFile ? 1 : 0;
        for (const auto& c : cases) {
            const bool replaced = withFile && c.replaced;
            expected += (replaced ? folded : std::string(c.added)) + "\r\n";
            foldedSeen += replaced ? 1 : 0;
        }
        expected += "\r\n";
        const std::string message = Send();
        EXPECT_EQ(message.substr(0, expected.size()), expected);
        EXPECT_EQ(static_cast<size_t>(std::count(seen.begin(), seen.end(), folded)), foldedSeen);
    }
}

// OnGetData counts only its own lines: the MailMessage lines before them
// do not move its first LineNum from 1.
TEST_F(MimeTest, ApplicationLinesCountFromOne) {
    const std::string a = WriteFile("a.txt", "Hi!");
    MailMessage({"m1", "m2"});
    Body({"g1", "g2"});
    for (bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "with a file" : "without a file");
        asked.clear();
        Attach(withFile ? Lines{a} : Lines{});
        const std::string message = Send();
        EXPECT_EQ(asked, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_NE(message.find("\r\n\r\nm1\r\nm2\r\ng1\r\ng2\r\n"), std::string::npos) << message;
    }
}

// Without a file: the plain Content-Type, no preamble or boundary, the
// MailMessage lines (dot-stuffed) and then the application's; a message
// after a multipart one is plain again.
TEST_F(MimeTest, NoFileKeepsThePlainMessage) {
    MailMessage({"first", ".second", ""});
    Body({"app", "."});
    const std::string plain = PlainHeader() + "first\r\n..second\r\n\r\napp\r\n..\r\n";
    EXPECT_EQ(Send(), plain);
    EXPECT_EQ(client->Boundary, "");

    Attach({WriteFile("a.txt", "Hi!")});
    EXPECT_EQ(Send().substr(0, MultipartHeader().size()), MultipartHeader());
    Attach({});
    EXPECT_EQ(Send(), plain) << "the boundary of the last message must not stay";
    EXPECT_EQ(client->Boundary, "");
}

// A part header line longer than the 1023 characters of the line buffer
// is folded at its blanks, or, with none, goes as encoded words: no line
// passes 78 characters and none is lost.
TEST_F(MimeTest, LongPartHeaderLinesAreFolded) {
    Attach({WriteFile("a.txt", "Hi!")});
    std::string words;
    for (int i = 0; i < 300; ++i) words += (i ? " " : "") + std::string(4, 'w');
    client->OnAttachHeader = [&](TObject*, int32_t, const std::string&, TStrings& lines) {
        lines.Add("X-Long: " + std::string(1500, 'h'));
        lines.Add("X-Words: " + words);
    };
    const Lines sent = SplitLines(Send());
    std::string hs, unfolded;
    bool inWords = false;
    for (const std::string& line : sent) {
        EXPECT_LE(line.size(), 78u) << line;
        if (line.starts_with("X-Long: ") || (line.starts_with(" =?us-ascii?Q?h") && !inWords)) {
            const size_t start = line.find("?Q?") + 3;
            hs += line.substr(start, line.rfind("?=") - start);
        }
        if (line.starts_with("X-Words: ")) inWords = true;
        else if (inWords && !line.starts_with(" ")) inWords = false;
        if (inWords) unfolded += line;
    }
    EXPECT_EQ(hs, std::string(1500, 'h'));
    EXPECT_EQ(unfolded, "X-Words: " + words);
}

// A strict quoted-printable decoder of its own (RFC 2045 section 6.7):
// nullopt on a line over 76 characters, a blank at the end of a line, a
// character that must have been encoded, or a bad escape.
std::optional<std::string> DecodeQuotedPrintable(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (line.size() > 76 || (!line.empty() && (line.back() == ' ' || line.back() == '\t'))) return std::nullopt;
        bool soft = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c != '=') {
                if ((c < 33 || c > 126) && c != ' ' && c != '\t') return std::nullopt;
                out += static_cast<char>(c);
                continue;
            }
            if (i + 1 == line.size()) {
                soft = true;
                break;
            }
            const std::string hex = line.substr(i + 1, 2);
            if (hex.size() != 2 || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return std::nullopt;
            out += static_cast<char>(std::stoi(hex, nullptr, 16));
            i += 2;
        }
        if (!soft) out += "\r\n";
    }
    return out;
}

// The transfer encoding is chosen from the MailMessage lines and declared
// where it holds: in the header of a message without files, in the text
// part of one with files (and as 8bit in its header when the text part is,
// since a multipart is as wide as its parts). A text that needs nothing
// keeps the message as it was.
TEST_F(MimeTest, TextEncodingFromTheMailMessageLines) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        Lines text;
        const char* encoding;
    } cases[] = {
        {"ASCII", {"Hello", ""}, "7bit"},
        {"a line of 998 octets", {std::string(998, 'a')}, "7bit"},
        {"lines of 998 octets on the wire", {std::string(998, 'a') + "\r\n" + std::string(998, 'b') + "\n"}, "7bit"},
        // No 8BITMIME was offered: 8bit would be untrue.
        {"8-bit bytes", {"caf\xE9"}, "quoted-printable"},
        {"a line of 999 octets", {"x", std::string(999, 'a')}, "quoted-printable"},
        {"a NUL", {"a\0b"s}, "quoted-printable"},
        {"8-bit bytes and a long line", {"caf\xE9", std::string(5000, 'a')}, "quoted-printable"},
    };
    const std::string file = WriteFile("a.txt", "Hi!");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MailMessage(c.text);
        const std::string encoding = c.encoding;
        Attach({});
        const std::string plain = Send();
        const std::string typeLine = "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n";
        if (encoding == "7bit") {
            EXPECT_EQ(plain.substr(0, PlainHeader().size()), PlainHeader());
        } else {
            std::string header = PlainHeader();
            header.insert(header.find(typeLine) + typeLine.size(), "Content-Transfer-Encoding: " + encoding + "\r\n");
            EXPECT_EQ(plain.substr(0, header.size()), header);
        }
        Attach({file});
        const std::string multipart = Send();
        std::string header = MultipartHeader();
        if (encoding == "8bit") header.insert(header.find("Date:"), "Content-Transfer-Encoding: 8bit\r\n");
        EXPECT_EQ(multipart.substr(0, header.size() + TextPart({}, encoding).size()),
                  header + TextPart({}, encoding));
    }
}

// Quoted-printable text: every line within 76 characters, joined by soft
// breaks, "=" and the bytes beyond printable ASCII escaped, a blank at the
// end of a line escaped, breaks inside an entry kept as line breaks; it
// decodes to the written lines, the application's lines included.
TEST_F(MimeTest, QuotedPrintableLines) {
    using namespace std::string_literals;
    const struct {
        std::string line;
        Lines wire;
    } cases[] = {
        {"plain words", {"plain words"}},
        {"", {""}},
        {"a = b", {"a =3D b"}},
        {"trailing blanks  ", {"trailing blanks =20"}},
        {"tab at the end\t", {"tab at the end=09"}},
        {"caf\xE9 \xFF\x7F\x01", {"caf=E9 =FF=7F=01"}},
        {"nul\0inside"s, {"nul=00inside"}},
        {".leading dot", {"..leading dot"}},
        {"two\r\nlines\nthree\rfour", {"two", "lines", "three", "four"}},
        {std::string(76, 'c'), {std::string(76, 'c')}},
        {std::string(77, 'c'), {std::string(75, 'c') + "=", "cc"}},
        {std::string(74, 'd') + "\xE9", {std::string(74, 'd') + "=", "=E9"}},
        {std::string(73, 'd') + "\xE9", {std::string(73, 'd') + "=E9"}},
        {std::string(74, 'e') + " x", {std::string(74, 'e') + " x"}},
        {std::string(74, 'e') + " xy", {std::string(74, 'e') + " =", "xy"}},
        {std::string(1000, 'f'), {}},  // the long line that makes the text quoted-printable
    };
    Lines text;
    Lines wire;
    for (const auto& c : cases) {
        text.push_back(c.line);
        wire.insert(wire.end(), c.wire.begin(), c.wire.end());
    }
    MailMessage(text);
    Body({"app = \xE9 ", "."});

    std::string header = PlainHeader();
    header.insert(header.find("Date:"), "Content-Transfer-Encoding: quoted-printable\r\n");
    const std::string plain = Send();
    ASSERT_EQ(plain.substr(0, header.size()), header);
    const Lines sent = SplitLines(plain.substr(header.size()));
    // The short lines go exactly as the table says; the long one in full
    // lines of 75 and a soft break, the last one shorter.
    ASSERT_EQ(Lines(sent.begin(), sent.begin() + static_cast<long>(wire.size())), wire);
    Lines longLine(13, std::string(75, 'f') + "=");
    longLine.push_back(std::string(25, 'f'));
    ASSERT_EQ(Lines(sent.begin() + static_cast<long>(wire.size()), sent.end() - 2), longLine);
    EXPECT_EQ(Lines(sent.end() - 2, sent.end()), (Lines{"app =3D =E9=20", ".."})) << "OnGetData lines encoded too";

    // Decoded, the text is the written lines, a break inside an entry
    // standing as a line break.
    Lines undotted = sent;
    for (auto& line : undotted)
        if (line.starts_with(".")) line.erase(0, 1);
    std::string written;
    for (const auto& line : text) {
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') continue;
            written += line[i] == '\r' || line[i] == '\n' ? std::string("\r\n") : std::string(1, line[i]);
        }
        written += "\r\n";
    }
    EXPECT_EQ(DecodeQuotedPrintable(undotted), written + "app = \xE9 \r\n.\r\n");

    // With a file, the text part carries the same lines.
    Attach({WriteFile("a.txt", "Hi!")});
    EXPECT_EQ(Send(), MultipartHeader() + TextPart(sent, "quoted-printable") +
                          FilePart("a.txt", "a.txt", {"SGkh"}) + Closing());
}

// Lines from OnGetData come after the header has gone out, so they cannot
// choose the encoding: when the MailMessage lines need none, they go as
// the application gave them, as before.
TEST_F(MimeTest, ApplicationLinesGoAsGivenWhenTheTextNeedsNoEncoding) {
    MailMessage({"short"});
    const std::string long1023(1023, 'g');
    Body({"ascii", long1023});
    EXPECT_EQ(Send(), PlainHeader() + "short\r\nascii\r\n" + long1023 + "\r\n");
}

TEST_F(MimeTest, EmailFilesAssignment) {
    const std::string a = WriteFile("a.txt", "A");
    const std::string b = WriteFile("b.txt", "B");
    const std::string stale = WriteFile("stale.txt", "S");
    const std::string missing = (dir_ / "missing.txt").string();
    const std::string directory = (dir_ / "adir").string();
    fs::create_directories(directory);
    const std::string lf = WriteFile("line\nfeed.txt", "L");
    const std::string cr = WriteFile("carriage\rreturn.txt", "C");
    const std::string dirWithBreak = WriteFile("dir\nbreak/fine.txt", "F");
    const struct {
        const char* what;
        Lines entries;
        Lines kept;
        std::string error;  // empty: none; else the start of SmtpException's text
    } cases[] = {
        {"trimmed, blank entries skipped", {"  " + a + " ", "", " \t ", "\t" + b + "\r"}, {a, b}, ""},
        {"missing file stops, names before kept", {a, " " + missing + " ", b}, {a}, "File not found '" + missing + "'"},
        {"a directory is no file", {a, directory}, {a}, "File not found '" + directory + "'"},
        {"line feed in the name", {a, lf, b}, {a}, "Line break in file name"},
        {"carriage return in the name", {cr}, {}, "Line break in file name"},
        {"line break in the directory only", {dirWithBreak}, {dirWithBreak}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Attach({stale});
        TStringList list;
        for (const auto& e : c.entries) list.Add(e);
        std::string error;
        try {
            client->SetEmailFiles(&list);
        } catch (const SmtpException& e) {
            error = e.what();
        }
        if (c.error.rfind("File not found", 0) == 0)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(Lines(client->EmailFiles().begin(), client->EmailFiles().end()), c.kept);
    }

    Attach({a});
    client->SetEmailFiles(nullptr);
    EXPECT_TRUE(client->EmailFiles().Empty()) << "an absent list empties it";
    Attach({a, b});
    client->SetEmailFiles(&client->EmailFiles());
    EXPECT_EQ(Lines(client->EmailFiles().begin(), client->EmailFiles().end()), (Lines{a, b}))
        << "assigning the list to itself keeps it";
}

// A file that vanishes or cannot be read by the time it is sent, or a part
// that an event handler breaks: the server has only a part of the message,
// so the connection is dropped before "." and the request ends with 451 and
// the cause (for a file, its name and the system's reason); the file is
// closed at once, and the next message is whole again.
TEST_F(MimeTest, FailureInsideTheBodyDropsTheMessage) {
    enum Fault {
        RemoveFirst,
        RemoveSecond,
        SecondIsDirectory,
        TypeHandlerRaises,
        BreakInName,
        BreakInType,
        HeaderHandlerRaises
    };
    const std::string first = WriteFile("first.bin", "Hi!");
    const std::string second = WriteFile("second.bin", std::string("\x00\xFF\x10\x80", 4));
    const struct {
        Fault fault;
        size_t wholeFiles;      // parts that may have gone out complete before the failure
        bool partHeaderOfNext;  // the failing file's part header may have gone out
        std::string cause;
    } cases[] = {
        {RemoveFirst, 0, false, "Cannot open file '" + first + "': No such file or directory"},
        {RemoveSecond, 1, false, "Cannot open file '" + second + "': No such file or directory"},
        {SecondIsDirectory, 1, true, "Cannot read file '" + second + "': Is a directory"},
        {TypeHandlerRaises, 1, false, "no type"},
        {BreakInName, 1, false, "Line break in file name 'evil\r\nContent-Type: text/html'"},
        {BreakInType, 1, false, "Line break in content type 'text/plain\r\nX-Injected: yes'"},
        {HeaderHandlerRaises, 0, false, "no header"},
    };
    MailMessage({"text"});
    const std::string head = MultipartHeader() + TextPart({"text"});
    const std::string part1 = FilePart("first.bin", "first.bin", {"SGkh"});
    const std::string part2 = FilePart("second.bin", "second.bin", {"AP8QgA=="});
    const std::string whole = head + part1 + part2 + Closing();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        Attach({first, second});
        switch (c.fault) {
        case RemoveFirst: fs::remove(first); break;
        case RemoveSecond: fs::remove(second); break;
        case SecondIsDirectory:
            fs::remove(second);
            fs::create_directory(second);
            break;
        case TypeHandlerRaises:
            client->OnAttachContentType = [](TObject*, int32_t n, std::string&, std::string&) {
                if (n == 1) throw std::runtime_error("no type");
            };
            break;
        case BreakInName:
            client->OnAttachContentType = [](TObject*, int32_t n, std::string& name, std::string&) {
                if (n == 1) name = "evil\r\nContent-Type: text/html";
            };
            break;
        case BreakInType:
            client->OnAttachContentType = [](TObject*, int32_t n, std::string&, std::string& type) {
                if (n == 1) type = "text/plain\r\nX-Injected: yes";
            };
            break;
        case HeaderHandlerRaises:
            client->OnAttachHeader = [](TObject*, int32_t, const std::string&, TStrings&) {
                throw std::runtime_error("no header");
            };
            break;
        }
        std::string most = head;
        if (c.wholeFiles >= 1) most += part1;
        if (c.partHeaderOfNext) most += FilePart("second.bin", "second.bin", {});
        const std::string received = SendAndDrop();
        EXPECT_EQ(most.substr(0, received.size()), received) << "only a part of the message, never its end";
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqData, 451}}));
        EXPECT_EQ(client->LastResponse(), "451 " + c.cause);
        EXPECT_FALSE(client->AttachFile.IsOpen()) << "closed as soon as the message failed";
        EXPECT_EQ(OpenFilesUnder(dir_), 0u);

        // Repaired, the next message is whole: nothing of the broken one stays.
        client->OnAttachContentType = nullptr;
        client->OnAttachHeader = nullptr;
        fs::remove_all(second);
        WriteFile("first.bin", "Hi!");
        WriteFile("second.bin", std::string("\x00\xFF\x10\x80", 4));
        EXPECT_EQ(Send(), whole);
    }
}

// The client freed while a file is half sent: the file is closed with it,
// and nothing is left in the loop (ASan builds also catch a leak or a use
// after free here).
// Base64 lines go out many at a time and the file is read in large
// blocks: sizes on either side of a batch of lines (1024 lines of 45 bytes)
// and of a read (four batches) give the same lines as the scalar reference,
// one line at a time, and the trace still shows every line as it went out.
TEST_F(MimeTest, Base64LinesAcrossBatchesAndReads) {
    constexpr size_t kBatch = 1024 * 45, kRead = 4 * kBatch;
    const size_t sizes[] = {kBatch - 1, kBatch, kBatch + 1, 2 * kBatch + 45, kRead - 1, kRead, kRead + 1, kRead + 46};
    Lines names;
    std::vector<std::string> files;
    for (size_t size : sizes) {
        files.push_back(RandomBytes(size, static_cast<unsigned>(size)));
        names.push_back(WriteFile("size" + std::to_string(size), files.back()));
    }
    Attach(names);
    Lines shown;
    client->OnDisplay = [&](TObject*, const std::string& text) { shown.push_back(text); };

    const std::string message = Send();
    const auto parts = SplitParts(message);
    ASSERT_EQ(parts.size(), std::size(sizes) + 1);
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        Lines expected;
        const auto* bytes = reinterpret_cast<const unsigned char*>(files[i].data());
        for (size_t at = 0; at < files[i].size(); at += 45) {
            const size_t n = std::min<size_t>(45, files[i].size() - at);
            std::string line(smtp::base64::EncodedSize(n), '\0');
            smtp::base64::EncodeScalar(bytes + at, n, line.data());
            expected.push_back(line);
        }
        EXPECT_EQ(parts[i + 1].body, expected);
    }
    const auto data = std::find(shown.begin(), shown.end(), "> DATA");
    const auto dot = std::find(data, shown.end(), "> .");
    ASSERT_NE(dot, shown.end());
    std::string traced;
    for (auto line = data + 1; line != dot; ++line)
        if (line->starts_with("> ")) traced += line->substr(2) + "\r\n";
    EXPECT_TRUE(traced == message) << "the trace differs from the wire";
}

TEST_F(MimeTest, ClientDestroyedInTheMiddleOfAFile) {
    Attach({WriteFile("big.bin", RandomBytes(1 << 20, 31))});
    FakeSmtpServer server;
    ConnectTo(server);
    server.Expect("DATA", "354 go").WaitForClose();
    size_t shown = 0;
    client->OnDisplay = [&](TObject*, const std::string&) { ++shown; };
    client->Data();
    ASSERT_TRUE(RunUntil([&] { return client->AttachFile.IsOpen() && shown > 100; }));
    EXPECT_EQ(OpenFilesUnder(dir_), 1u);
    client.reset();
    EXPECT_EQ(OpenFilesUnder(dir_), 0u);
    EXPECT_TRUE(server.WaitIdle()) << "the connection went with the client";
}

}  // namespace
}  // namespace smtptest
