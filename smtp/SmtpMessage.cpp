// The message transfer after DATA: the header lines (RFC 5322 section 3.6,
// MIME-Version and Content-Type of RFC 2045), the Date header (RFC 5322
// section 3.3, English names and a numeric zone), the body lines asked for
// one at a time, dot-stuffing (RFC 5321 section 4.5.2) and the closing ".".
// One line is in flight at a time, paced by the transport's data-sent report.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "smtp/SmtpProt.h"

namespace smtp {

namespace {

constexpr const char* kEnglishDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kEnglishMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool NonBlank(const std::string& text) {
    for (unsigned char c : text)
        if (c > 32) return true;
    return false;
}

bool HasEightBit(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return true;
    return false;
}

}  // namespace

std::string TCustomSmtpClient::TimeZoneText(std::optional<int> bias) {
    if (!bias) return "-0000";
    const int offset = *bias;
    const int minutes = std::abs(offset);
    char text[16];
    std::snprintf(text, sizeof text, "-%.2d%.2d", minutes / 60 % 100, minutes % 60);
    if (offset < 0) text[0] = '+';  // a negative bias lies east of UTC
    return text;
}

std::string TCustomSmtpClient::TimeZoneText() {
    return TimeZoneText(platform::LocalTimeZoneBias());
}

std::string TCustomSmtpClient::FormatMessageDate(const LocalDateTime& when, std::optional<int> bias) {
    // Fixed English names whatever the locale: mail readers parse them.
    const int dow = ((when.DayOfWeek % 7) + 7) % 7;
    const int month = when.Month >= 1 && when.Month <= 12 ? when.Month - 1 : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d ", kEnglishDayNames[dow], when.Day,
                  kEnglishMonthNames[month], when.Year, when.Hour, when.Minute, when.Second);
    return text + TimeZoneText(bias);
}

std::string TCustomSmtpClient::FormatMessageDate(const LocalDateTime& when) {
    return FormatMessageDate(when, platform::LocalTimeZoneBias());
}

void TCustomSmtpClient::CheckHeaderText(const std::string& text, const char* what) {
    // A break followed by a blank folds the header (RFC 5322 section 2.2.3);
    // any other break would start a header line of the caller's choosing.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        size_t next = i + 1;
        if (text[i] == '\r' && next < text.size() && text[next] == '\n') ++next;
        if (next >= text.size() || (text[next] != ' ' && text[next] != '\t'))
            throw SmtpException(std::string("Line break in ") + what);
        i = next - 1;
    }
}

void TCustomSmtpClient::CheckHeaderProperties() const {
    CheckHeaderText(FHdrReplyTo, "HdrReplyTo");
    CheckHeaderText(FHdrReturnPath, "HdrReturnPath");
    CheckHeaderText(FHdrFrom, "HdrFrom");
    CheckHeaderText(FHdrTo, "HdrTo");
    CheckHeaderText(FHdrSubject, "HdrSubject");
    CheckHeaderText(FHdrSender, "HdrSender");
    CheckHeaderText(FCharSet, "CharSet");
}

TCustomSmtpClient::TMessageForecast TCustomSmtpClient::ForecastMessage() const {
    TMessageForecast forecast;
    // The body and any changed header line come from handlers during the
    // transfer; the header properties are known now.
    forecast.EightBit = OnGetData || OnHeaderLine || OnProcessHeader;
    for (const std::string* text : {&FHdrFrom, &FHdrTo, &FHdrSubject, &FHdrReplyTo, &FHdrReturnPath, &FHdrSender})
        forecast.EightBit = forecast.EightBit || HasEightBit(*text);
    return forecast;
}

void TCustomSmtpClient::Data() {
    // A refused call must not touch the header lines of a message under way.
    EnsureReady();
    CheckHeaderProperties();

    DataLineCount = 0;
    MoreData = true;
    ItemIndex = -1;
    if (HeaderLines)
        HeaderLines->Clear();
    else
        HeaderLines = std::make_unique<TStringList>();

    TStringList& lines = *HeaderLines;
    if (NonBlank(FHdrReplyTo)) lines.Add("Reply-To: " + FHdrReplyTo);
    if (NonBlank(FHdrReturnPath)) lines.Add("Return-Path: " + FHdrReturnPath);
    lines.Add("From: " + FHdrFrom);
    lines.Add("To: " + FHdrTo);
    lines.Add("Subject: " + FHdrSubject);
    if (NonBlank(FHdrSender))
        lines.Add("Sender: " + FHdrSender);
    else if (NonBlank(FHdrFrom))
        lines.Add("Sender: " + FHdrFrom);
    lines.Add("Mime-Version: 1.0");
    lines.Add("Content-Type: " + ContentTypeText + "; charset=\"" + FCharSet + "\"");
    lines.Add("Date: " + FormatMessageDate(CurrentTime()));
    DoProcessHeader(lines);
    lines.Add("");

    CurrentStep = stepData;
    IssueCommand(cmdData);
    // From here until "." the server may be reading the message.
    MessageOpen = true;
}

