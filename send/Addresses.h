// SPDX-License-Identifier: MIT
// The check of an envelope address; the component's address-list reader
// (smtp/AddressList.h) finds the addresses.
#pragma once

#include <string>
#include <vector>

namespace mailsend {

// The addr-spec may go into MAIL FROM or RCPT TO: not empty, no control
// character, no blank outside quotes, no angle bracket.
bool IsUsableAddress(const std::string& address);

}  // namespace mailsend
