// SPDX-License-Identifier: MIT
// Fuzz target for the address-list reader: every span it gives lies in the
// text, in order; a well-formed list written anew (Format) reads back with
// the same names, addresses and groups; and the header encoder's To field
// of an ASCII list reads back with the same addresses and groups.
// Input: the list's bytes; an odd number of them reads ";" as a separator too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "smtp/AddressList.h"
#include "smtp/HeaderText.h"
#include "smtp/SmtpProt.h"

namespace {

using namespace smtp;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckSpan(const addresslist::Span& span, size_t size) { Check(span.Begin <= span.End && span.End <= size); }

void CheckSame(const addresslist::AddressList& a, const addresslist::AddressList& b, bool names) {
    Check(a.Mailboxes.size() == b.Mailboxes.size() && a.Groups.size() == b.Groups.size());
    for (size_t i = 0; i < a.Mailboxes.size(); ++i) {
        Check(a.Mailboxes[i].Address == b.Mailboxes[i].Address && a.Mailboxes[i].Group == b.Mailboxes[i].Group);
        Check(!names || a.Mailboxes[i].DisplayName == b.Mailboxes[i].DisplayName);
    }
    for (size_t g = 0; g < a.Groups.size(); ++g) Check(!names || a.Groups[g].DisplayName == b.Groups[g].DisplayName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const auto separators = size % 2 ? addresslist::Separators::CommaOrSemicolon : addresslist::Separators::Comma;
    const addresslist::AddressList list = addresslist::Parse(text, separators);
    size_t last = 0;
    for (const addresslist::Mailbox& box : list.Mailboxes) {
        CheckSpan(box.Source, size);
        CheckSpan(box.NameSource, size);
        CheckSpan(box.AddressSource, size);
        Check(!box.Group || *box.Group < list.Groups.size());
        Check(box.Source.Begin >= last || box.Group);
        if (!box.Group) last = box.Source.End;
    }
    for (const addresslist::Group& group : list.Groups) CheckSpan(group.Source, size);
    for (const addresslist::Span& comment : list.Comments) CheckSpan(comment, size);
    if (!list.WellFormed) return 0;

    const std::string formatted = addresslist::Format(list);
    const addresslist::AddressList again = addresslist::Parse(formatted, separators);
    Check(again.WellFormed);
    CheckSame(list, again, true);

    // Header property values hold no bare line break.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    if (!headertext::IsAscii(text) || separators != addresslist::Separators::Comma) return 0;
    try {
        const headertext::HeaderStyle style{"utf-8", headertext::AddressForm::Ascii, headertext::TextSource::Property};
        std::string field = headertext::AddressHeader("To", text, style);
        for (size_t at; (at = field.find("\r\n")) != std::string::npos;) field.erase(at, 2);
        const addresslist::AddressList written = addresslist::Parse(std::string_view(field).substr(4));
        CheckSame(addresslist::Parse(text), written, false);
    } catch (const SmtpAddressRefused&) {
    }
    return 0;
}
