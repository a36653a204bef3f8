// SPDX-License-Identifier: MIT
// What the window keeps beside the outbox: the draft of its message field,
// written while the text changes and read back at the next start after a
// crash or a kill; the message that the user keeps in the outbox when its
// server cannot take it now; and the flush that sends what waits there,
// run by ostrel-vorbel-send in a process of its own so that the window
// never waits for a server.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "account/Outbox.h"

namespace app {

class TDraft {
public:
    // StateDirectory()/draft: beside the outbox, private to the user.
    static QString Path();
    // The text of the last draft; nothing when there is none.
    static std::optional<QString> Load();
    // Replaces the draft as a whole (a temporary file, then a rename), so
    // that a kill leaves the old draft or the new one; an empty text
    // removes it. Raises TOutboxError when it cannot be written.
    static void Save(const QString& text);
    static void Remove();
};

// Stores the message (its header lines, the empty line, its body lines)
// in the outbox; returns its id.
std::string KeepInOutbox(const TOutboxEnvelope& envelope, const std::vector<std::string>& lines);

// How many messages wait in the outbox; 0 when it cannot be read.
size_t WaitingInOutbox();

// ostrel-vorbel-send beside the window program, else the one on PATH.
QString DefaultFlushProgram();
// Starts "program -q" on its own, to run on after the window has gone.
bool StartFlush(const QString& program);

}  // namespace app
