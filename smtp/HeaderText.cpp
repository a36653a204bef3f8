// SPDX-License-Identifier: MIT
// Header and envelope text: internationalized domain names as IDNA2008
// A-labels with UTS #46 mapping (RFC 5890, through libidn2), UTF-8
// addresses for SMTPUTF8 (RFC 6531, RFC 6532), RFC 2047 encoded words
// (sections 2, 4 and 5), RFC 5322 address lists with quoted-string display
// names (section 3.4) and folding (sections 2.1.1 and 2.2.3).
#include "smtp/HeaderText.h"

#include <idn2.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Text.h"
#include "smtp/Base64.h"

namespace smtp::headertext {

namespace {

constexpr size_t kFoldAt = 78;       // RFC 5322 section 2.1.1: SHOULD
constexpr size_t kLineLimit = 998;   // and MUST
constexpr size_t kMaxEncodedWord = 75;  // RFC 2047 section 2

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
// first line within 78 characters.
size_t EncodedWordRoom(std::string_view name) {
    const size_t used = name.size() + 2;
    return used + kMaxEncodedWord <= kFoldAt ? kMaxEncodedWord
                                             : std::max<size_t>(kFoldAt - std::min(used, kFoldAt), 40);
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

// A display name that is one quoted-string as RFC 5322 section 3.2.4 has it.
bool IsQuotedString(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i + 1 >= text.size()) return false;
        } else if (text[i] == '"') {
            return false;
        }
    }
    return true;
}

std::string Unquoted(std::string_view text) {
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        out += text[i];
    }
    return out;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A plain-text display name that a reader would not take as one phrase.
bool NeedsQuoting(std::string_view text) { return text.find_first_of("()<>[]:;@\\,\"") != std::string_view::npos; }

bool LooksEncoded(std::string_view text) { return text.find("=?") != std::string_view::npos; }

// A display name as the wire carries it; unchanged when it needs nothing.
std::string DisplayName(const std::string& raw, const HeaderStyle& style, std::string_view name, bool& changed) {
    const bool quoted = IsQuotedString(raw);
    const std::string text = quoted ? Unquoted(raw) : raw;
    changed = true;
    if (platform::HasEightBit(text) || (style.Source == TextSource::Property && LooksEncoded(text)))
        return EncodedWords(text, platform::HasEightBit(text) ? style.Charset : "us-ascii", EncodedWordRoom(name));
    if (!quoted && NeedsQuoting(text)) return Quoted(text);
    changed = false;
    return raw;
}

// What follows a mailbox's ">" (a comment, as a rule): text beyond ASCII
// goes as encoded words in a comment, where RFC 2047 section 5 (2) lets
// them stand.
std::string TrailingText(const std::string& trailing, const HeaderStyle& style) {
    if (IsAscii(trailing)) return trailing;
    std::string text = platform::Trim(trailing);
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
    return " (" + EncodedWords(text, style.Charset, kMaxEncodedWord) + ")";
}

std::string AddressText(const Mailbox& box, const HeaderStyle& style) {
    const std::string address = IsAscii(box.Address) ? box.Address : WireAddress(box.Address, style.Form);
    const std::string trailing = TrailingText(box.Trailing, style);
    if (box.DisplayName.empty()) return box.Bracketed ? "<" + address + ">" + trailing : address + trailing;
    return "<" + address + ">" + trailing;
}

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

std::vector<Mailbox> ParseAddressList(std::string_view value) {
    std::vector<Mailbox> list;
    const auto finish = [&list](std::string_view segment) {
        Mailbox box;
        bool quoted = false;
        int comment = 0;
        size_t open = std::string_view::npos;
        for (size_t i = 0; i < segment.size() && open == std::string_view::npos; ++i) {
            const char c = segment[i];
            if (c == '\\' && (quoted || comment > 0)) ++i;
            else if (c == '"' && comment == 0) quoted = !quoted;
            else if (!quoted && c == '(') ++comment;
            else if (!quoted && c == ')' && comment > 0) --comment;
            else if (!quoted && comment == 0 && c == '<') open = i;
        }
        const size_t close = open == std::string_view::npos ? open : segment.find('>', open);
        if (close == std::string_view::npos) {
            box.Address = platform::Trim(segment);
        } else {
            box.DisplayName = platform::Trim(segment.substr(0, open));
            box.Address = platform::Trim(segment.substr(open + 1, close - open - 1));
            box.Bracketed = true;
            box.Trailing = std::string(segment.substr(close + 1));
            while (!box.Trailing.empty() && static_cast<unsigned char>(box.Trailing.back()) <= 32)
                box.Trailing.pop_back();
        }
        if (!platform::Trim(segment).empty()) list.push_back(std::move(box));
    };

    bool quoted = false, angle = false, seenAddress = false;
    int comment = 0;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && (quoted || comment > 0)) {
            ++i;
        } else if (c == '"' && comment == 0 && !angle) {
            quoted = !quoted;
        } else if (quoted) {
        } else if (c == '(' && !angle) {
            ++comment;
        } else if (c == ')' && comment > 0) {
            --comment;
        } else if (comment > 0) {
        } else if (c == '<') {
            angle = true;
        } else if (c == '>' && angle) {
            angle = false;
            seenAddress = true;
        } else if (c == '@') {
            seenAddress = true;
        } else if (c == ',' && !angle && seenAddress) {
            finish(value.substr(start, i - start));
            start = i + 1;
            seenAddress = false;
        }
    }
    finish(value.substr(start));
    return list;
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
    const std::string head = std::string(name) + ": ";
    std::vector<Mailbox> boxes = ParseAddressList(Unfold(value));
    bool rebuild = false;
    std::vector<std::string> texts;
    for (const Mailbox& box : boxes) {
        std::string text = AddressText(box, style);
        rebuild = rebuild || !IsAscii(box.Address) || !IsAscii(box.Trailing);
        if (!box.DisplayName.empty()) {
            bool changed = false;
            text = DisplayName(box.DisplayName, style, name, changed) + " " + text;
            rebuild = rebuild || changed;
        }
        texts.push_back(std::move(text));
    }
    if (!rebuild) return FoldLines(head + std::string(value));
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
    return FoldLine(head + joined);
}

std::string UnstructuredHeader(std::string_view name, std::string_view value, const HeaderStyle& style) {
    const std::string head = std::string(name) + ": ";
    const bool eightBit = platform::HasEightBit(value);
    const bool encode = eightBit || (style.Source == TextSource::Property && LooksEncoded(value)) ||
                        LongestWord(value) + head.size() > kLineLimit;
    if (!encode) return FoldLines(head + std::string(value));
    return FoldLine(head + EncodedWords(Unfold(value), eightBit ? style.Charset : "us-ascii", EncodedWordRoom(name)));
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

std::string FoldLine(std::string_view line, bool continuation) {
    if (line.size() <= kFoldAt) return std::string(line);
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
    while (line.size() - start > kFoldAt) {
        size_t text = std::max(start, contentFrom);
        while (text < line.size() && IsBlank(line[text])) ++text;
        size_t best = std::string_view::npos;
        for (size_t p = text + 1; p < lastText && p - start <= kFoldAt; ++p)
            if (IsBlank(line[p])) best = p;
        if (best == std::string_view::npos) {
            // No blank within 78: the first one after, when it keeps the line within 998.
            for (size_t p = std::max(text + 1, start + kFoldAt + 1); p < lastText && p - start <= kLineLimit; ++p)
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
