// SPDX-License-Identifier: MIT
// TIniFile: the profile-file service behind the window's settings. Every
// read or write is one call that opens, uses and closes the file; section
// and key names match without regard to ASCII letter case; a write changes
// the line of its key (or adds one) and keeps every other byte of the file,
// and replaces the whole file atomically (temporary file in the same
// directory, then rename), so a crash never leaves half a settings file. A
// file that may not be written is left alone; one whose directory takes no
// new file is written in place. Values are bytes (the window stores UTF-8;
// a value that is not UTF-8 is 8-bit text, a character per byte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Object.h"

namespace platform {

// Raised when a write fails: "Unable to write to <file name as given>".
class EIniFileException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EIniFileException"; }
};

class TIniFile : public TObject {
public:
    // A value handed out by ReadString holds at most this many characters
    // (the profile service's 1024-byte buffer less its terminating zero):
    // UTF-8 characters, or bytes of a value that is not UTF-8.
    static constexpr size_t kMaxValueChars = 1023;

    // A name without a directory lives in DefaultDirectory(). Touches
    // nothing on disk.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }
    // Where the file is read and written.
    std::string Path() const;

    // The default for absent sections or keys; a key present with an empty
    // value reads as empty.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // "0x1F" (longer than two characters), "$1F", or decimal with leading
    // blanks and a sign; anything else, or out of 32-bit range, gives def.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    // Read as an integer: 0 is false, any other number true.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static std::string DefaultDirectory();
    // The integer reading rule on its own; nothing when the text is invalid.
    static std::optional<int32_t> ParseInteger(const std::string& text);

    // How a value is stored on its line and read back from it. Values that
    // a plain line would not give back unchanged (line breaks, blanks at
    // either end, surrounding quotes, backslashes inside such a value) are
    // written between double quotes with \\, \", \r, \n escapes, so a line
    // break can never start a new key or section.
    static std::string EncodeValue(const std::string& value);
    static std::string DecodeValue(const std::string& stored);

private:
    std::string fileName_;
};

}  // namespace platform
