// SPDX-License-Identifier: MIT
// TSmtpCli: the message body as the MailMessage lines and the application's
// lines, and, when files are named, a MIME multipart/mixed message (RFC 2046
// section 5.1) with each file as a base64 part (RFC 2045 section 6.8), read
// through a buffered stream and encoded one 60-character line at a time.
// The text goes quoted-printable (RFC 2045 section 6.7) when a line of it
// would pass the 998 octets of RFC 5321 section 4.5.3.1.6; a file name
// beyond plain ASCII goes as an RFC 2231 parameter.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

#include "smtp/Base64.h"
#include "smtp/HeaderText.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kBytesPerLine = 45;
// Base64 lines queued at once while a file is sent: about 62 KiB on the
// wire, one large write for the transport.
constexpr int32_t kLinesPerBatch = 1024;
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

// What the MailMessage lines need: quoted-printable for a line too long for
// SMTP or a NUL (which would cut the line), else 8bit for a byte above 127.
TTextEncoding EncodingOf(const TStrings& lines) {
    TTextEncoding encoding = TTextEncoding::SevenBit;
    for (const std::string& entry : lines) {
        ForEachWireLine(entry.data(), entry.size(), [&](const char* p, size_t n) {
            if (n > kMaxTextLine || std::memchr(p, 0, n)) encoding = TTextEncoding::QuotedPrintable;
            if (encoding == TTextEncoding::SevenBit && platform::HasEightBit({p, n})) encoding = TTextEncoding::EightBit;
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

// One text line as quoted-printable lines of at most 76 characters, joined
// by soft breaks, so that decoding gives the line back byte for byte.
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

// The name as the part header shows it: this platform's directory part cut.
std::string NameWithoutDirectory(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A value goes into its part header line as given: a line break in it would
// start a part header line that nobody wrote, and is refused.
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

// The file's name and the system's reason: what the owner needs to mend it.
[[noreturn]] void ThrowFileError(const char* what, const std::string& name, int error) {
    throw platform::EInOutError(std::string("Cannot ") + what + " file '" + name + "': " + std::strerror(error));
}

// Hands out one prepared line; what does not fit goes back to the front of
// the list as the next line, so no character is lost.
void HandOutFirstLine(TStringList& lines, char* msgLine, int32_t maxLen) {
    std::string& first = lines[0];
    const size_t room = maxLen > 0 ? static_cast<size_t>(maxLen) : 0;
    if (first.size() <= room) {
        std::memcpy(msgLine, first.data(), first.size());
        msgLine[first.size()] = 0;
        lines.Delete(0);
        return;
    }
    std::memcpy(msgLine, first.data(), room);
    msgLine[room] = 0;
    first.erase(0, room);
}

}  // namespace

TAttachmentFile::~TAttachmentFile() {
    if (fd_ >= 0) ::close(fd_);
}

void TCustomSmtpClient::OpenAttachment(TAttachmentFile& file, const std::string& FileName) {
    if (file.IsOpen()) CloseAttachment(file);
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowFileError("open", FileName, errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!file.buffer_) file.buffer_ = std::make_unique<unsigned char[]>(kReadBuffer);
    file.fd_ = fd;
    file.begin_ = file.end_ = 0;
    file.atEnd_ = false;
    file.name_ = FileName;
}

void TAttachmentFile::Fill(size_t wanted) {
    if (atEnd_ || end_ - begin_ > wanted) return;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < kReadBuffer) {
        const ssize_t n = ::read(fd_, buffer_.get() + end_, kReadBuffer - end_);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
        } else if (n == 0) {
            atEnd_ = true;
            return;
        } else if (errno != EINTR) {
            ThrowFileError("read", name_, errno);
        }
    }
}

void TCustomSmtpClient::EncodeAttachmentLine(TAttachmentFile& file, std::string& Line, bool& More) {
    file.Fill(kBytesPerLine);
    const size_t count = std::min(file.end_ - file.begin_, kBytesPerLine);
    Line.resize(base64::EncodedSize(count));
    base64::Encode(file.buffer_.get() + file.begin_, count, Line.data());
    file.begin_ += count;
    More = file.end_ > file.begin_;
}

int32_t TCustomSmtpClient::EncodeAttachmentLines(TAttachmentFile& file, std::string& Wire, int32_t MaxLines,
                                                 bool& More) {
    const size_t wanted = static_cast<size_t>(std::max(MaxLines, 1)) * kBytesPerLine;
    file.Fill(wanted);
    const size_t count = std::min(file.end_ - file.begin_, wanted);
    // The whole block is encoded in one run, at the kernel's full speed,
    // and then cut into lines.
    const size_t encoded = base64::EncodedSize(count);
    if (EncodedBlock.size() < encoded) EncodedBlock.resize(encoded);
    base64::Encode(file.buffer_.get() + file.begin_, count, EncodedBlock.data());
    file.begin_ += count;
    More = file.end_ > file.begin_;

    constexpr size_t kLineWidth = kBytesPerLine / 3 * 4;
    const size_t lines = count == 0 ? 1 : (encoded + kLineWidth - 1) / kLineWidth;
    // Appended line by line: growing the string by resize would first fill it.
    Wire.reserve(Wire.size() + encoded + 2 * lines);
    for (size_t line = 0, from = 0; line < lines; ++line, from += kLineWidth) {
        Wire.append(EncodedBlock.data() + from, std::min(kLineWidth, encoded - from));
        Wire.append("\r\n", 2);
    }
    return static_cast<int32_t>(lines);
}

void TCustomSmtpClient::CloseAttachment(TAttachmentFile& file) {
    const int fd = file.fd_;
    file.fd_ = -1;
    file.begin_ = file.end_ = 0;
    const int closed = fd >= 0 ? ::close(fd) : 0;
    const int error = errno;
    file.buffer_.reset();
    if (closed != 0) ThrowFileError("close", file.name_, error);
}

// The bytes of a file's base64 lines with their CR LF: 45 bytes make one
// line of 60 characters, and an empty file one empty line.
static uint64_t EncodedFileSize(uint64_t bytes) {
    const uint64_t lines = bytes / kBytesPerLine;
    const uint64_t rest = bytes % kBytesPerLine;
    if (rest > 0) return lines * 62 + (rest + 2) / 3 * 4 + 2;
    return lines == 0 ? 2 : lines * 62;
}

bool TSmtpCli::MessageMayBeEightBit() const {
    // Handlers that name a part or add to its header write text of their own.
    if (TCustomSmtpClient::MessageMayBeEightBit() || OnAttachContentType || OnAttachHeader) return true;
    return std::any_of(FMailMessage->begin(), FMailMessage->end(),
                       [](const std::string& line) { return platform::HasEightBit(line); });
}

std::optional<uint64_t> TSmtpCli::PrepareMessage() {
    PrepareParts();
    std::optional<uint64_t> size = TCustomSmtpClient::PrepareMessage();
    if (!size || OnAttachContentType || OnAttachHeader) return std::nullopt;
    // What DoGetData will hand out: the lines before the files, then each
    // file's part header, its base64 lines and, after the last, the closing
    // boundary.
    for (const std::string& line : *AttachLines) *size += WireSize(line);
    if (FEmailFiles->Empty()) return size;
    TStringList held;
    held.Assign(AttachLines.get());
    for (int32_t file = 0; file < FEmailFiles->Count(); ++file) {
        std::error_code error;
        const uintmax_t bytes = std::filesystem::file_size((*FEmailFiles)[file], error);
        if (error) return std::nullopt;
        AttachLines->Clear();
        std::string name = NameWithoutDirectory((*FEmailFiles)[file]);
        AddPartHeader(file, name);
        // The line break before the part's boundary, then its header.
        *size += WireSize("");
        for (const std::string& line : *AttachLines) *size += WireSize(line);
        *size += EncodedFileSize(bytes);
    }
    *size += WireSize("") + WireSize("--" + Boundary + "--");
    AttachLines->Assign(&held);
    return size;
}

TSmtpCli::TSmtpCli(TComponent* AOwner, platform::EventLoop& loop) : TCustomSmtpClient(AOwner, loop) {
    AttachLines = std::make_unique<TStringList>();
    FEmailFiles = std::make_unique<TStringList>();
}

TSmtpCli::~TSmtpCli() {
    AttachLines.reset();
    FEmailFiles.reset();
    // A transfer cut short leaves its file open; close it with the client.
    if (AttachFile.IsOpen()) {
        try {
            CloseAttachment(AttachFile);
        } catch (...) {
        }
    }
}

void TSmtpCli::SetEmailFiles(const TStrings* list) {
    TStringList given;
    given.Assign(list);
    FEmailFiles->Clear();
    for (const std::string& entry : given) {
        const std::string name = platform::Trim(entry);
        if (name.empty()) continue;
        if (!platform::FileExists(name)) throw SmtpException("File not found '" + name + "'");
        QuotedName(NameWithoutDirectory(name));
        FEmailFiles->Add(name);
    }
}

void TSmtpCli::Send() {
    EnsureReady();
    TStringList files;
    files.Assign(FEmailFiles.get());
    SetEmailFiles(&files);
    TCustomSmtpClient::Send();
}

void TSmtpCli::DoAttachContentType(int32_t FileNumber, std::string& FileName, std::string& ContentType) {
    if (OnAttachContentType) OnAttachContentType(this, FileNumber, FileName, ContentType);
}

void TSmtpCli::DoAttachHeader(int32_t FileNumber, const std::string& FileName, TStrings& HdrLines) {
    if (OnAttachHeader) OnAttachHeader(this, FileNumber, FileName, HdrLines);
}

void TSmtpCli::Data() {
    // A refused call must not touch the body source of a message under way.
    EnsureReady();
    // MAIL FROM of the same request prepared it, and declared its size.
    if (!HeaderPrepared) PrepareParts();
    TCustomSmtpClient::Data();
}

void TSmtpCli::PrepareParts() {
    if (AttachFile.IsOpen()) CloseAttachment(AttachFile);
    UserDataPending = true;
    CurrentFile = 0;
    UserLineCount = 0;
    PartInProgress = false;
    AttachLines->Clear();
    TextEncoding = EncodingOf(*FMailMessage);
    if (TextEncoding == TTextEncoding::SevenBit && FGetDataText == smtpDataEightBit) TextEncoding = TTextEncoding::EightBit;
    // 8bit only where MAIL FROM said BODY=8BITMIME to a server that offered it.
    if (TextEncoding == TTextEncoding::EightBit && !EightBitBody) TextEncoding = TTextEncoding::QuotedPrintable;
    if (FEmailFiles->Count() > 0) {
        const LocalDateTime now = CurrentTime();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", now.Month % 100, now.Day % 100, now.Year % 100,
                      now.Hour % 100, now.Minute % 100);
        Boundary = std::string("= Multipart Boundary ") + stamp;
        AttachLines->Add("This is a multipart MIME message.");
        AttachLines->Add("");
        AttachLines->Add("--" + Boundary);
        AttachLines->Add("Content-Type: " + ContentTypeText + "; charset=\"" + FCharSet + "\"");
        AttachLines->Add("Content-Transfer-Encoding: " + std::string(EncodingName(TextEncoding)));
        AttachLines->Add("");
        // The multipart entity is as wide as its widest part (RFC 2045 section 6.4).
        MessageTransferEncoding = TextEncoding == TTextEncoding::EightBit ? "8bit" : "";
    } else {
        Boundary.clear();
        MessageTransferEncoding = TextEncoding == TTextEncoding::SevenBit ? "" : EncodingName(TextEncoding);
    }
    for (const std::string& line : *FMailMessage) {
        if (TextEncoding == TTextEncoding::QuotedPrintable)
            AddQuotedPrintable(line.data(), line.size(), *AttachLines);
        else
            AttachLines->Add(line);
    }
}

void TSmtpCli::DoHeaderLine(char* Msg, int32_t Size) {
    if (!Boundary.empty() && strncasecmp(Msg, "CONTENT-TYPE:", 13) == 0 && Size > 0) {
        const std::string folded = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + Boundary + "\"";
        const size_t length = folded.size() < static_cast<size_t>(Size) ? folded.size() : static_cast<size_t>(Size) - 1;
        std::memcpy(Msg, folded.data(), length);
        Msg[length] = 0;
    }
    TCustomSmtpClient::DoHeaderLine(Msg, Size);
}

void TSmtpCli::EncodePartHeader() {
    TStringList lines;
    const headertext::HeaderStyle style = HeaderStyle(headertext::TextSource::Handler);
    for (const std::string& entry : *AttachLines) {
        const std::string text = headertext::EncodeHeaderText(entry, style);
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.Add(text.substr(start, end - start));
        lines.Add(text.substr(start));
    }
    AttachLines->Assign(&lines);
}

void TSmtpCli::DoGetData(int32_t, char* MsgLine, int32_t MaxLen, bool& More) {
    try {
        if (!AttachLines->Empty()) {
            HandOutFirstLine(*AttachLines, MsgLine, MaxLen);
            More = true;
            return;
        }
        if (UserDataPending) {
            ++UserLineCount;
            TCustomSmtpClient::DoGetData(UserLineCount, MsgLine, MaxLen, More);
            if (More) {
                if (TextEncoding == TTextEncoding::SevenBit && MaxLen > 0 &&
                    platform::HasEightBit({MsgLine, strnlen(MsgLine, static_cast<size_t>(MaxLen) + 1)}))
                    throw SmtpException("OnGetData line " + std::to_string(UserLineCount) +
                                        " holds 8-bit bytes, but the message was declared 7bit: say "
                                        "smtpDataEightBit through SetGetDataText before Data");
                // Once the text is declared quoted-printable, every line of it is.
                if (TextEncoding == TTextEncoding::QuotedPrintable && MaxLen > 0) {
                    AddQuotedPrintable(MsgLine, strnlen(MsgLine, static_cast<size_t>(MaxLen) + 1), *AttachLines);
                    HandOutFirstLine(*AttachLines, MsgLine, MaxLen);
                }
                return;
            }
            UserDataPending = false;
        }
        if (!PartInProgress) {
            if (CurrentFile >= FEmailFiles->Count()) {
                More = false;
                return;
            }
            MsgLine[0] = 0;
            const std::string& path = (*FEmailFiles)[CurrentFile];
            OpenAttachment(AttachFile, path);
            std::string name = NameWithoutDirectory(path);
            AddPartHeader(CurrentFile, name);
            PartInProgress = true;
            More = true;
            return;
        }
        std::string& line = EncodedLine;
        bool fileHasMore = false;
        EncodeAttachmentLine(AttachFile, line, fileHasMore);
        std::memcpy(MsgLine, line.data(), line.size());
        MsgLine[line.size()] = 0;
        if (!fileHasMore) FinishFile();
        More = true;
    } catch (...) {
        // The message fails here (the transfer drops the connection before
        // "."); a half-read file must not stay open.
        DropFile();
        throw;
    }
}

void TSmtpCli::AddPartHeader(int32_t FileNumber, std::string& Name) {
    const std::string fileName = Name;
    std::string contentType = "application/octet-stream";
    DoAttachContentType(FileNumber, Name, contentType);
    AttachLines->Add("--" + Boundary);
    AttachLines->Add("Content-Type: " + OneLine(contentType, "content type") + ";");
    AttachLines->Add(NameParameter(Name));
    AttachLines->Add("Content-Transfer-Encoding: base64");
    AttachLines->Add("Content-Disposition: attachment;");
    AddFileNameParameter(fileName, *AttachLines);
    DoAttachHeader(FileNumber, Name, *AttachLines);
    EncodePartHeader();
    AttachLines->Add("");
}

void TSmtpCli::FinishFile() {
    CloseAttachment(AttachFile);
    PartInProgress = false;
    ++CurrentFile;
    if (CurrentFile >= FEmailFiles->Count()) {
        AttachLines->Add("");
        AttachLines->Add("--" + Boundary + "--");
    }
}

int32_t TSmtpCli::TakeReadyLines(std::string& Wire) {
    // Only a file's base64 lines: everything else passes DoGetData.
    if (!PartInProgress || !AttachLines->Empty()) return 0;
    try {
        const size_t from = Wire.size();
        bool fileHasMore = false;
        const int32_t lines = EncodeAttachmentLines(AttachFile, Wire, kLinesPerBatch, fileHasMore);
        // The trace shows every line, as it would one at a time, until a
        // handler of it ends the request.
        constexpr size_t kStride = kBytesPerLine / 3 * 4 + 2;
        for (size_t at = from; at < Wire.size() && Connected && !RequestDoneSent; at += kStride) {
            const size_t width = std::min(kStride, Wire.size() - at) - 2;
            ShownLine.resize(2);
            ShownLine.append(Wire, at, width);
            Display(ShownLine);
        }
        if (!fileHasMore) FinishFile();
        return lines;
    } catch (...) {
        DropFile();
        throw;
    }
}

void TSmtpCli::DropFile() noexcept {
    if (AttachFile.IsOpen()) {
        try {
            CloseAttachment(AttachFile);
        } catch (...) {
        }
    }
    PartInProgress = false;
}

}  // namespace smtp
