// SPDX-License-Identifier: MIT
// The command line's side of the outbox: a message sent from its file and
// the file settled by the outcome (removed once the server took it, kept
// for the recipients that wait, into failed/ for those refused for good),
// the flush that does so for every waiting message, oldest first, and the
// list that -bp prints.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "account/Outbox.h"
#include "send/Submission.h"

namespace mailsend {

// The account a message of the outbox goes through.
TServer ServerOf(const app::TOutboxEnvelope& envelope, std::optional<int> timeoutSeconds);
// The server as the lines name it, and as a flush tells one from another.
std::string ServerName(const TServer& server);

// What became of an entry, for its line.
enum class TSettled { Sent, Kept, Failed, Removed };
// Settles the entry's file by the outcome. A failure that is not worth
// another try goes to failed/ when keepFailures, else it is removed.
TSettled Settle(const app::TOutbox& outbox, app::TOutboxEntry& entry, const TOutcome& outcome, bool keepFailures);

// Sends the entry's message to the server (whose Password is set) and,
// with an outbox, settles its file: on the server's 250 at once, before
// the goodbye, so that only that moment can send a message twice.
TOutcome Deliver(app::TOutboxEntry& entry, TServer server, TPartialDelivery partial, TSubmission::TTrace trace,
                 const app::TOutbox* outbox, bool keepFailures, TSettled& settled);

struct TFlushOptions {
    bool Quiet = false;  // only what was refused for good is said
    bool Verbose = false;
    std::optional<std::string> PasswordCommand;
    // An OAuth 2.0 access token for user at host, for a message of an OAuth
    // account without a password command (AccessTokenFromSignIn); raises
    // TLoginError.
    std::function<std::string(const std::string& user, const std::string& host)> AccessToken;
    std::optional<int> TimeoutSeconds;
    std::string Domain;  // the name EHLO gives
    std::function<void(const std::string&)> Say;
    TSubmission::TTrace Trace;
};

// Sends what waits, oldest first, each message through its own account;
// messages held by another process are left to it. After a server could
// not be reached, its other messages wait for the next flush untried.
// Returns the servers that could not be reached, with the reason.
std::map<std::string, std::string> Flush(const app::TOutbox& outbox, const TFlushOptions& options);

// One line for each waiting message, or "outbox empty".
std::string ListText(const app::TOutbox& outbox, int64_t now);

}  // namespace mailsend
