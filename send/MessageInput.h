// SPDX-License-Identifier: MIT
// The message on standard input: its header read whole (it decides the
// envelope), its body read one line at a time into the spool, so that a
// message of any size is read in the same small memory. Lines end in LF or
// CR LF; either end is taken off, and the message goes out with CR LF.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mailsend {

// The message cannot be sent as it stands.
class TMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard input could not be read.
class TInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct THeaderField {
    std::string Name;  // as written, without the blanks before its colon
    std::string Text;  // the whole field, its folded lines joined by LF
    // The value after the colon, unfolded.
    std::string Value() const;
};

// Lines of a descriptor through a 64 KiB buffer, each without its LF and
// one CR before it; a line past kMaxLineBytes raises TMessageError.
class TLineReader {
public:
    static constexpr size_t kMaxLineBytes = 1 << 20;

    explicit TLineReader(int fd);
    ~TLineReader();
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    // False at the end of input.
    bool ReadLine(std::string& line);

private:
    int fd_;
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

class TMessageInput {
public:
    // A header past this size is refused, and so is a line of the body
    // past this length: RFC 5321 allows 998 octets, and nothing longer is
    // held in memory.
    static constexpr size_t kMaxHeaderBytes = 1 << 20;
    static constexpr size_t kMaxLineBytes = TLineReader::kMaxLineBytes;

    // When dotEndsInput, a line holding only "." ends the message, as
    // sendmail reads its input without -i.
    TMessageInput(int fd, bool dotEndsInput);
    ~TMessageInput();
    TMessageInput(const TMessageInput&) = delete;
    TMessageInput& operator=(const TMessageInput&) = delete;

    // Reads up to the empty line that ends the header, or up to the first
    // line that cannot belong to one, which then begins the body. A first
    // line "From ..." of an mbox file is dropped; a CR inside a header line
    // becomes a blank.
    void ReadHeader();
    std::vector<THeaderField>& Fields() { return fields_; }
    // The first field of that name, any letter case; null when none.
    const THeaderField* Find(const std::string& name) const;
    void RemoveAll(const std::string& name);
    void Add(const std::string& name, const std::string& value);

    // The lines that go out, one per call: the header fields, the empty
    // line, then the body. False once the message has ended.
    bool NextLine(std::string& line);

    // Reads what is left of the input and drops it, so that the program
    // writing into it is never cut off by a message that is refused.
    void Drain() noexcept;

private:
    bool ReadBodyLine(std::string& line);

    int fd_;
    TLineReader reader_;
    bool dotEndsInput_;
    bool ended_ = false;  // the "." line or the end of input has been read
    std::vector<THeaderField> fields_;
    // The line that ended the header by not being part of one.
    std::string firstBodyLine_;
    bool hasFirstBodyLine_ = false;
    size_t nextField_ = 0;
    bool emptyLineSent_ = false;
};

}  // namespace mailsend
