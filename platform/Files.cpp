// SPDX-License-Identifier: MIT
// File existence through stat(2).
#include "platform/Files.h"

#include <sys/stat.h>

namespace platform {

bool FileExists(const std::string& name) {
    if (name.empty()) return false;
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
