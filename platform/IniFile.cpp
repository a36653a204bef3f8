// SPDX-License-Identifier: MIT
// TIniFile: reading and atomic rewriting of one INI text file, one call per
// value, with the profile service's rules for names, integers, Booleans and
// the 1023-character read limit.
#include "platform/IniFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The file as lines, each with the line end it had, and whatever byte-order
// marks stood before the first line. Writing it back gives the same bytes, so
// a write changes the one line of its key and nothing else of a file that
// was written by hand.
struct Lines {
    std::string marks;
    std::vector<std::string> text;  // without the line end
    std::vector<std::string> end;   // "\r\n", "\n", or "" for a last line without one

    // The line end for new lines: the one the file uses.
    std::string NewEnd() const { return !end.empty() && end.front() == "\r\n" ? "\r\n" : "\n"; }
    void Insert(size_t at, std::string line) {
        // A last line without a line end gets one before a line follows it;
        // after a CR of its text, a CR LF, so that the CR stays text.
        if (at > 0 && at == text.size() && end.back().empty())
            end.back() = !text.back().empty() && text.back().back() == '\r' ? "\r\n" : NewEnd();
        end.insert(end.begin() + static_cast<std::ptrdiff_t>(at), NewEnd());
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    }
    std::string Bytes() const {
        std::string out = marks;
        for (size_t i = 0; i < text.size(); ++i) out += text[i] + end[i];
        return out;
    }
};

// An unreadable or missing file has no lines.
Lines ReadLines(const std::string& path) {
    Lines lines;
    std::string data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lines;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // a directory, for one: nothing to read
        data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t at = 0;
    while (data.compare(at, 3, kByteOrderMark) == 0) at += 3;  // however many an editor put there
    lines.marks = data.substr(0, at);
    while (at < data.size()) {
        size_t lf = data.find('\n', at);
        std::string line = data.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        std::string end = lf == std::string::npos ? "" : "\n";
        // One CR before the LF belongs to the line end; any other is text.
        if (!end.empty() && !line.empty() && line.back() == '\r') {
            line.pop_back();
            end = "\r\n";
        }
        lines.text.push_back(std::move(line));
        lines.end.push_back(std::move(end));
        at = lf == std::string::npos ? data.size() : lf + 1;
    }
    return lines;
}

// "[name]" gives name; other lines give nothing.
std::optional<std::string> SectionOf(const std::string& line) {
    std::string t = TrimBlanks(line);
    if (t.empty() || t[0] != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return TrimBlanks(t.substr(1, close - 1));
}

// "key=value" gives key; lines without "=" give nothing.
std::optional<std::string> KeyOf(const std::string& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return TrimBlanks(line.substr(0, eq));
}

struct Found {
    bool section = false;
    size_t sectionLine = 0;
    size_t lastSectionLine = 0;  // last non-blank line that belongs to it
    std::optional<size_t> keyLine;
};

// The first section of that name wins, and within it the first key of that
// name, as with the profile service.
Found Locate(const Lines& file, const std::string& section, const std::string& key) {
    const std::vector<std::string>& lines = file.text;
    Found f;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionOf(lines[i])) {
            if (inside) break;
            if (SameName(*name, section)) {
                inside = true;
                f.section = true;
                f.sectionLine = f.lastSectionLine = i;
            }
            continue;
        }
        if (!inside) continue;
        if (!TrimBlanks(lines[i]).empty()) f.lastSectionLine = i;
        if (!f.keyLine) {
            auto k = KeyOf(lines[i]);
            if (k && SameName(*k, key)) f.keyLine = i;
        }
    }
    return f;
}

// Every byte above 0x7F is part of a well-formed UTF-8 sequence.
bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        const size_t follow = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (follow == 0 || c == 0xC0 || c == 0xC1 || s.size() - i - 1 < follow) return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += follow;
    }
    return true;
}

// At most max characters, never cutting one: UTF-8 characters in UTF-8
// text, bytes in any other (older 8-bit text has a character per byte).
std::string CutToChars(const std::string& s, size_t max) {
    if (!IsUtf8(s)) return s.substr(0, max);
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        bool starts = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        if (starts && ++chars > max) return s.substr(0, i);
    }
    return s;
}

