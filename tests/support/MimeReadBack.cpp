// SPDX-License-Identifier: MIT
// Runs decode_mime.py on a stored message and parses its manifest.
#include "tests/support/MimeReadBack.h"

#include <cstdlib>

#include "tests/support/Maildir.h"

#ifndef OV_DECODE_MIME
#error "OV_DECODE_MIME, the path of decode_mime.py, comes from the build"
#endif

namespace testsupport {

namespace fs = std::filesystem;

const char* const kReadBackPolicies[2] = {"default", "compat32"};

namespace {

// Undoes the escapes of decode_mime.py: \\, \t, \r, \n.
std::string Unescaped(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept; the test also keeps the
        // ++i below within the field.
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        const char c = field[++i];
        // An escaped backslash takes the last branch and yields itself. Going left to right in one
        // pass matters: two backslashes and an n become a backslash and an n, not a line feed.
        text += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return text;
}

// Makes one shell word. Inside single quotes only the quote itself is special, so it closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const fs::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::optional<std::string> ReadBackMessage::Header(const std::string& name) const {
    for (const auto& [field, value] : headers)
        if (field == name) return value;
    return std::nullopt;
}

std::string ReadBackMessage::AllDefects() const {
    std::string all = defects;
    // Parts are numbered from 0 and those without defects are left out: with only the second part
    // faulty the text is "part 1: " and its defects, with no leading "; ".
    for (size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].defects.empty())
            all += (all.empty() ? "" : "; ") + ("part " + std::to_string(i) + ": ") + parts[i].defects;
    return all;
}

// policy goes into the command unquoted and into the directory name, so it must be a plain word
// such as those in kReadBackPolicies.
std::optional<ReadBackMessage> ReadBack(const fs::path& message, const char* policy, const fs::path& workDir,
                                        std::string& error) {
    const fs::path out = workDir / (std::string("read-back-") + policy);
    std::error_code ec;
    // Clears what an earlier read left, so that an old manifest or part file is not taken for this
    // run's. Each policy has its own directory, so two reads of one message can share workDir.
    fs::remove_all(out, ec);
    const std::string command = "/usr/bin/python3 " + Quoted(OV_DECODE_MIME) + " " + Quoted(message) + " " +
                                Quoted(out) + " " + policy;
    if (std::system(command.c_str()) != 0) {
        error = "failed: " + command;
        return std::nullopt;
    }
    ReadBackMessage read;
    for (const std::string& line : Split(ReadFile(out / "manifest.txt"), '\n')) {
        // The line end that closes the manifest gives Split() an empty last piece.
        if (line.empty()) continue;
        std::vector<std::string> f = Split(line, '\t');
        // Unescaped only after splitting: a tab inside a value is still written as an escape here
        // and cannot be taken for a separator.
        for (std::string& field : f) field = Unescaped(field);
        const std::string& kind = f[0];
        if (kind == "message" && f.size() == 4) {
            read.type = f[1];
            read.boundary = f[2];
            read.defects = f[3];
        } else if (kind == "header" && f.size() == 3) {
            read.headers.emplace_back(f[1], f[2]);
        } else if (kind == "to") {
            // Takes any number of values, none included.
            read.to.insert(read.to.end(), f.begin() + 1, f.end());
        } else if (kind == "toname") {
            read.toNames.insert(read.toNames.end(), f.begin() + 1, f.end());
        } else if (kind == "date" && f.size() == 2) {
            read.date = f[1];
        } else if (kind == "part" && f.size() == 8) {
            read.parts.push_back({f[2], f[3], f[4], f[5], ReadFile(out / ("part-" + f[1])), f[7], {}});
            // f[6] is the size in the manifest; comparing it with the part file shows a payload
            // that was not written or read whole.
            if (read.parts.back().bytes.size() != std::stoul(f[6])) {
                error = "part " + f[1] + " has not the size the reader gave";
                return std::nullopt;
            }
        } else if (kind == "partheader" && f.size() == 4 && !read.parts.empty()) {
            // Goes to the part added last, so a part's header lines must follow its own line; the
            // number in f[1] is not compared.
            read.parts.back().headers.emplace_back(f[2], f[3]);
        } else {
            // A known kind with the wrong number of fields ends here too, so a change of the
            // manifest format has to be made on both sides.
            error = "unknown manifest line: " + line;
            return std::nullopt;
        }
    }
    return read;
}

}  // namespace testsupport
