// SPDX-License-Identifier: MIT
// Cutting reply lines without a socket: one table of inputs, each fed whole
// and then in every chunk size from one byte up, taken in the way the
// client takes them (what fits, then every whole line, and a full buffer
// without a line is the end).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "smtp/ReplyReader.h"

namespace smtptest {
namespace {

using smtp::ReplyReader;
using namespace std::string_literals;

struct Outcome {
    std::vector<std::string> lines;
    std::string held;   // bytes still waiting for their CR LF
    bool full = false;  // the buffer filled up without a line: nothing more was taken
    bool zeroAfterHeld = true;  // after every step, the byte after the held ones was 0
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "{lines:";
    for (const auto& l : o.lines) os << " [" << l.size() << "]\"" << l.substr(0, 40) << "\"";
    return os << "; held [" << o.held.size() << "]; full " << o.full << "; zero after held " << o.zeroAfterHeld
              << "}";
}

Outcome Cut(const std::string& bytes, size_t chunk) {
    char buffer[ReplyReader::kBufferSize];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    int32_t length = 0;
    ReplyReader reader(buffer, length);
    reader.Clear();
    Outcome out;
    std::string line;
    for (size_t at = 0; at < bytes.size() && !out.full;) {
        // The transport reports a piece until it has all been taken.
        const size_t piece = std::min(chunk, bytes.size() - at);
        for (size_t taken = 0; taken < piece;) {
            taken += reader.Feed(bytes.data() + at + taken, piece - taken);
            while (reader.NextLine(line)) out.lines.push_back(line);
            out.zeroAfterHeld = out.zeroAfterHeld && buffer[length] == 0;
            if (reader.Full()) {
                out.full = true;
                break;
            }
        }
        at += piece;
    }
    out.held.assign(buffer, static_cast<size_t>(length));
    return out;
}

struct CutCase {
    const char* name;
    std::string bytes;
    Outcome expected;
};

const std::string kLongest(4093, 'x');  // with CR LF, the 4095 bytes the buffer holds

TEST(ReplyReader, EveryChunkingGivesTheSameLines) {
    const std::vector<CutCase> cases = {
        {"one line", "250 ok\r\n", {{"250 ok"}, "", false}},
        {"several lines", "250-a\r\n250-b\r\n250 c\r\n", {{"250-a", "250-b", "250 c"}, "", false}},
        {"empty line", "\r\n250 x\r\n", {{"", "250 x"}, "", false}},
        {"lone CR and LF inside a line", "250 a\rb\nc\r\n", {{"250 a\rb\nc"}, "", false}},
        {"CR before CR LF", "250 x\r\r\n", {{"250 x\r"}, "", false}},
        {"LF before CR", "250 x\n\r\n", {{"250 x\n"}, "", false}},
        {"partial line waits", "250 a\r\n25", {{"250 a"}, "25", false}},
        {"CR at the end waits for its LF", "250 a\r", {{}, "250 a\r", false}},
        {"zero byte inside a line", "250 a\0b\r\n251 c\r\n"s, {{"250 a\0b"s, "251 c"}, "", false}},
        {"longest line", kLongest + "\r\n", {{kLongest}, "", false}},
        {"longest line, then more", kLongest + "\r\n250 b\r\n", {{kLongest, "250 b"}, "", false}},
        {"longest line after a short one", "250 a\r\n" + kLongest + "\r\n", {{"250 a", kLongest}, "", false}},
        {"one byte too long", kLongest + "x\r\n", {{}, kLongest + "x\r", true}},
        {"no line end at all", std::string(5000, 'y'), {{}, std::string(4095, 'y'), true}},
        {"too long after a line", "250 a\r\n" + std::string(5000, 'y') + "\r\n",
         {{"250 a"}, std::string(4095, 'y'), true}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> chunks{c.bytes.size()};
        for (size_t chunk = 1; chunk < c.bytes.size(); ++chunk) chunks.push_back(chunk);
        for (size_t chunk : chunks) {
            const Outcome got = Cut(c.bytes, chunk);
            EXPECT_EQ(got, c.expected) << c.name << ", chunk " << chunk;
            if (got != c.expected) break;  // one failing chunk size says enough
        }
    }
}

// The client empties the buffer for a new connection; nothing of the old
// one may come out as a line afterwards.
TEST(ReplyReader, ClearForgetsHeldBytes) {
    char buffer[ReplyReader::kBufferSize] = {};
    int32_t length = 0;
    ReplyReader reader(buffer, length);
    const std::string old = "250 old";
    reader.Feed(old.data(), old.size());
    reader.Clear();
    EXPECT_EQ(length, 0);
    const std::string fresh = "\r\n220 new\r\n";
    reader.Feed(fresh.data(), fresh.size());
    std::string line;
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "220 new");
    EXPECT_FALSE(reader.NextLine(line));
}

}  // namespace
}  // namespace smtptest
