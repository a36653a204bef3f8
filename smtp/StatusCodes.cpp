// SPDX-License-Identifier: MIT
// Enhanced status codes: read from a reply line (RFC 2034 section 4: the
// code follows the reply code on every line, its class the same as the
// reply code's first digit; RFC 3463 section 2: class.subject.detail, each
// of up to three digits) and told in a plain sentence, one by one for the
// common codes of RFC 3463 and its successors (RFC 4954, 5248, 6531, 7372,
// 7505), by class and subject for the rest.
#include <iterator>

#include "smtp/SmtpEngine.h"

namespace smtp {

namespace {

// Reads 1 to 3 digits at p into value; the position after them, or null.
const char* ReadPart(const char* p, const char* end, uint16_t& value) {
    const char* start = p;
    // Cleared first, so the caller's old value never adds to the digits. The loop may take a
    // fourth digit, which only serves to show that the number is too long; 9999 still fits in 16
    // bits.
    value = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - start < 4) value = static_cast<uint16_t>(value * 10 + (*p++ - '0'));
    // No digit at all and a fourth digit both give null: "1.1" stops at the dot with 1, while
    // "1234" is refused rather than cut to 123.
    return p > start && p - start <= 3 ? p : nullptr;
}

struct TSentence {
    uint16_t Subject;
    uint16_t Detail;
    const char* Text;
};

constexpr TSentence kDetails[] = {
    {1, 1, "the address does not exist"},
    {1, 2, "the domain of the address does not exist"},
    {1, 3, "the address is not written correctly"},
    {1, 4, "the address fits more than one mailbox"},
    {1, 6, "the mailbox has moved"},
    {1, 7, "the sender's address is not written correctly"},
    {1, 8, "the domain of the sender's address does not exist"},
    {1, 10, "the domain of the address takes no mail"},
    {2, 1, "the mailbox takes no mail now"},
    {2, 2, "the mailbox is full"},
    {2, 3, "the message is too big for the mailbox"},
    {3, 1, "the receiving mail system is full"},
    {3, 4, "the message is too big"},
    {4, 1, "no answer from the receiving host"},
    {4, 2, "the connection to the receiving host broke"},
    {4, 3, "a name lookup on the way failed"},
    {4, 4, "no route to the receiving host was found"},
    {4, 5, "the mail system is overloaded"},
    {4, 6, "the message went round in a loop"},
    {4, 7, "the message waited too long on the way"},
    {5, 1, "the server does not know a command"},
    {5, 2, "a command was not written as the server wants it"},
    {5, 3, "the message has too many recipients"},
    {5, 4, "a command's parameters are wrong"},
    {6, 1, "the kind of content is not accepted"},
    {6, 7, "the address needs international mail (SMTPUTF8)"},
    {7, 1, "the server refuses this by its policy"},
    {7, 8, "the login was not accepted"},
    {7, 9, "the login method is too weak for the server"},
    {7, 10, "the server requires encryption for this"},
    {7, 11, "the server requires encryption for this login method"},
    {7, 12, "the password must be changed"},
    {7, 13, "the account is disabled"},
    {7, 14, "the server does not trust the sender for this"},
    {7, 23, "the sender's domain does not allow this host to send for it (SPF)"},
    {7, 25, "the sending host has no name that leads back to its address"},
    {7, 26, "the message failed the sender authentication checks"},
    {7, 27, "the sender's domain takes no mail"},
    {7, 0, "the server refuses this for security reasons"},
};

// Indexed by the subject number, so the order is fixed: entry 0 is for x.0.x and entry 7 for
// x.7.x. A new subject goes at the end.
constexpr const char* kSubjects[] = {
    "the server gives no reason",
    "a problem with an address",
    "a problem with the mailbox",
    "a problem of the receiving mail system",
    "a problem of the network or of routing",
    "a problem in the exchange with the server",
    "a problem with the message's content",
    "a refusal by security or policy",
};

}  // namespace

std::string TSmtpStatusCode::Text() const {
    if (!Present()) return {};
    // to_string takes the 8-bit class as a number, so 5 becomes the digit "5" and not a control
    // character.
    return std::to_string(Class) + "." + std::to_string(Subject) + "." + std::to_string(Detail);
}

// Any mismatch gives a default code, never a half-filled one. "550 5.1.1 No such user" gives class
// 5, subject 1, detail 1.
TSmtpStatusCode TSmtpStatusCode::Parse(const std::string& replyLine) {
    const char* p = replyLine.data();
    const char* end = p + replyLine.size();
    // The shortest line with a code, "250 2.0.0", has nine characters. Testing the size first
    // keeps the fixed positions read below inside the string.
    if (replyLine.size() < 9 || (p[3] != ' ' && p[3] != '-')) return {};
    for (int i = 0; i < 3; ++i)
        if (p[i] < '0' || p[i] > '9') return {};
    const char cls = p[0];
    // A 354 reply stops here, as 3 is not a class of these codes.
    if (cls != '2' && cls != '4' && cls != '5') return {};
    p += 4;
    // "550 4.1.1" is refused, because its class contradicts the reply code.
    if (*p != cls || p[1] != '.') return {};
    TSmtpStatusCode code;
    code.Class = static_cast<uint8_t>(cls - '0');
    p = ReadPart(p + 2, end, code.Subject);
    // The end is tested before the dot is read, since "550 5.123" runs out right after the
    // subject.
    if (!p || p == end || *p != '.') return {};
    p = ReadPart(p + 1, end, code.Detail);
    // The detail must end the line or be followed by a blank, so "5.1.1x" is taken as plain text.
    if (!p || (p != end && *p != ' ' && *p != '\t')) return {};
    return code;
}

std::string StatusSentence(const TSmtpStatusCode& code) {
    if (!code.Present()) return {};
    // Success needs no table lookup, so kDetails holds wording for failures only.
    if (code.Class == 2) return "done";
    for (const TSentence& s : kDetails)
        if (s.Subject == code.Subject && s.Detail == code.Detail) return s.Text;
    // The bound check keeps a subject such as 9 from reading past the table. With it, 4.3.9
    // becomes "a problem of the receiving mail system, for now".
    const std::string subject = code.Subject < std::size(kSubjects) ? kSubjects[code.Subject] : "an unknown problem";
    return subject + (code.Class == 4 ? ", for now" : "");
}

std::string ReplyWithSentence(const std::string& reply, const TSmtpStatusCode& code) {
    const std::string sentence = StatusSentence(code);
    // The reply itself stays unchanged in front, and without a code nothing is added.
    return sentence.empty() ? reply : reply + " (" + sentence + ")";
}

TSmtpStatusCode TCustomSmtpClient::LastStatus() const {
    // Without the extension flag, digits that merely look like a code are not read as one.
    return FExtensions.EnhancedStatusCodes ? TSmtpStatusCode::Parse(FLastResponse) : TSmtpStatusCode{};
}

TSmtpStatusCode TCustomSmtpClient::ErrorStatus() const {
    // Parse needs the reply code at the very start, so an error text that does not begin with one
    // gives an empty status.
    return FExtensions.EnhancedStatusCodes ? TSmtpStatusCode::Parse(FErrorMessage) : TSmtpStatusCode{};
}

}  // namespace smtp
