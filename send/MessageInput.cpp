// SPDX-License-Identifier: MIT
// Reading the message: a 64 KiB buffer over the descriptor, lines cut with
// memchr, header fields as RFC 5322 section 2.2 describes them (a name of
// printable characters and a colon, blanks before it allowed as section 4.5
// has it, folded lines beginning with a blank), and an mbox "From " line
// before them dropped.
#include "send/MessageInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

namespace mailsend {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// The length of the field name the line begins with, or 0. Blanks may
// stand between the name and its colon (RFC 5322 section 4.5 asks readers
// to take "Bcc : x@example.org" as a field).
size_t FieldNameLength(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && line[i] > 32 && line[i] < 127 && line[i] != ':') ++i;
    size_t colon = i;
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
    return i > 0 && colon < line.size() && line[colon] == ':' ? i : 0;
}

// A leading "From " line of an mbox file, as git format-patch --stdout
// writes before each message: no part of the message.
bool IsMboxFromLine(const std::string& line) { return line.starts_with("From ") && FieldNameLength(line) == 0; }

bool IsDotLine(const std::string& line) { return line.size() == 1 && line[0] == '.'; }

}  // namespace

std::string THeaderField::Value() const {
    std::string value;
    const size_t colon = Text.find(':');
    for (size_t i = colon + 1; i < Text.size(); ++i)
        if (Text[i] != '\n') value += Text[i];
    return value;
}

TLineReader::TLineReader(int fd) : fd_(fd), buffer_(std::make_unique<char[]>(kBufferSize)) {}

TLineReader::~TLineReader() = default;

bool TLineReader::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (begin_ < end_) {
            any = true;
            const char* start = buffer_.get() + begin_;
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
            const size_t taken = lf ? static_cast<size_t>(lf - start) : end_ - begin_;
            if (line.size() + taken > kMaxLineBytes)
                throw TMessageError("a line of the message is longer than " + std::to_string(kMaxLineBytes) +
                                    " bytes");
            line.append(start, taken);
            begin_ += taken;
            if (lf) {
                ++begin_;
                break;
            }
        }
        if (eof_) break;
        const ssize_t got = ::read(fd_, buffer_.get(), kBufferSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw TInputError(std::string("standard input cannot be read: ") + std::strerror(errno));
        }
        begin_ = 0;
        end_ = static_cast<size_t>(got);
        if (got == 0) eof_ = true;
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

TMessageInput::TMessageInput(int fd, bool dotEndsInput) : fd_(fd), reader_(fd), dotEndsInput_(dotEndsInput) {}

TMessageInput::~TMessageInput() = default;

void TMessageInput::Drain() noexcept {
    // A terminal ends its input when the user says so, not here.
    if (ended_ || ::isatty(fd_)) return;
    char buffer[kBufferSize / 4];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        return;
    }
}

void TMessageInput::ReadHeader() {
    std::string line;
    size_t size = 0;
    for (bool first = true; reader_.ReadLine(line); first = false) {
        if (first && IsMboxFromLine(line)) continue;
        if (dotEndsInput_ && IsDotLine(line)) {
            ended_ = true;
            return;
        }
        if (line.empty()) return;
        size += line.size() + 2;
        if (size > kMaxHeaderBytes)
            throw TMessageError("the header of the message is longer than " + std::to_string(kMaxHeaderBytes) +
                                " bytes");
        const size_t nameLength = FieldNameLength(line);
        if (((line[0] == ' ' || line[0] == '\t') && !fields_.empty()) || nameLength > 0) {
            // A CR inside a header line would end it on the wire and start
            // a line of its own: it is a blank, as Postfix makes it.
            std::replace(line.begin(), line.end(), '\r', ' ');
        }
        if ((line[0] == ' ' || line[0] == '\t') && !fields_.empty()) {
            fields_.back().Text += '\n';
            fields_.back().Text += line;
        } else if (nameLength > 0) {
            fields_.push_back({line.substr(0, nameLength), line});
        } else {
            firstBodyLine_ = std::move(line);
            hasFirstBodyLine_ = true;
            return;
        }
    }
    ended_ = true;
}

const THeaderField* TMessageInput::Find(const std::string& name) const {
    for (const THeaderField& field : fields_)
        if (strcasecmp(field.Name.c_str(), name.c_str()) == 0) return &field;
    return nullptr;
}

void TMessageInput::RemoveAll(const std::string& name) {
    std::erase_if(fields_, [&name](const THeaderField& f) { return strcasecmp(f.Name.c_str(), name.c_str()) == 0; });
}

void TMessageInput::Add(const std::string& name, const std::string& value) {
    fields_.push_back({name, name + ": " + value});
}

bool TMessageInput::ReadBodyLine(std::string& line) {
    if (hasFirstBodyLine_) {
        hasFirstBodyLine_ = false;
        line = std::move(firstBodyLine_);
    } else if (ended_ || !reader_.ReadLine(line)) {
        ended_ = true;
        return false;
    }
    if (dotEndsInput_ && IsDotLine(line)) {
        ended_ = true;
        return false;
    }
    return true;
}

bool TMessageInput::NextLine(std::string& line) {
    if (nextField_ < fields_.size()) {
        line = fields_[nextField_++].Text;
        return true;
    }
    if (!emptyLineSent_) {
        emptyLineSent_ = true;
        line.clear();
        return true;
    }
    return ReadBodyLine(line);
}

}  // namespace mailsend
