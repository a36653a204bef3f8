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
#include <fstream>
#include <limits>
#include <sstream>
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

// The file as lines without their line ends; an unreadable or missing file
// has none.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in) return lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);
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
Found Locate(const std::vector<std::string>& lines, const std::string& section, const std::string& key) {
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

// At most max characters of UTF-8 text, never cutting a character.
std::string CutToChars(const std::string& s, size_t max) {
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

// Replaces path with data in one step: readers see the old file or the new
// one, never a mixture or a truncated file.
bool ReplaceFile(const std::string& path, const std::string& data) {
    std::string target = path;
    if (char* real = realpath(path.c_str(), nullptr)) {  // keep a symbolic link, write where it points
        target = real;
        std::free(real);
    }
    std::string dir = ParentOf(target);
    if (!MakeDirectories(dir)) return false;
    std::string base = target.substr(target.rfind('/') + 1);
    std::string tmp = dir + "/." + base + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    struct stat st;
    mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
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
    std::vector<std::string> lines = ReadLines(Path());
    Found f = Locate(lines, section, key);
    if (!f.keyLine) return def;
    const std::string& line = lines[*f.keyLine];
    return CutToChars(DecodeValue(line.substr(line.find('=') + 1)), kMaxValueChars);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::string path = Path();
    std::vector<std::string> lines = ReadLines(path);
    Found f = Locate(lines, section, key);
    std::string encoded = EncodeValue(value);
    if (f.keyLine) {
        std::string& line = lines[*f.keyLine];
        line = TrimBlanks(line.substr(0, line.find('='))) + "=" + encoded;
    } else if (f.section) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(f.lastSectionLine + 1), key + "=" + encoded);
    } else {
        if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + encoded);
    }
    std::string data;
    for (const std::string& line : lines) data += line + "\n";
    if (!ReplaceFile(path, data)) throw EIniFileException("Unable to write to " + fileName_);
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
