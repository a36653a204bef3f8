// SPDX-License-Identifier: MIT
// Conversions between the window's Unicode texts and the bytes that the SMTP
// client and the settings file take: the message's character set (ISO 8859-1
// when every character fits, else UTF-8).
#pragma once

#include <QString>
#include <QStringList>

#include <string>

#include "account/Settings.h"

namespace app {

// Every character is in ISO 8859-1.
bool FitsLatin1(const QString& text);
bool FitsLatin1(const QStringList& texts);

// The text in the message's character set: ISO 8859-1, or UTF-8 when utf8.
std::string MessageBytes(const QString& text, bool utf8);

// Bytes from the client or the system shown as text: UTF-8 when they are
// valid UTF-8, else ISO 8859-1 (the client's texts may be in either).
QString TextFromBytes(const std::string& bytes);

// The text as a one-line box shows it: every line break (CR LF, CR, LF,
// or a Unicode line or paragraph separator) becomes one blank.
QString OneLine(const QString& text);

// The error box's text: the message with a full stop appended when its last
// character's code is above that of ".".
QString ErrorBoxText(const QString& message);

// An exception's message as the window shows it: the client's and the
// settings file's fixed texts in the user's language; any other message
// (the system's, an address the client judged) as it is.
QString TranslatedError(const QString& message);

}  // namespace app
