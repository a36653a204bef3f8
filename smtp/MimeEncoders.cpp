// SPDX-License-Identifier: MIT
// The MIME encoders: quoted-printable text (RFC 2045 section 6.7) for a line
// that would pass the 998 octets of RFC 5321 section 4.5.3.1.6, the choice
// of a text's transfer encoding, file names as quoted or RFC 2231
// parameters (sections 3, 4 and 7), and the attachment files read through a
// buffered stream and encoded in base64 (RFC 2045 section 6.8), one
// 60-character line or a batch of them at a time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "smtp/Base64.h"
#include "smtp/HeaderText.h"
#include "smtp/MimeEncoders.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

using namespace mime;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Four batches of file bytes per read, and the byte that says whether more follow.
constexpr size_t kReadBuffer = 4 * kLinesPerBatch * kBytesPerLine + 1;
constexpr size_t kMaxTextLine = 998;        // octets, without CR LF
constexpr size_t kMaxEncodedLine = 76;      // quoted-printable, soft break included
constexpr size_t kMaxParameterLine = 78;    // a part header line of RFC 2231 sections

// Runs take(start, length) on each line of the text as it goes on the wire,
// where a CR LF, CR or LF inside it ends a line.
template <class Take>
void ForEachWireLine(const char* text, size_t length, Take take) {
    const char* p = text;
    const char* end = text + length;
    for (const char* q = p; q < end; ++q) {
        if (*q != '\r' && *q != '\n') continue;
        take(p, static_cast<size_t>(q - p));
        if (*q == '\r' && q + 1 < end && q[1] == '\n') ++q;
        p = q + 1;
    }
    take(p, static_cast<size_t>(end - p));
}

// The characters of a name: UTF-8 characters when the whole name is UTF-8,
// else single bytes, which are then taken as ISO 8859-1.
std::vector<std::string> NameCharacters(const std::string& name, bool& utf8) {
    std::vector<std::string> characters;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    utf8 = true;
    for (size_t i = 0; i < name.size();) {
        const size_t n = headertext::Utf8Length(bytes + i, name.size() - i);
        if (n == 0) {
            utf8 = false;
            break;
        }
        characters.emplace_back(name, i, n);
        i += n;
    }
    if (!utf8) {
        characters.clear();
        for (char c : name) characters.emplace_back(1, c);
    }
    return characters;
}

// Printable ASCII without a quote: such a name goes in a quoted parameter
// as it is. (Readers cut a name at a quote, escaped or not.)
bool IsPlainName(const std::string& name) {
    for (unsigned char c : name)
        if (c < 32 || c > 126 || c == '"') return false;
    return true;
}

// The name for readers that know no RFC 2231: each character beyond
// printable ASCII, a quote and a backslash become "_".
std::string AsciiFallback(const std::string& name) {
    bool utf8 = false;
    std::string fallback;
    for (const std::string& character : NameCharacters(name, utf8)) {
        const unsigned char c = static_cast<unsigned char>(character[0]);
        fallback += character.size() == 1 && c >= 32 && c <= 126 && c != '"' && c != '\\' ? character[0] : '_';
    }
    return fallback;
}

