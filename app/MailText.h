// SPDX-License-Identifier: MIT
// Conversions between the window's Unicode texts and the bytes that the SMTP
// client and the settings file take: the message's character set (ISO 8859-1
// when every character fits, else UTF-8) and the settings file's name.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace app {

// Every character is in ISO 8859-1.
bool FitsLatin1(const QString& text);
bool FitsLatin1(const QStringList& texts);

// The text in the message's character set: ISO 8859-1, or UTF-8 when utf8.
std::string MessageBytes(const QString& text, bool utf8);

// Bytes from the client or the system shown as text: UTF-8 when they are
// valid UTF-8, else ISO 8859-1 (the client's texts may be in either).
QString TextFromBytes(const std::string& bytes);

// The text's UTF-8 bytes, for the settings file and the client's properties.
std::string Utf8(const QString& text);

// The settings file's bare name from the executable's full name: the part
// after the last "/", "\" or ":", letters A-Z lowered; a name ending in a
// dot and three characters has them replaced by "ini" ("Tool.EXE" gives
// "tool.ini"), any other name gets ".ini" appended ("ostrel-vorbel" gives
// "ostrel-vorbel.ini").
std::string SettingsFileName(const std::string& exePath);

// The text as a one-line box shows it: every line break (CR LF, CR, LF,
// or a Unicode line or paragraph separator) becomes one blank.
QString OneLine(const QString& text);

// The error box's text: the message with a full stop appended when its last
// character's code is above that of ".".
QString ErrorBoxText(const QString& message);

}  // namespace app