std::optional<uint32_t> ParseHex(const std::string& digits) {
    if (digits.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool MakeDirectories(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = ParentOf(dir);
    if (parent != dir && !MakeDirectories(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes data over the file where it is, for a directory that takes no new
// file: longer data first, then the file cut to its length, so that it is
// never empty on the way.
bool OverwriteFile(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data) && ftruncate(fd, static_cast<off_t>(data.size())) == 0 && fsync(fd) == 0;
    return (close(fd) == 0) && ok;
}

// Replaces path with data in one step: readers see the old file or the new
// one, never a mixture or a truncated file. The file's own permissions hold:
// a file that may not be written is not replaced either.
bool ReplaceFile(const std::string& path, const std::string& data) {
    std::string target = path;
    if (char* real = realpath(path.c_str(), nullptr)) {  // keep a symbolic link, write where it points
        target = real;
        std::free(real);
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    std::string dir = ParentOf(target);
    if (!MakeDirectories(dir)) return false;
    std::string base = target.substr(target.rfind('/') + 1);
    std::string tmp = dir + "/." + base + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        const bool dirRefuses = errno == EACCES || errno == EPERM;
        return exists && S_ISREG(st.st_mode) && dirRefuses && OverwriteFile(target, data);
    }
    mode_t mode = exists ? (st.st_mode & 07777) : 0600;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(tmp.c_str(), target.c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::DefaultDirectory() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    return HomeDirectory() + "/.config";
}

std::string TIniFile::Path() const {
    if (fileName_.find('/') != std::string::npos) return fileName_;
    return DefaultDirectory() + "/" + fileName_;
}

std::string TIniFile::EncodeValue(const std::string& value) {
    bool quote = !value.empty() &&
                 (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '"' || value.front() == '\'' ||
                  value.find_first_of("\r\n") != std::string::npos);
    if (!quote) return value;
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::string TIniFile::DecodeValue(const std::string& stored) {
    std::string t = TrimBlanks(stored);
    if (t.size() < 2 || t.front() != t.back()) return t;
    if (t.front() == '\'') return t.substr(1, t.size() - 2);
    if (t.front() != '"') return t;
    std::string out;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        char c = t[i];
        if (c == '\\' && i + 2 < t.size()) {
            char n = t[i + 1];
            if (n == '\\' || n == '"') { out += n; ++i; continue; }
            if (n == 'n') { out += '\n'; ++i; continue; }
            if (n == 'r') { out += '\r'; ++i; continue; }
        }
        out += c;
    }
    return out;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    Lines lines = ReadLines(Path());
    Found f = Locate(lines, section, key);
    if (!f.keyLine) return def;
    const std::string& line = lines.text[*f.keyLine];
    return CutToChars(DecodeValue(line.substr(line.find('=') + 1)), kMaxValueChars);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::string path = Path();
    Lines lines = ReadLines(path);
    Found f = Locate(lines, section, key);
    std::string encoded = EncodeValue(value);
    if (f.keyLine) {
        std::string& line = lines.text[*f.keyLine];
        // A line that already holds the value stays as it was written.
        if (DecodeValue(line.substr(line.find('=') + 1)) != value)
            line = TrimBlanks(line.substr(0, line.find('='))) + "=" + encoded;
    } else if (f.section) {
        lines.Insert(f.lastSectionLine + 1, key + "=" + encoded);
    } else {
        if (!lines.text.empty() && !TrimBlanks(lines.text.back()).empty()) lines.Insert(lines.text.size(), "");
        lines.Insert(lines.text.size(), "[" + section + "]");
        lines.Insert(lines.text.size(), key + "=" + encoded);
    }
    if (!ReplaceFile(path, lines.Bytes())) throw EIniFileException("Unable to write to " + fileName_);
}

std::optional<int32_t> TIniFile::ParseInteger(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        auto v = ParseHex(text.substr(2));
        if (!v) return std::nullopt;
        return static_cast<int32_t>(*v);
    }
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i < text.size() && text[i] == '$') {
        auto v = ParseHex(text.substr(i + 1));
        if (!v) return std::nullopt;
        uint32_t bits = negative ? 0u - *v : *v;
        return static_cast<int32_t>(bits);
    }
    if (i == text.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(v);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
    return ParseInteger(ReadString(section, key, "")).value_or(def);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

}  // namespace platform
