// SPDX-License-Identifier: MIT
// The MIME encoders that the parts of TSmtpCli use, not installed: the
// transfer encoding of the text, quoted-printable (RFC 2045 section 6.7),
// file names as part header parameters (RFC 2045 section 5.1, RFC 2231),
// and the size of a file's base64 lines (RFC 2045 section 6.8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "smtp/SmtpProt.h"

namespace smtp::mime {

// The bytes of a file that make one base64 line of 60 characters.
constexpr size_t kBytesPerLine = 45;
// Base64 lines queued at once while a file is sent: about 62 KiB on the
// wire, one large write for the transport.
constexpr int32_t kLinesPerBatch = 1024;

// What the MailMessage lines need: quoted-printable for a line too long for
// SMTP or a NUL (which would cut the line), else 8bit for a byte above 127.
TTextEncoding EncodingOf(const TStrings& lines);
// "7bit", "8bit" or "quoted-printable".
const char* EncodingName(TTextEncoding encoding);
// One text line as quoted-printable lines of at most 76 characters, joined
// by soft breaks, so that decoding gives the line back byte for byte.
void AddQuotedPrintable(const char* text, size_t length, TStringList& out);
// A value goes into its part header line as given: a line break in it would
// start a part header line that nobody wrote, and is refused.
const std::string& OneLine(const std::string& value, const char* what);
// A quoted-string parameter value: quote and backslash escaped.
std::string QuotedName(const std::string& name);
// The name= line of a part's Content-Type: a name beyond plain ASCII goes
// as its ASCII stand-in, for readers that know no RFC 2231.
std::string NameParameter(const std::string& name);
// The filename= line of a part's Content-Disposition, or its RFC 2231 form.
void AddFileNameParameter(const std::string& name, TStringList& lines);
// The bytes of a file's base64 lines with their CR LF.
uint64_t EncodedFileSize(uint64_t bytes);

}  // namespace smtp::mime
