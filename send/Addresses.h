// SPDX-License-Identifier: MIT
// The addresses of an address-list header field (RFC 5322 section 3.4):
// display names, comments, quoted strings, groups and route addresses are
// read past, and what remains is each mailbox's addr-spec.
#pragma once

#include <string>
#include <vector>

namespace mailsend {

// The field's value, unfolded or not; an empty group gives nothing.
std::vector<std::string> AddressesOf(const std::string& value);

// The addr-spec may go into MAIL FROM or RCPT TO: not empty, no control
// character, no blank outside quotes, no angle bracket.
bool IsUsableAddress(const std::string& address);

}  // namespace mailsend
