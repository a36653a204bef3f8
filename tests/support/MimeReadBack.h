// SPDX-License-Identifier: MIT
// A delivered message as Python's email package reads it (decode_mime.py):
// its defects, header fields, To addresses, Date and leaf parts with their
// decoded bytes, under either of the package's two policies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ReadBackPart {
    std::string type;
    std::string encoding;  // the Content-Transfer-Encoding field as written
    std::string filename;  // what the reader takes as the file's name
    std::string name;      // the Content-Type name parameter
    std::string bytes;     // the decoded payload
    std::string defects;
    std::vector<std::pair<std::string, std::string>> headers;  // encoded words decoded; none for the message itself
};

struct ReadBackMessage {
    std::string type;
    std::string boundary;
    // Of the message and of its header fields; empty when it has none.
    std::string defects;
    std::vector<std::pair<std::string, std::string>> headers;  // encoded words decoded
    std::vector<std::string> to;  // the addresses of the To fields
    std::vector<std::string> toNames;  // their display names, decoded
    std::string date;             // ISO 8601, or "unreadable"
    std::vector<ReadBackPart> parts;  // leaf parts; a plain message is its own

    // The value of the first field of that name (exact case), if any.
    std::optional<std::string> Header(const std::string& name) const;
    // Every defect of the message and its parts; empty when there is none.
    std::string AllDefects() const;
};

// The policies the tests read with: "default" and "compat32".
extern const char* const kReadBackPolicies[2];

// Reads the stored message with Debian's /usr/bin/python3; scratch files go
// under workDir. nullopt, with the reason in error, when the reader fails.
std::optional<ReadBackMessage> ReadBack(const std::filesystem::path& message, const char* policy,
                                        const std::filesystem::path& workDir, std::string& error);

}  // namespace testsupport
