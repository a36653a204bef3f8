// SPDX-License-Identifier: MIT
// TSmtpCli, the parts of the message: the MailMessage lines and the
// application's lines as the text, and, when files are named, a MIME
// multipart/mixed message (RFC 2046 section 5.1) with each file a base64
// part whose header names it (RFC 2183 Content-Disposition), handed to the
// transfer line by line or, for a file's base64 lines, in batches.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

#include "smtp/HeaderText.h"
#include "smtp/MimeEncoders.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

using namespace mime;
using engine::TEngineState;

namespace {

// The name as the part header shows it: this platform's directory part cut.
std::string NameWithoutDirectory(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    if (!Engine->HeaderPrepared) PrepareParts();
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
    if (TextEncoding == TTextEncoding::SevenBit && FGetDataText == smtpDataEightBit)
        TextEncoding = TTextEncoding::EightBit;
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
        std::string& line = Engine->EncodedLine;
        bool fileHasMore = false;
        EncodeAttachmentLine(AttachFile, line, fileHasMore);
        std::memcpy(MsgLine, line.data(), line.size());
        MsgLine[line.size()] = 0;
        if (!fileHasMore) TEngineState::FinishFile(*this);
        More = true;
    } catch (...) {
        // The message fails here (the transfer drops the connection before
        // "."); a half-read file must not stay open.
        TEngineState::DropFile(*this);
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

void TEngineState::FinishFile(TSmtpCli& client) {
    client.CloseAttachment(client.AttachFile);
    client.PartInProgress = false;
    ++client.CurrentFile;
    if (client.CurrentFile >= client.FEmailFiles->Count()) {
        client.AttachLines->Add("");
        client.AttachLines->Add("--" + client.Boundary + "--");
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
            Engine->ShownLine.resize(2);
            Engine->ShownLine.append(Wire, at, width);
            Display(Engine->ShownLine);
        }
        if (!fileHasMore) TEngineState::FinishFile(*this);
        return lines;
    } catch (...) {
        TEngineState::DropFile(*this);
        throw;
    }
}

void TEngineState::DropFile(TSmtpCli& client) noexcept {
    if (client.AttachFile.IsOpen()) {
        try {
            client.CloseAttachment(client.AttachFile);
        } catch (...) {
        }
    }
    client.PartInProgress = false;
}

}  // namespace smtp
