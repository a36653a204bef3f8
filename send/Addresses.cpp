// SPDX-License-Identifier: MIT
// Whether an addr-spec that the address-list reader found may go into the
// envelope (RFC 5321 section 4.1.2).
#include "send/Addresses.h"

namespace mailsend {

bool IsUsableAddress(const std::string& address) {
    if (address.empty()) return false;
    bool quoted = false;
    for (size_t i = 0; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c < 32 || c == 127 || c == '<' || c == '>') return false;
        if (c == '"') quoted = !quoted;
        else if (c == '\\' && quoted) ++i;
        else if (c == ' ' && !quoted) return false;
    }
    return !quoted;
}

}  // namespace mailsend
