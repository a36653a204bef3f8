// Text helpers shared by the layers: texts are bytes, not characters.
#pragma once

#include <string>

namespace platform {

// Leading and trailing characters of code 0 to 32 removed; bytes above 127
// are kept.
std::string Trim(const std::string& text);

}  // namespace platform
