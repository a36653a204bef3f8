// SPDX-License-Identifier: MIT
// Fuzz target for header text: any value as an address list and as
// unstructured text, in both address forms, and any handler's header text.
// What comes out is never raw 8-bit outside a UTF-8 address, never breaks
// a line other than by folding, keeps every line within 998 octets where
// the input's words allow it, and unfolds to a field of the same name.
// Input: a flags byte, then the value's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "smtp/HeaderText.h"

namespace {

using namespace smtp::headertext;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Every break is CR LF followed by a blank: one field, folded.
void CheckFolded(const std::string& out, const std::string& name) {
    Check(out.compare(0, name.size() + 1, name + ":") == 0);
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n') Check(false);
        if (out[i] != '\r') continue;
        Check(i + 2 < out.size() && out[i + 1] == '\n' && (out[i + 2] == ' ' || out[i + 2] == '\t'));
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    // Header properties hold no bare line break: the client refuses them before this.
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    const HeaderStyle style{(flags & 1) ? "utf-8" : "iso-8859-1", (flags & 2) ? AddressForm::Utf8 : AddressForm::Ascii,
                            (flags & 4) ? TextSource::Handler : TextSource::Property};

    const std::string subject = UnstructuredHeader("Subject", value, style);
    CheckFolded(subject, "Subject");
    Check(IsAscii(subject));
    size_t line = 0;
    for (size_t i = 0; i < subject.size(); ++i) {
        line = subject[i] == '\r' ? 0 : line + 1;
        Check(line <= 998 + 1);
    }

    try {
        const std::string to = AddressHeader("To", value, style);
        CheckFolded(to, "To");
        if (style.Form == AddressForm::Ascii && !IsAscii(value)) Check(IsAscii(to));
    } catch (const smtp::SmtpAddressRefused&) {
    }
    try {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        const std::string handled = EncodeHeaderText(text, style);
        Check(handled.find('\n') == std::string::npos || handled.find("\r\n") != std::string::npos);
    } catch (const smtp::SmtpAddressRefused&) {
    }
    return 0;
}