// An RFC 2231 parameter (sections 4 and 7): the character set, then the
// name's bytes with every byte that is no attribute-char as %XX. A value
// too long for one line goes in numbered sections (section 3), each on a
// line of its own and none cutting a character in two.
void AddExtendedParameter(const std::string& attribute, const std::string& value, TStringList& lines) {
    bool utf8 = false;
    const std::vector<std::string> characters = NameCharacters(value, utf8);
    const std::string charset = utf8 ? "utf-8''" : "iso-8859-1''";
    std::vector<std::string> pieces;
    size_t total = charset.size();
    for (const std::string& character : characters) {
        std::string piece;
        for (unsigned char c : character) {
            if (c > 32 && c < 127 && !std::strchr("*'%()<>@,;:\\\"/[]?=", c)) {
                piece += static_cast<char>(c);
            } else {
                piece += '%';
                piece += kHexDigits[c >> 4];
                piece += kHexDigits[c & 0x0F];
            }
        }
        total += piece.size();
        pieces.push_back(std::move(piece));
    }
    if (1 + attribute.size() + 2 + total <= kMaxParameterLine) {
        std::string line = "\t" + attribute + "*=" + charset;
        for (const std::string& piece : pieces) line += piece;
        lines.Add(line);
        return;
    }
    std::vector<std::string> sections{charset};
    for (const std::string& piece : pieces) {
        const std::string number = std::to_string(sections.size() - 1);
        // Tab, name, "*", number, "*=", value and the ";" that follows.
        const size_t used = 1 + attribute.size() + 1 + number.size() + 2 + sections.back().size() + 1;
        const bool empty = sections.size() == 1 ? sections.back() == charset : sections.back().empty();
        if (!empty && used + piece.size() > kMaxParameterLine) sections.emplace_back();
        sections.back() += piece;
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        const char* more = i + 1 < sections.size() ? ";" : "";
        lines.Add("\t" + attribute + "*" + std::to_string(i) + "*=" + sections[i] + more);
    }
}

// The file's name and the system's reason: what the owner needs to mend it.
[[noreturn]] void ThrowFileError(const char* what, const std::string& name, int error) {
    throw platform::EInOutError(std::string("Cannot ") + what + " file '" + name + "': " + std::strerror(error));
}

}  // namespace

namespace mime {

TTextEncoding EncodingOf(const TStrings& lines) {
    TTextEncoding encoding = TTextEncoding::SevenBit;
    for (const std::string& entry : lines) {
        ForEachWireLine(entry.data(), entry.size(), [&](const char* p, size_t n) {
            if (n > kMaxTextLine || std::memchr(p, 0, n)) encoding = TTextEncoding::QuotedPrintable;
            if (encoding == TTextEncoding::SevenBit && platform::HasEightBit({p, n}))
                encoding = TTextEncoding::EightBit;
        });
        if (encoding == TTextEncoding::QuotedPrintable) break;
    }
    return encoding;
}

const char* EncodingName(TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::EightBit: return "8bit";
    case TTextEncoding::QuotedPrintable: return "quoted-printable";
    case TTextEncoding::SevenBit: break;
    }
    return "7bit";
}

void AddQuotedPrintable(const char* text, size_t length, TStringList& out) {
    ForEachWireLine(text, length, [&out](const char* p, size_t n) {
        std::string line;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            const bool last = i + 1 == n;
            // A blank at the end of a line may be cut on the way: it is encoded there.
            const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
            const size_t size = literal ? 1 : 3;
            // Room for the "=" of a soft break, unless nothing follows.
            if (line.size() + size > (last ? kMaxEncodedLine : kMaxEncodedLine - 1)) {
                line += '=';
                out.Add(line);
                line.clear();
            }
            if (literal) {
                line += static_cast<char>(c);
            } else {
                line += '=';
                line += kHexDigits[c >> 4];
                line += kHexDigits[c & 0x0F];
            }
        }
        out.Add(line);
    });
}

const std::string& OneLine(const std::string& value, const char* what) {
    if (value.find_first_of("\r\n") != std::string::npos)
        throw SmtpException(std::string("Line break in ") + what + " '" + value + "'");
    return value;
}

// A quoted-string parameter value (RFC 2045 section 5.1): quote and
// backslash escaped.
std::string QuotedName(const std::string& name) {
    OneLine(name, "file name");
    std::string quoted;
    quoted.reserve(name.size() + 2);
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// A name beyond plain ASCII: readers of RFC 2231 take the exact name from
// filename*; others find no file name they know there and take the ASCII
// stand-in of name= instead. (A plain filename= beside filename* would win
// over it in common readers.)
std::string NameParameter(const std::string& name) {
    OneLine(name, "file name");
    return "\tname=\"" + QuotedName(IsPlainName(name) ? name : AsciiFallback(name)) + "\"";
}

void AddFileNameParameter(const std::string& name, TStringList& lines) {
    if (IsPlainName(name))
        lines.Add("\tfilename=\"" + QuotedName(name) + "\"");
    else
        AddExtendedParameter("filename", OneLine(name, "file name"), lines);
}

// 45 bytes make one line of 60 characters, and an empty file one empty line.
uint64_t EncodedFileSize(uint64_t bytes) {
    const uint64_t lines = bytes / kBytesPerLine;
    const uint64_t rest = bytes % kBytesPerLine;
    if (rest > 0) return lines * 62 + (rest + 2) / 3 * 4 + 2;
    return lines == 0 ? 2 : lines * 62;
}

}  // namespace mime

