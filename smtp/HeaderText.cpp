// SPDX-License-Identifier: MIT
// Header and envelope text: internationalized domain names as IDNA2008
// A-labels with UTS #46 mapping (RFC 5890, through libidn2), UTF-8
// addresses for SMTPUTF8 (RFC 6531, RFC 6532), RFC 2047 encoded words
// (sections 2, 4 and 5) in lines of at most 76 characters, address lists
// (RFC 5322 section 3.4, read by AddressList) changed only where a name, a
// comment or an address needs it, and folding (sections 2.1.1 and 2.2.3).
#include "smtp/HeaderText.h"

#include <idn2.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Text.h"
#include "smtp/AddressList.h"
#include "smtp/Base64.h"

namespace smtp::headertext {

namespace {

constexpr size_t kLineLimit = 998;   // RFC 5322 section 2.1.1: MUST (78, the SHOULD, is FoldLine's default)
constexpr size_t kMaxEncodedWord = 75;  // RFC 2047 section 2
constexpr size_t kEncodedLine = 76;     // a line that holds an encoded word, RFC 2047 section 2
// Below this an encoded word after the field's name would be mostly prefix:
// the words start on the next line instead.
constexpr size_t kMinFirstWord = 40;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsUtf8Charset(const std::string& charset) {
    return strcasecmp(charset.c_str(), "utf-8") == 0 || strcasecmp(charset.c_str(), "utf8") == 0;
}

// The caller's line breaks before a blank (a folded value) taken out.
std::string Unfold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            size_t next = i + 1;
            if (text[i] == '\r' && next < text.size() && text[next] == '\n') ++next;
            if (next < text.size() && IsBlank(text[next])) {
                i = next - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The longest run of characters without a blank or line break.
size_t LongestWord(std::string_view text) {
    size_t longest = 0, run = 0;
    for (char c : text) {
        run = IsBlank(c) || c == '\r' || c == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// An encoded word's room, so that "Name: " and the first word fit the
// first line within 76 characters; a name too long for that gets words of
// full size on the lines after it (EncodedField).
size_t EncodedWordRoom(std::string_view name) {
    const size_t used = name.size() + 2;
    if (used + kMaxEncodedWord <= kEncodedLine) return kMaxEncodedWord;
    return used + kMinFirstWord <= kEncodedLine ? kEncodedLine - used : kMaxEncodedWord;
}

// "Name: value" for a value that holds encoded words: every line within
// 76 characters where blanks allow it, the value on the next line when its
// first word does not fit beside the name.
std::string EncodedField(std::string_view name, const std::string& value) {
    const size_t firstWord = std::min(value.find_first_of(" \t"), value.size());
    if (name.size() + 2 + firstWord <= kEncodedLine)
        return FoldLine(std::string(name) + ": " + value, false, kEncodedLine);
    return std::string(name) + ":\r\n" + FoldLine(" " + value, true, kEncodedLine);
}

// A piece of text put in place of a span of the text read.
struct Edit {
    addresslist::Span At;
    std::string Text;
};

// The text with the edits made; an edit inside one made before is dropped
// with the text it stood in.
std::string Edited(std::string_view text, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.At.Begin < b.At.Begin; });
    std::string out;
    size_t at = 0;
    for (const Edit& edit : edits) {
        if (edit.At.Begin < at) continue;
        out.append(text.substr(at, edit.At.Begin - at));
        out += edit.Text;
        at = edit.At.End;
    }
    out.append(text.substr(at));
    return out;
}

// The characters the encoded words must not cut: UTF-8 characters when the
// charset is UTF-8 and the text is, else single bytes.
std::vector<std::string_view> Units(std::string_view text, const std::string& charset) {
    std::vector<std::string_view> units;
    const bool utf8 = IsUtf8Charset(charset) && IsUtf8(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8 ? Utf8Length(bytes + i, text.size() - i) : 1;
        units.push_back(text.substr(i, n));
        i += n;
    }
    return units;
}

// The "Q" encoding's characters that stand for themselves anywhere an
// encoded word may stand, a phrase included (RFC 2047 section 5 (3)).
bool IsQLiteral(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
           c == '+' || c == '-' || c == '/';
}

size_t QSize(std::string_view unit) {
    size_t size = 0;
    for (unsigned char c : unit) size += IsQLiteral(c) || c == ' ' ? 1 : 3;
    return size;
}

void AppendQ(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : bytes) {
        if (c == ' ') {
            out += '_';
        } else if (IsQLiteral(c)) {
            out += static_cast<char>(c);
        } else {
            out += '=';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

void AppendB(std::string& out, std::string_view bytes) {
    const size_t at = out.size();
    out.resize(at + base64::EncodedSize(bytes.size()));
    base64::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data() + at);
}

bool LooksEncoded(std::string_view text) { return text.find("=?") != std::string_view::npos; }

// Each physical line of the text folded on its own.
std::string FoldLines(std::string_view text) {
    std::string out;
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        out += FoldLine(line, !first);
        if (end == text.size()) break;
        size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        out += "\r\n";
        start = next;
        first = false;
    }
    return out;
}

}  // namespace

bool IsAscii(std::string_view text) { return !platform::HasEightBit(text); }

size_t Utf8Length(const unsigned char* p, size_t left) {
    const auto follows = [&](size_t i, unsigned char low, unsigned char high) {
        return i < left && p[i] >= low && p[i] <= high;
    };
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

bool IsUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(bytes + i, text.size() - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool NeedsSmtpUtf8(std::string_view address) {
    const size_t at = address.rfind('@');
    return platform::HasEightBit(address.substr(0, at));
}

std::string WireAddress(const std::string& address, AddressForm form) {
    if (IsAscii(address)) return address;
    if (!IsUtf8(address)) throw SmtpAddressRefused(address, "Address '" + address + "' is not valid UTF-8");
    if (NeedsSmtpUtf8(address) && form == AddressForm::Ascii)
        throw SmtpAddressRefused(address, "The server does not take the address '" + address +
                                              "': a non-ASCII local part needs SMTPUTF8, which it did not offer");
    const size_t at = address.rfind('@');
    if (at == std::string::npos) return address;
    const std::string domain = address.substr(at + 1);
    if (IsAscii(domain)) return address;
    char* aLabel = nullptr;
    const int rc = idn2_to_ascii_8z(domain.c_str(), &aLabel, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, decltype(&idn2_free)> owned(aLabel, &idn2_free);
    if (rc != IDN2_OK)
        throw SmtpAddressRefused(address, "Address '" + address + "' has a domain that is not a valid " +
                                              "internationalized domain name: " + idn2_strerror(rc));
    // Under SMTPUTF8 the domain goes as given; it had to be valid all the same.
    return form == AddressForm::Utf8 ? address : address.substr(0, at + 1) + aLabel;
}

std::string WireEnvelopeAddress(const std::string& bracketed, AddressForm form) {
    if (IsAscii(bracketed)) return bracketed;
    if (bracketed.size() >= 2 && bracketed.front() == '<' && bracketed.back() == '>')
        return "<" + WireAddress(bracketed.substr(1, bracketed.size() - 2), form) + ">";
    return WireAddress(bracketed, form);
}

bool IsAddressHeader(std::string_view name) {
    static constexpr const char* kNames[] = {"From",        "To",          "Cc",          "Bcc",
                                             "Reply-To",    "Sender",      "Resent-From", "Resent-To",
                                             "Resent-Cc",   "Resent-Bcc",  "Resent-Sender", "Return-Path"};
    for (const char* known : kNames)
        if (name.size() == std::strlen(known) && strncasecmp(name.data(), known, name.size()) == 0) return true;
    return false;
}

std::string AddressHeader(std::string_view name, std::string_view value, const HeaderStyle& style) {
    const std::string unfolded = Unfold(value);
    const addresslist::AddressList list = addresslist::Parse(unfolded);
    const size_t room = EncodedWordRoom(name);
    std::vector<Edit> edits;
    bool encoded = false;
    const auto displayName = [&](addresslist::Span source, const std::string& text, bool isPhrase) {
        if (source.Empty()) return;
        if (platform::HasEightBit(text) || (style.Source == TextSource::Property && LooksEncoded(text))) {
            const std::string charset = platform::HasEightBit(text) ? style.Charset : "us-ascii";
            edits.push_back({source, EncodedWords(text, charset, room)});
            encoded = true;
        } else if (!isPhrase) {
            edits.push_back({source, addresslist::Phrase(text)});
        }
    };
    for (const addresslist::Group& group : list.Groups)
        displayName(group.NameSource, group.DisplayName, group.NameIsPhrase);
    for (const addresslist::Mailbox& box : list.Mailboxes) {
        displayName(box.NameSource, box.DisplayName, box.NameIsPhrase);
        if (!IsAscii(box.Address)) edits.push_back({box.AddressSource, WireAddress(box.Address, style.Form)});
    }
    // Text beyond ASCII in a comment goes as encoded words in it, where
    // RFC 2047 section 5 (2) lets them stand.
    for (const addresslist::Span& comment : list.Comments) {
        std::string_view text = comment.Of(unfolded);
        if (IsAscii(text)) continue;
        text.remove_prefix(1);
        if (!text.empty() && text.back() == ')') text.remove_suffix(1);
        edits.push_back({comment, "(" + EncodedWords(text, style.Charset, room) + ")"});
        encoded = true;
    }
    if (edits.empty()) return FoldLines(std::string(name) + ": " + std::string(value));
    const std::string rebuilt = Edited(unfolded, std::move(edits));
    if (style.Form == AddressForm::Ascii && !IsAscii(rebuilt))
        throw SmtpAddressRefused(unfolded, "The " + std::string(name) + " field '" + unfolded +
                                               "' holds text beyond ASCII outside names, comments and addresses");
    return encoded ? EncodedField(name, rebuilt) : FoldLine(std::string(name) + ": " + rebuilt);
}

std::string UnstructuredHeader(std::string_view name, std::string_view value, const HeaderStyle& style) {
    const std::string head = std::string(name) + ": ";
    const bool eightBit = platform::HasEightBit(value);
    const bool encode = eightBit || (style.Source == TextSource::Property && LooksEncoded(value)) ||
                        LongestWord(value) + head.size() > kLineLimit;
    if (!encode) return FoldLines(head + std::string(value));
    const std::string charset = eightBit ? style.Charset : "us-ascii";
    return EncodedField(name, EncodedWords(Unfold(value), charset, EncodedWordRoom(name)));
}

std::string EncodedWords(std::string_view text, const std::string& givenCharset, size_t maxLength) {
    std::string charset = platform::Trim(givenCharset);
    if (charset.empty()) charset = IsUtf8(text) ? "utf-8" : "iso-8859-1";
    const bool base64 = platform::HasEightBit(text);
    const std::string prefix = "=?" + charset + (base64 ? "?B?" : "?Q?");
    const size_t room = maxLength > prefix.size() + 2 ? maxLength - prefix.size() - 2 : 4;
    // Base64 turns 3 bytes into 4 characters.
    const size_t bytesPerWord = std::max<size_t>(room / 4 * 3, 3);

    std::string out;
    std::string chunk;
    size_t chunkSize = 0;
    const auto flush = [&] {
        if (chunk.empty()) return;
        if (!out.empty()) out += ' ';
        out += prefix;
        if (base64) AppendB(out, chunk);
        else AppendQ(out, chunk);
        out += "?=";
        chunk.clear();
        chunkSize = 0;
    };
    for (std::string_view unit : Units(text, charset)) {
        const size_t size = base64 ? unit.size() : QSize(unit);
        if (chunkSize + size > (base64 ? bytesPerWord : room)) flush();
        chunk += unit;
        chunkSize += size;
    }
    flush();
    if (out.empty()) out = prefix + "?=";
    return out;
}

std::string FoldLine(std::string_view line, bool continuation, size_t limit) {
    if (line.size() <= limit) return std::string(line);
    // A break goes before a blank that has text before it on its line and
    // text after it, so that no line is blank; not between the field's
    // name and its first word.
    size_t contentFrom = 0;
    if (!continuation) {
        const size_t colon = line.find(':');
        contentFrom = colon == std::string_view::npos ? 0 : colon + 1;
    }
    size_t lastText = line.size();
    while (lastText > 0 && IsBlank(line[lastText - 1])) --lastText;

    std::string out;
    size_t start = 0;
    while (line.size() - start > limit) {
        size_t text = std::max(start, contentFrom);
        while (text < line.size() && IsBlank(line[text])) ++text;
        size_t best = std::string_view::npos;
        for (size_t p = text + 1; p < lastText && p - start <= limit; ++p)
            if (IsBlank(line[p])) best = p;
        if (best == std::string_view::npos) {
            // No blank within 78: the first one after, when it keeps the line within 998.
            for (size_t p = std::max(text + 1, start + limit + 1); p < lastText && p - start <= kLineLimit; ++p)
                if (IsBlank(line[p])) {
                    best = p;
                    break;
                }
        }
        if (best == std::string_view::npos) break;
        out.append(line.substr(start, best - start));
        out += "\r\n";
        start = best;
        contentFrom = 0;
    }
    out.append(line.substr(start));
    return out;
}

std::string EncodeHeaderText(std::string_view text, const HeaderStyle& style) {
    // Physical lines, grouped into fields: a line that begins with a blank
    // continues the one before.
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }

    std::string out;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i + 1;
        while (j < lines.size() && !lines[j].empty() && IsBlank(lines[j][0])) ++j;
        std::string field;
        for (size_t k = i; k < j; ++k) field += (k > i ? "\r\n" : "") + std::string(lines[k]);
        const size_t colon = field.find(':');
        const bool named = !field.empty() && !IsBlank(field[0]) && colon != std::string::npos && colon > 0 &&
                           field.find_first_of(" \t") > colon;
        const std::string_view name = std::string_view(field).substr(0, named ? colon : 0);
        const std::string_view value = named ? std::string_view(field).substr(colon + 1) : std::string_view();
        const bool rebuild =
            named && (platform::HasEightBit(value) || LongestWord(value) + name.size() + 2 > kLineLimit);
        if (i > 0) out += "\r\n";
        if (rebuild) {
            // The blank after the colon belongs to the separator, not the text.
            const std::string_view body = !value.empty() && value[0] == ' ' ? value.substr(1) : value;
            HeaderStyle handler = style;
            handler.Source = TextSource::Handler;
            out += IsAddressHeader(name) ? AddressHeader(name, body, handler) : UnstructuredHeader(name, body, handler);
        } else {
            for (size_t k = i; k < j; ++k) {
                if (k > i) out += "\r\n";
                out += FoldLine(lines[k], k > i || field.empty() || IsBlank(field[0]));
            }
        }
        i = j;
    }
    return out;
}

}  // namespace smtp::headertext
