// SPDX-License-Identifier: MIT
// The message's header: the lines built from the header properties (RFC 5322
// section 3.6; MIME-Version and Content-Type of RFC 2045), the Date header
// (RFC 5322 section 3.3, English names and a numeric zone), the Message-ID
// header (RFC 5322 section 3.6.4), the checks on the properties before
// anything of a message goes out, each header line as it leaves
// OnHeaderLine, and the size of the prepared message for SIZE= (RFC 1870).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "smtp/AddressList.h"
#include "smtp/HeaderText.h"
#include "smtp/SmtpEngine.h"

namespace smtp {

using engine::TEngineState;

namespace {

constexpr const char* kEnglishDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kEnglishMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool NonBlank(const std::string& text) {
    for (unsigned char c : text)
        if (c > 32) return true;
    return false;
}

// The atext of RFC 5322 section 3.2.3.
bool IsAtext(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// The right side of a message identifier (RFC 5322 section 3.6.4): a
// dot-atom-text, or a literal in brackets.
bool IsMessageIdDomain(const std::string& domain) {
    if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
        for (size_t i = 1; i + 1 < domain.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(domain[i]);
            if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') return false;
        }
        return true;
    }
    bool atomStarted = false;
    for (unsigned char c : domain) {
        if (c == '.') {
            if (!atomStarted) return false;
            atomStarted = false;
        } else if (IsAtext(c)) {
            atomStarted = true;
        } else {
            return false;
        }
    }
    return atomStarted;
}

void CheckMessageIdDomain(const std::string& domain) {
    if (!IsMessageIdDomain(domain)) throw SmtpException("Not a domain for a Message-ID '" + domain + "'");
}

// 64 bits that differ between processes even when their clocks and process
// numbers meet; read once, since the counter keeps the calls apart.
uint64_t ProcessSalt() {
    try {
        std::random_device source;
        return (uint64_t{source()} << 32) ^ source();
    } catch (...) {
        // No random source: the address of a stack object varies from
        // process to process where the address space is laid out at random.
        int marker = 0;
        return reinterpret_cast<uintptr_t>(&marker) * 0x9E3779B97F4A7C15ull;
    }
}

}  // namespace

std::string TCustomSmtpClient::TimeZoneText(std::optional<int> bias) {
    if (!bias) return "-0000";
    const int offset = *bias;
    const int minutes = std::abs(offset);
    char text[16];
    std::snprintf(text, sizeof text, "-%.2d%.2d", minutes / 60 % 100, minutes % 60);
    // A negative bias lies east of UTC; a known zero is UTC itself, and
    // "-0000" stays for an offset that could not be had (RFC 5322 section 3.3).
    if (offset <= 0) text[0] = '+';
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

std::string TCustomSmtpClient::MakeMessageId(const std::string& domain) {
    CheckMessageIdDomain(domain);
    static const uint64_t salt = ProcessSalt();
    static std::atomic<uint64_t> counter{0};
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    char unique[96];
    std::snprintf(unique, sizeof unique, "%llx.%lx.%llx.%016llx", static_cast<unsigned long long>(micros),
                  static_cast<unsigned long>(::getpid()), static_cast<unsigned long long>(++counter),
                  static_cast<unsigned long long>(salt));
    return "<" + std::string(unique) + "@" + domain + ">";
}

std::string TCustomSmtpClient::MessageIdDomainFor(const std::string& address) {
    const addresslist::AddressList list = addresslist::Parse(address);
    if (!list.Mailboxes.empty()) {
        const std::string& first = list.Mailboxes.front().Address;
        const size_t at = first.rfind('@');
        if (at != std::string::npos && IsMessageIdDomain(first.substr(at + 1))) return first.substr(at + 1);
    }
    try {
        const std::string host = platform::TAsyncSocket::LocalHostName();
        if (IsMessageIdDomain(host)) return host;
    } catch (const std::exception&) {
    }
    return "localhost";
}

void TEngineState::CheckHeaderText(const std::string& text, const char* what) {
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
    // The line is handed on as zero-terminated text, which a zero byte
    // would cut short.
    if (text.find('\0') != std::string::npos) throw SmtpException(std::string("NUL in ") + what);
}

namespace {

// The header properties that hold addresses.
template <class Visit>
void ForEachAddressProperty(const TCustomSmtpClient& client, Visit visit) {
    for (const std::string* value : {&client.HdrReplyTo(), &client.HdrReturnPath(), &client.HdrFrom(), &client.HdrTo(),
                                     &client.HdrSender()})
        visit(*value);
}

}  // namespace

void TEngineState::CheckHeaderProperties(bool utf8) const {
    CheckHeaderText(Client.FHdrReplyTo, "HdrReplyTo");
    CheckHeaderText(Client.FHdrReturnPath, "HdrReturnPath");
    CheckHeaderText(Client.FHdrFrom, "HdrFrom");
    CheckHeaderText(Client.FHdrTo, "HdrTo");
    CheckHeaderText(Client.FHdrSubject, "HdrSubject");
    CheckHeaderText(Client.FHdrSender, "HdrSender");
    CheckHeaderText(Client.FCharSet, "CharSet");
    if (!Client.FMessageIdDomain.empty()) CheckMessageIdDomain(Client.FMessageIdDomain);
    const auto form = utf8 ? headertext::AddressForm::Utf8 : headertext::AddressForm::Ascii;
    ForEachAddressProperty(Client, [form](const std::string& value) {
        if (headertext::IsAscii(value)) return;
        for (const addresslist::Mailbox& box : addresslist::Parse(value).Mailboxes)
            headertext::WireAddress(box.Address, form);
    });
}

bool TEngineState::NeedsSmtpUtf8() const {
    bool needed = false;
    const auto look = [&needed](const std::string& value) {
        if (needed || headertext::IsAscii(value)) return;
        for (const addresslist::Mailbox& box : addresslist::Parse(value).Mailboxes)
            needed = needed || headertext::NeedsSmtpUtf8(box.Address);
    };
    look(Client.FFromName);
    for (const std::string& entry : *Client.FRcptName) look(entry);
    ForEachAddressProperty(Client, look);
    return needed;
}

std::string TEngineState::HeaderLine(const char* name, const std::string& value, bool addresses) const {
    const headertext::HeaderStyle style = Client.HeaderStyle(headertext::TextSource::Property);
    return addresses ? headertext::AddressHeader(name, value, style)
                     : headertext::UnstructuredHeader(name, value, style);
}

headertext::HeaderStyle TCustomSmtpClient::HeaderStyle(headertext::TextSource Source) const {
    return {FCharSet, Utf8Mail ? headertext::AddressForm::Utf8 : headertext::AddressForm::Ascii, Source};
}

bool TCustomSmtpClient::MessageMayBeEightBit() const {
    // The body and any changed header line come from handlers during the
    // transfer. The header properties go as encoded words, never as 8-bit.
    return ((OnGetData || OnGetLine) && FGetDataText != smtpDataAscii) || OnHeaderLine || OnProcessHeader;
}

std::optional<uint64_t> TCustomSmtpClient::PrepareMessage() {
    Engine->BuildHeaderLines();
    Engine->HeaderPrepared = true;
    if (OnGetData || OnGetLine || OnHeaderLine || OnProcessHeader) return std::nullopt;
    uint64_t size = FCallerWritesHeader ? 0 : 2;  // the empty line after the header
    std::string scratch;
    for (int32_t i = 0; i < HeaderLines->Count(); ++i) size += WireSize(Engine->HeaderLineText(i, scratch));
    Engine->LongLine.reset();
    return size;
}

void TEngineState::BuildHeaderLines() {
    if (Client.HeaderLines)
        Client.HeaderLines->Clear();
    else
        Client.HeaderLines = std::make_unique<TStringList>();
    TStringList& lines = *Client.HeaderLines;
    if (NonBlank(Client.FHdrReplyTo)) lines.Add(HeaderLine("Reply-To", Client.FHdrReplyTo, true));
    if (NonBlank(Client.FHdrReturnPath)) lines.Add(HeaderLine("Return-Path", Client.FHdrReturnPath, true));
    lines.Add(HeaderLine("From", Client.FHdrFrom, true));
    lines.Add(HeaderLine("To", Client.FHdrTo, true));
    lines.Add(HeaderLine("Subject", Client.FHdrSubject, false));
    if (NonBlank(Client.FHdrSender))
        lines.Add(HeaderLine("Sender", Client.FHdrSender, true));
    else if (NonBlank(Client.FHdrFrom))
        lines.Add(HeaderLine("Sender", Client.FHdrFrom, true));
    lines.Add("Mime-Version: 1.0");
    lines.Add("Content-Type: " + Client.ContentTypeText + "; charset=\"" + Client.FCharSet + "\"");
    if (!Client.MessageTransferEncoding.empty())
        lines.Add("Content-Transfer-Encoding: " + Client.MessageTransferEncoding);
    lines.Add("Date: " + Client.FormatMessageDate(Client.CurrentTime()));
    if (!Client.FMessageIdDomain.empty()) lines.Add("Message-ID: " + Client.MakeMessageId(Client.FMessageIdDomain));
    // The caller's own header comes with the body, its empty line included.
    if (Client.FCallerWritesHeader) lines.Clear();
    BuiltHeaderLines.assign(lines.begin(), lines.end());
}

std::string_view TEngineState::HeaderLineText(int32_t index, std::string& scratch) {
    const std::string& line = (*Client.HeaderLines)[index];
    char* buffer = LineBuffer;
    size_t size = Client.kLineBufferSize;
    if (line.size() >= Client.kLineBufferSize) {
        // Too long for the line buffer: give the handler a buffer that
        // holds the whole line, and say its real size.
        size = line.size() + Client.kLineBufferSize;
        LongLine = std::make_unique<char[]>(size);
        buffer = LongLine.get();
    }
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = 0;
    Client.DoHeaderLine(buffer, static_cast<int32_t>(size));
    const std::string_view given(buffer, strnlen(buffer, size));
    const std::vector<std::string>& builtLines = BuiltHeaderLines;
    const bool built = given == line && std::find(builtLines.begin(), builtLines.end(), line) != builtLines.end();
    if (built) return given;
    // A handler's text gets what the built lines got: encoded words for
    // 8-bit text, addresses in their wire form, folding.
    scratch = headertext::EncodeHeaderText(given, Client.HeaderStyle(headertext::TextSource::Handler));
    return scratch;
}

}  // namespace smtp
