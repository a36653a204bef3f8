// SPDX-License-Identifier: MIT
// What the client asks of the file system before it attaches a file.
#pragma once

#include <string>

namespace platform {

// True for a regular file, links followed; a directory or a device is not a
// file that can be attached.
bool FileExists(const std::string& name);

}  // namespace platform
