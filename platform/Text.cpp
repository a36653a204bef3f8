// SPDX-License-Identifier: MIT
// Trimming of port texts, recipient addresses and attachment names.
#include "platform/Text.h"

namespace platform {

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return std::string(text.substr(b, e - b));
}

}  // namespace platform
