// SPDX-License-Identifier: MIT
// What the window and the command line share of the settings file: its
// name, the defaults of the server keys, and the text conversion its
// values go through.
#pragma once

#include <QString>

#include <string>

namespace app {

// Placeholders at creation and the settings' defaults: RFC 2606 example names.
inline constexpr char kDefaultHost[] = "mail.example.org";
inline constexpr char kDefaultFrom[] = "from@example.org";
inline constexpr char kDefaultTo[] = "to@example.org";

// The text's UTF-8 bytes, for the settings file and the client's properties.
std::string Utf8(const QString& text);

// The settings file's bare name from the executable's full name: the part
// after the last "/", "\" or ":", letters A-Z lowered; a name ending in a
// dot and three characters has them replaced by "ini" ("Tool.EXE" gives
// "tool.ini"), any other name gets ".ini" appended ("ostrel-vorbel" gives
// "ostrel-vorbel.ini").
std::string SettingsFileName(const std::string& exePath);

}  // namespace app
