// SPDX-License-Identifier: MIT
// Maildir reading for the integration tests. Waiting uses inotify on new/
// and cur/ with a bounded poll, so a test wakes as soon as a delivery is
// renamed into place and never sleeps.
#include "tests/support/Maildir.h"
#include "tests/support/DirectoryWait.h"

#include <algorithm>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Folds only ASCII letters, so the result does not depend on the locale. The four-iterator
// std::equal compares lengths too: "To" matches "TO" but not "Topic".
bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// One pass over the header lines. inField remembers whether the last field line had the wanted
// name, and so decides whether the folded lines after it are appended to the last value or
// dropped.
std::vector<std::string> HeaderValues(const std::string& header, std::string_view name, bool firstOnly) {
    std::vector<std::string> values;
    std::istringstream in(header);
    std::string line;
    bool inField = false;
    while (std::getline(in, line)) {
        // getline removes only the LF, so a header with CRLF line ends would otherwise leave a CR
        // inside or at the end of each value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (continuation) {
            // Unfolding drops the line break and keeps the leading blank: "Subject: a" followed by
            // " b" gives "a b". inField is true only after a push_back, so back() has an element.
            if (inField) values.back() += line;
            continue;
        }
        // Stops at the next field line, not right after the push_back, because the first value may
        // still have folded lines to collect.
        if (inField && firstOnly) break;
        size_t colon = line.find(':');
        // A line without a colon is no field. Without the npos test, substr(0, npos) would take
        // the whole line as the name, and a bare "Subject" would match.
        inField = colon != std::string::npos && SameName(std::string_view(line).substr(0, colon), name);
        if (inField) {
            // A field with nothing but blanks after the colon still adds an empty value, so
            // Header() can tell an empty field from an absent one.
            size_t start = line.find_first_not_of(" \t", colon + 1);
            values.push_back(start == std::string::npos ? std::string() : line.substr(start));
        }
    }
    return values;
}

}  // namespace

std::optional<std::string> MailMessage::Header(std::string_view name) const {
    auto values = HeaderValues(header, name, true);
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::vector<std::string> MailMessage::Headers(std::string_view name) const {
    return HeaderValues(header, name, false);
}

MailMessage ParseMessage(std::string text) {
    MailMessage message;
    size_t lf = text.find("\n\n");
    size_t crlf = text.find("\r\n\r\n");
    // The earlier of the two separators wins, since the body may hold the other kind. In "A:
    // 1\r\n\r\nx\n\ny" crlf is 4 and lf is 9, so the header is "A: 1" and the body "x\n\ny".
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
        message.header = text.substr(0, crlf);
        message.body = text.substr(crlf + 4);
    } else if (lf != std::string::npos) {
        message.header = text.substr(0, lf);
        message.body = text.substr(lf + 2);
    } else {
        // With no empty line the whole text counts as header and the body stays empty.
        message.header = text;
    }
    // Moved last: the header and body above are copied out of text, which must still be whole
    // until then.
    message.text = std::move(text);
    return message;
}

// The exception of ReadFile() passes through; WaitForMessage() relies on it to notice a file that
// has gone.
MailMessage ReadMessage(const fs::path& file) {
    MailMessage message = ParseMessage(ReadFile(file));
    message.path = file;
    return message;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::ostringstream content;
    // For an empty file this sets failbit on content, which nothing checks, so the result is an
    // empty string.
    content << in.rdbuf();
    return std::move(content).str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    // The rest after the last separator, even when empty: "a,,b" gives "a", "", "b", and "a,"
    // gives "a", "". Text without a separator, empty text included, comes back as one piece, so
    // callers may use the first element unchecked.
    pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<fs::path> Maildir::Messages() const {
    struct Entry {
        fs::file_time_type time;
        fs::path path;
    };
    // Each time stamp is read once, before sorting, so the comparisons work on fixed values even
    // if files are moved or removed meanwhile.
    std::vector<Entry> entries;
    for (const char* sub : {"new", "cur"}) {
        std::error_code ec;
        // The error_code overloads keep a missing or unreadable directory from throwing: its loop
        // ends and the other directory is still listed.
        for (fs::directory_iterator it(dir_ / sub, ec), end; !ec && it != end; it.increment(ec)) {
            // Kept apart from ec, which ends the loop: a file that vanishes between listing and
            // stat is skipped alone, and the rest of the directory is still read.
            std::error_code statError;
            if (!it->is_regular_file(statError)) continue;
            auto time = fs::last_write_time(it->path(), statError);
            if (!statError) entries.push_back({time, it->path()});
        }
    }
    // Files with equal time stamps are ordered by path, so the order is the same on every call.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    std::vector<fs::path> paths;
    for (auto& entry : entries) paths.push_back(std::move(entry.path));
    return paths;
}

template <class Done>
bool Maildir::WaitUntil(Done done, std::chrono::milliseconds limit) const {
    // Both directories are watched because a message may be moved from new/ to cur/ during the
    // wait.
    return WaitForFilesIn({dir_ / "new", dir_ / "cur"}, done, limit);
}

bool Maildir::WaitForCount(size_t n, std::chrono::milliseconds limit) const {
    // Lists the directories afresh at each check; more than n messages also satisfy it.
    return WaitUntil([&] { return Count() >= n; }, limit);
}

// The search runs over the raw stored text, so a needle that is folded across lines or encoded
// there is not found.
std::optional<MailMessage> Maildir::WaitForMessage(std::string_view needle, std::chrono::milliseconds limit) const {
    std::optional<MailMessage> found;
    // Delivered files never change, so each is read once however long the wait.
    std::set<fs::path> checked;
    WaitUntil(
        [&] {
            for (const auto& path : Messages()) {
                // insert() reports false for a path seen on an earlier pass. A file moved to cur/
                // has a new path and is read once more.
                if (!checked.insert(path).second) continue;
                try {
                    MailMessage message = ReadMessage(path);
                    if (message.text.find(needle) != std::string::npos) {
                        found = std::move(message);
                        return true;
                    }
                } catch (const std::runtime_error&) {
                    // Moved from new/ to cur/ between listing and reading; the next pass finds it.
                    checked.erase(path);
                }
            }
            return false;
        },
        limit);
    // The result of WaitUntil() is not needed: found is set exactly when the predicate returns
    // true.
    return found;
}

void Maildir::Clear() const {
    // Messages() returns a finished list, so removing files does not disturb a directory
    // iteration. A file already gone is ignored through ec.
    for (const auto& path : Messages()) {
        std::error_code ec;
        fs::remove(path, ec);
    }
}

}  // namespace testsupport
