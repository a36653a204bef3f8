// TSmtpCli: the message body as the MailMessage lines and the application's
// lines, and, when files are named, a MIME multipart/mixed message (RFC 2046
// section 5.1) with each file as a base64 part (RFC 2045 section 6.8), read
// through a buffered stream and encoded one 60-character line at a time.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "smtp/SmtpProt.h"

namespace smtp {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr size_t kBytesPerLine = 45;
constexpr size_t kStreamBuffer = 64 * 1024;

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
    if (handle_) std::fclose(handle_);
}

void TCustomSmtpClient::OpenAttachment(TAttachmentFile& file, const std::string& FileName) {
    if (file.handle_) CloseAttachment(file);
    std::FILE* handle = std::fopen(FileName.c_str(), "rb");
    if (!handle) ThrowFileError("open", FileName, errno);
    file.buffer_ = std::make_unique<char[]>(kStreamBuffer);
    std::setvbuf(handle, file.buffer_.get(), _IOFBF, kStreamBuffer);
    file.handle_ = handle;
    file.name_ = FileName;
}

void TCustomSmtpClient::EncodeAttachmentLine(TAttachmentFile& file, std::string& Line, bool& More) {
    unsigned char bytes[kBytesPerLine];
    const size_t count = fread_unlocked(bytes, 1, kBytesPerLine, file.handle_);
    if (count < kBytesPerLine && ferror_unlocked(file.handle_)) ThrowFileError("read", file.name_, errno);

    Line.resize((count + 2) / 3 * 4);
    char* out = Line.data();
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const unsigned group = (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[(group >> 12) & 0x3F];
        *out++ = kBase64Alphabet[(group >> 6) & 0x3F];
        *out++ = kBase64Alphabet[group & 0x3F];
    }
    if (i < count) {
        // The last one or two bytes, padded with "=" (alphabet position 64).
        const unsigned b1 = bytes[i];
        const unsigned b2 = i + 1 < count ? bytes[i + 1] : 0;
        *out++ = kBase64Alphabet[b1 >> 2];
        *out++ = kBase64Alphabet[((b1 & 0x03) << 4) | (b2 >> 4)];
        *out++ = kBase64Alphabet[i + 1 < count ? (b2 & 0x0F) << 2 : 64];
        *out++ = kBase64Alphabet[64];
    }

    More = false;
    if (count == kBytesPerLine) {
        const int next = getc_unlocked(file.handle_);
        if (next != EOF) {
            ungetc(next, file.handle_);
            More = true;
        } else if (ferror_unlocked(file.handle_)) {
            ThrowFileError("read", file.name_, errno);
        }
    }
}

void TCustomSmtpClient::CloseAttachment(TAttachmentFile& file) {
    std::FILE* handle = file.handle_;
    file.handle_ = nullptr;
    const int closed = handle ? std::fclose(handle) : 0;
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

TCustomSmtpClient::TMessageForecast TSmtpCli::ForecastMessage() const {
    TMessageForecast forecast = TCustomSmtpClient::ForecastMessage();
    // Handlers that name a part or add to its header write text of their own.
    forecast.EightBit = forecast.EightBit || OnAttachContentType || OnAttachHeader;
    for (const std::string& line : *FMailMessage) {
        forecast.KnownSize += line.size() + 2;
        for (unsigned char c : line) forecast.EightBit = forecast.EightBit || c >= 0x80;
    }
    for (const std::string& path : *FEmailFiles) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (!error) forecast.KnownSize += EncodedFileSize(size);
        for (unsigned char c : NameWithoutDirectory(path)) forecast.EightBit = forecast.EightBit || c >= 0x80;
    }
    return forecast;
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

void TSmtpCli::DoAttachContentType(int32_t FileNumber, std::string& FileName, std::string& ContentType) {
    if (OnAttachContentType) OnAttachContentType(this, FileNumber, FileName, ContentType);
}

void TSmtpCli::DoAttachHeader(int32_t FileNumber, const std::string& FileName, TStrings& HdrLines) {
    if (OnAttachHeader) OnAttachHeader(this, FileNumber, FileName, HdrLines);
}

void TSmtpCli::Data() {
    // A refused call must not touch the body source of a message under way.
    EnsureReady();
    PrepareMessage();
    TCustomSmtpClient::Data();
}

void TSmtpCli::PrepareMessage() {
    if (AttachFile.IsOpen()) CloseAttachment(AttachFile);
    UserDataPending = true;
    CurrentFile = 0;
    UserLineCount = 0;
    PartInProgress = false;
    AttachLines->Clear();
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
        AttachLines->Add("Content-Transfer-Encoding: 7bit");
        AttachLines->Add("");
    } else {
        Boundary.clear();
    }
    for (const std::string& line : *FMailMessage) AttachLines->Add(line);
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
            if (More) return;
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
            const std::string fileName = NameWithoutDirectory(path);
            std::string name = fileName;
            std::string contentType = "application/octet-stream";
            DoAttachContentType(CurrentFile, name, contentType);
            AttachLines->Add("--" + Boundary);
            AttachLines->Add("Content-Type: " + OneLine(contentType, "content type") + ";");
            AttachLines->Add("\tname=\"" + QuotedName(name) + "\"");
            AttachLines->Add("Content-Transfer-Encoding: base64");
            AttachLines->Add("Content-Disposition: attachment;");
            AttachLines->Add("\tfilename=\"" + QuotedName(fileName) + "\"");
            DoAttachHeader(CurrentFile, name, *AttachLines);
            AttachLines->Add("");
            PartInProgress = true;
            More = true;
            return;
        }
        std::string& line = encodedLine_;
        bool fileHasMore = false;
        EncodeAttachmentLine(AttachFile, line, fileHasMore);
        std::memcpy(MsgLine, line.data(), line.size());
        MsgLine[line.size()] = 0;
        if (!fileHasMore) {
            CloseAttachment(AttachFile);
            PartInProgress = false;
            ++CurrentFile;
            if (CurrentFile >= FEmailFiles->Count()) {
                AttachLines->Add("");
                AttachLines->Add("--" + Boundary + "--");
            }
        }
        More = true;
    } catch (...) {
        // The message fails here (the transfer drops the connection before
        // "."); a half-read file must not stay open.
        if (AttachFile.IsOpen()) {
            try {
                CloseAttachment(AttachFile);
            } catch (...) {
            }
        }
        PartInProgress = false;
        throw;
    }
}

}  // namespace smtp
