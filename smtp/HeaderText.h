// SPDX-License-Identifier: MIT
// Text as it goes into a message header and an envelope: addresses in their
// wire form (IDNA2008 A-labels, or UTF-8 under SMTPUTF8), display text as
// RFC 2047 encoded words, address lists with quoted display names, and
// header lines folded at whitespace.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "smtp/SmtpProt.h"

namespace smtp::headertext {

bool IsAscii(std::string_view text);
// The length of the well-formed UTF-8 character at p, or 0.
size_t Utf8Length(const unsigned char* p, size_t left);
bool IsUtf8(std::string_view text);

// How addresses go on the wire in one mail transaction.
enum class AddressForm : uint8_t {
    Ascii,  // no SMTPUTF8: domains as A-labels, local parts ASCII only
    Utf8,   // SMTPUTF8 negotiated: addresses as the caller gave them
};

// The local part holds a byte above 127: only SMTPUTF8 can carry it.
bool NeedsSmtpUtf8(std::string_view address);

// An addr-spec (no brackets) in its wire form. Raises SmtpAddressRefused
// for bytes that are not UTF-8, a non-ASCII local part under Ascii, and a
// domain that is no internationalized domain name.
std::string WireAddress(const std::string& address, AddressForm form);

// The same for a value of BracketAddress's making: "<addr>", or a value
// sent as it stands. An ASCII value comes back unchanged.
std::string WireEnvelopeAddress(const std::string& bracketed, AddressForm form);

// Who wrote the text: the component from its properties (where text that
// looks like an encoded word is the caller's text and gets encoded), or a
// handler (where encoded words it wrote are left as they are).
enum class TextSource : uint8_t { Property, Handler };

struct HeaderStyle {
    std::string Charset;  // of the display text
    AddressForm Form = AddressForm::Ascii;
    TextSource Source = TextSource::Property;
};

// Header names whose value is an address list (RFC 5322 section 3.6.2, 3.6.3, 3.6.6).
bool IsAddressHeader(std::string_view name);

// "Name: value" as the wire carries it, folded with CR LF and a blank:
// display text beyond ASCII as encoded words (display names and group
// names whole, comments as comments), addresses in their wire form,
// display names quoted where they need it, and the rest of the list (its
// separators, groups and comments) as written. An ASCII value that needs
// none of this keeps its bytes; only a line over 78 characters is folded,
// and a line that holds an encoded word is kept within 76.
std::string AddressHeader(std::string_view name, std::string_view value, const HeaderStyle& style);
std::string UnstructuredHeader(std::string_view name, std::string_view value, const HeaderStyle& style);

// Header text that a handler gave, one or more lines (CR LF, CR or LF
// between them, a leading blank continuing a line): each field with 8-bit
// bytes, or a word too long for a line, rebuilt as above; every line over
// 78 characters folded at whitespace where it can. Lines that need nothing
// come back unchanged.
std::string EncodeHeaderText(std::string_view text, const HeaderStyle& style);

// Folds one header line (no line end in it) before blanks so that its
// lines stay within limit characters where a blank allows it, and within
// 998 wherever one does. Continuation says that the line is itself a
// continuation line: it may be folded right after its leading blanks.
std::string FoldLine(std::string_view line, bool continuation = false, size_t limit = 78);

// RFC 2047 encoded words of at most maxLength characters each, separated
// by blanks, never cutting a character of a UTF-8 charset in two.
std::string EncodedWords(std::string_view text, const std::string& charset, size_t maxLength);

}  // namespace smtp::headertext
