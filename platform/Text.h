// SPDX-License-Identifier: MIT
// Text helpers shared by the layers: texts are bytes, not characters.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Leading and trailing characters of code 0 to 32 removed; bytes above 127
// are kept.
std::string Trim(std::string_view text);

// A byte above 127 somewhere in the text.
inline bool HasEightBit(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

}  // namespace platform
