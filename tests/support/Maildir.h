// SPDX-License-Identifier: MIT
// Reading what a real SMTP server delivered into a Maildir: listing the
// message files of new/ and cur/, waiting (bounded, woken by inotify) for
// deliveries, and splitting a stored message into header fields and body
// (RFC 5322 section 2.2.3 unfolding).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct MailMessage {
    std::filesystem::path path;
    std::string text;    // the file as stored (Postfix stores LF line ends)
    std::string header;  // up to the blank line, without it
    std::string body;    // after the blank line

    // The first field of that name (case-insensitive), unfolded, without
    // the blank after the colon; nullopt when absent.
    std::optional<std::string> Header(std::string_view name) const;
    // Every field of that name, in order (Received, for one, repeats).
    std::vector<std::string> Headers(std::string_view name) const;
};

// Splits at the first empty line; LF and CRLF line ends both work.
MailMessage ParseMessage(std::string text);
MailMessage ReadMessage(const std::filesystem::path& file);

// The bytes of a file; throws std::runtime_error when it cannot be opened.
std::string ReadFile(const std::filesystem::path& file);
// The pieces of text between separators: n separators give n + 1 pieces.
std::vector<std::string> Split(const std::string& text, char separator);

class Maildir {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{20000};

    explicit Maildir(std::filesystem::path dir) : dir_(std::move(dir)) {}
    const std::filesystem::path& Dir() const { return dir_; }

    // Files in new/ and cur/, oldest delivery first.
    std::vector<std::filesystem::path> Messages() const;
    size_t Count() const { return Messages().size(); }

    // False when fewer than n messages exist once the limit has passed.
    bool WaitForCount(size_t n, std::chrono::milliseconds limit = kDefaultLimit) const;
    // The first message whose stored text contains needle (a unique subject,
    // say), waiting for it to arrive; nullopt after the limit.
    std::optional<MailMessage> WaitForMessage(std::string_view needle,
                                              std::chrono::milliseconds limit = kDefaultLimit) const;
    // Removes every delivered message, so that a test starts from none.
    void Clear() const;

private:
    template <class Done>
    bool WaitUntil(Done done, std::chrono::milliseconds limit) const;

    std::filesystem::path dir_;
};

}  // namespace testsupport