TAttachmentFile::~TAttachmentFile() {
    if (Fd >= 0) ::close(Fd);
}

void TCustomSmtpClient::OpenAttachment(TAttachmentFile& file, const std::string& FileName) {
    if (file.IsOpen()) CloseAttachment(file);
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowFileError("open", FileName, errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!file.Buffer) file.Buffer = std::make_unique<unsigned char[]>(kReadBuffer);
    file.Fd = fd;
    file.Begin = file.End = 0;
    file.AtEnd = false;
    file.Name = FileName;
}

void TAttachmentFile::Fill(size_t wanted) {
    if (AtEnd || End - Begin > wanted) return;
    if (Begin > 0) {
        std::memmove(Buffer.get(), Buffer.get() + Begin, End - Begin);
        End -= Begin;
        Begin = 0;
    }
    while (End < kReadBuffer) {
        const ssize_t n = ::read(Fd, Buffer.get() + End, kReadBuffer - End);
        if (n > 0) {
            End += static_cast<size_t>(n);
        } else if (n == 0) {
            AtEnd = true;
            return;
        } else if (errno != EINTR) {
            ThrowFileError("read", Name, errno);
        }
    }
}

void TCustomSmtpClient::EncodeAttachmentLine(TAttachmentFile& file, std::string& Line, bool& More) {
    file.Fill(kBytesPerLine);
    const size_t count = std::min(file.End - file.Begin, kBytesPerLine);
    Line.resize(base64::EncodedSize(count));
    base64::Encode(file.Buffer.get() + file.Begin, count, Line.data());
    file.Begin += count;
    More = file.End > file.Begin;
}

int32_t TCustomSmtpClient::EncodeAttachmentLines(TAttachmentFile& file, std::string& Wire, int32_t MaxLines,
                                                 bool& More) {
    const size_t wanted = static_cast<size_t>(std::max(MaxLines, 1)) * kBytesPerLine;
    file.Fill(wanted);
    const size_t count = std::min(file.End - file.Begin, wanted);
    // The whole block is encoded in one run, at the kernel's full speed,
    // and then cut into lines.
    const size_t encoded = base64::EncodedSize(count);
    if (Engine->EncodedBlock.size() < encoded) Engine->EncodedBlock.resize(encoded);
    base64::Encode(file.Buffer.get() + file.Begin, count, Engine->EncodedBlock.data());
    file.Begin += count;
    More = file.End > file.Begin;

    constexpr size_t kLineWidth = kBytesPerLine / 3 * 4;
    const size_t lines = count == 0 ? 1 : (encoded + kLineWidth - 1) / kLineWidth;
    // Appended line by line: growing the string by resize would first fill it.
    Wire.reserve(Wire.size() + encoded + 2 * lines);
    for (size_t line = 0, from = 0; line < lines; ++line, from += kLineWidth) {
        Wire.append(Engine->EncodedBlock.data() + from, std::min(kLineWidth, encoded - from));
        Wire.append("\r\n", 2);
    }
    return static_cast<int32_t>(lines);
}

void TCustomSmtpClient::CloseAttachment(TAttachmentFile& file) {
    const int fd = file.Fd;
    file.Fd = -1;
    file.Begin = file.End = 0;
    const int closed = fd >= 0 ? ::close(fd) : 0;
    const int error = errno;
    file.Buffer.reset();
    if (closed != 0) ThrowFileError("close", file.Name, error);
}
}  // namespace smtp
