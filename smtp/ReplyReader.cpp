// SPDX-License-Identifier: MIT
// Reply lines: cut from the received bytes at CR LF, and the reply code
// read from the start of each (RFC 5321 section 4.2: a hyphen right after
// the code marks a line that the reply goes on after).
#include "smtp/ReplyReader.h"

#include <algorithm>
#include <cstring>

#include "smtp/SmtpProt.h"

namespace smtp {

void ReplyReader::Received(int32_t count) {
    Length += count;
    Buffer[Length] = 0;
}

size_t ReplyReader::Feed(const char* data, size_t size) {
    const size_t taken = std::min(size, static_cast<size_t>(Room()));
    std::memcpy(Space(), data, taken);
    Received(static_cast<int32_t>(taken));
    return taken;
}

bool ReplyReader::NextLine(std::string& line) {
    // memchr, not strstr: a zero byte inside a line must not hide its CR LF.
    const char* end = Buffer + Length;
    const char* crlf = nullptr;
    for (const char* p = Buffer; (p = static_cast<const char*>(std::memchr(p, '\r', end - p))); ++p) {
        if (p + 1 < end && p[1] == '\n') {
            crlf = p;
            break;
        }
    }
    if (!crlf) return false;
    const int32_t lineLength = static_cast<int32_t>(crlf - Buffer);
    line.assign(Buffer, static_cast<size_t>(lineLength));
    // The rest moves to the front with the zero byte after it.
    std::memmove(Buffer, Buffer + lineLength + 2, static_cast<size_t>(Length - lineLength - 2 + 1));
    Length -= lineLength + 2;
    return true;
}

void ReplyReader::Clear() {
    Length = 0;
    Buffer[0] = 0;
}

const char* TCustomSmtpClient::SkipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    return p;
}

const char* TCustomSmtpClient::ParseReplyCode(const char* p, const char* end, int32_t& value) {
    p = SkipBlanks(p, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint32_t number = 0;  // unsigned, so that an overlong number wraps instead of overflowing
    while (p < end && *p >= '0' && *p <= '9') {
        number = number * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative) number = 0u - number;
    value = static_cast<int32_t>(number);
    return p;
}

bool TCustomSmtpClient::ParseReplyLine(const std::string& Line, int32_t& Code) {
    const char* end = Line.data() + Line.size();
    const char* p = ParseReplyCode(Line.data(), end, Code);
    return !(p < end && *p == '-');
}

}  // namespace smtp