void TCustomSmtpClient::SendWireLine(const char* text, size_t length) {
    // Every break in the text goes out as CR LF and every line, header lines
    // included, is dot-stuffed, so no text can put a bare CR or LF on the
    // wire or end the message with a lone ".". A leading dot is doubled by
    // sending one more in front, so a full 1023-character line is never
    // shifted in its buffer.
    wire_.clear();
    if (length > 0 && text[0] == '.') wire_ += '.';
    const char* p = text;
    const char* end = text + length;
    for (;;) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>((cr ? cr : end) - p)));
        const char* brk = lf ? lf : cr;
        if (!brk) break;
        wire_.append(p, static_cast<size_t>(brk - p));
        p = brk + 1;
        if (*brk == '\r' && p < end && *p == '\n') ++p;
        wire_ += "\r\n";
        if (p < end && *p == '.') wire_ += '.';
    }
    wire_.append(p, static_cast<size_t>(end - p));

    // One reused buffer: the display text costs no allocation per line.
    shown_.assign("> ");
    shown_.append(wire_);
    Display(shown_);
    if (!Socket->OnDataSent)
        Socket->OnDataSent = [this](TObject* sender, uint16_t error) { HandleDataSent(sender, error); };
    Socket->QueueBytes(wire_.data(), static_cast<int>(wire_.size()));
    Socket->SendText("\r\n");
}

void TCustomSmtpClient::HandleDataReply() {
    if (RequestResult != 0) {
        // DATA was refused: the server is still reading commands, and
        // nothing of the message goes out.
        MessageOpen = false;
        FinishRequest(static_cast<uint16_t>(RequestResult));
        return;
    }
    // The verdict on DATA is given: a line the server sends before the
    // verdict on "." (in the same segment as 354, or during the body) is
    // shown and has no other effect.
    FNext = &TCustomSmtpClient::DisplayLastResponse;
    SendNextDataLine();
}

// An exception here (a handler, or the body source failing) reaches the
// guard of the reply reader or of HandleDataSent, which ends the request and
// drops the connection before ".", so that no cut-short message is delivered.
void TCustomSmtpClient::SendNextDataLine() {
    if (!Connected) {
        Socket->OnDataSent = nullptr;
        return;
    }
    ++ItemIndex;
    if (ItemIndex < HeaderLines->Count()) {
        const std::string& line = (*HeaderLines)[ItemIndex];
        char* buffer = LineBuffer;
        size_t size = kLineBufferSize;
        if (line.size() >= kLineBufferSize) {
            // Too long for the line buffer: give the handler a buffer that
            // holds the whole line, and say its real size.
            size = line.size() + kLineBufferSize;
            longLine_ = std::make_unique<char[]>(size);
            buffer = longLine_.get();
        }
        std::memcpy(buffer, line.data(), line.size());
        buffer[line.size()] = 0;
        DoHeaderLine(buffer, static_cast<int32_t>(size));
        SendWireLine(buffer, strnlen(buffer, size));
        longLine_.reset();
        return;
    }
    if (MoreData) {
        ++DataLineCount;
        DoGetData(DataLineCount, LineBuffer, kLineBufferSize - 1, MoreData);
    }
    if (MoreData) {
        SendWireLine(LineBuffer, strnlen(LineBuffer, kLineBufferSize));
        return;
    }
    Socket->OnDataSent = nullptr;
    IssueCommand(cmdDataEnd);
    MessageOpen = false;
}

void TCustomSmtpClient::HandleDataSent(TObject*, uint16_t) {
    try {
        // Plain write, no OnStateChanged: the lines of one message are one request.
        FState = smtpInternalReady;
        SendNextDataLine();
    } catch (...) {
        FailOnException();
    }
}

}  // namespace smtp
