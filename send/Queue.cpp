// SPDX-License-Identifier: MIT
// Sending from the outbox. A message leaves it only after the server's 250
// to the end of its data (RFC 5321 section 4.1.1.4): the one moment where
// a crash can send it twice is between that reply and the removal of its
// file, which follows at once.
#include "send/Queue.h"

#include <sys/types.h>
#include <sysexits.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <map>

#include "account/Account.h"
#include "send/Login.h"
#include "send/MessageInput.h"
#include "send/Password.h"

namespace mailsend {

namespace {

std::string Age(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 120) return std::to_string(seconds) + "s";
    if (seconds < 2 * 3600) return std::to_string(seconds / 60) + "m";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + "h";
    return std::to_string(seconds / 86400) + "d";
}

// Whether the message from offset on holds a byte beyond ASCII, read in
// blocks; the position is left where it was found.
bool HasEightBitFrom(int fd, off_t offset) {
    char block[65536];
    bool found = false;
    for (off_t at = offset;;) {
        const ssize_t n = ::pread(fd, block, sizeof block, at);
        if (n <= 0) break;
        if (std::any_of(block, block + n, [](char c) { return static_cast<unsigned char>(c) >= 128; })) {
            found = true;
            break;
        }
        at += n;
    }
    return found;
}

std::string Joined(const std::vector<std::string>& addresses) {
    std::string text;
    for (const std::string& address : addresses) text += (text.empty() ? "<" : ", <") + address + ">";
    return text;
}

// The password, the access token or the key's passphrase of a message's
// account: its password command, a token renewed through the window's
// sign-in, or the secret store. Raises TPasswordError or TLoginError.
std::string SecretFor(const TServer& server, const app::TOutboxEnvelope& envelope, const TFlushOptions& options,
                      bool token) {
    const std::string command = options.PasswordCommand.value_or(envelope.PasswordCommand);
    if (!command.empty()) return PasswordFromCommand(command);
    if (!token) return PasswordFromSecretStore(server.User, server.Host);
    if (!options.AccessToken) throw TLoginError{EX_CONFIG, "no OAuth 2.0 sign-in to renew the access token with"};
    return options.AccessToken(server.User, server.Host);
}

}  // namespace

TServer ServerOf(const app::TOutboxEnvelope& envelope, std::optional<int> timeoutSeconds) {
    TServer server;
    server.Host = envelope.Host;
    server.Port = envelope.Port;
    server.Security = app::SecurityFromWord(QString::fromStdString(envelope.Security));
    if (server.Security != smtp::smtpSecurityNone) server.User = envelope.User;
    server.CaFile = envelope.CaFile;
    if (const auto auth = AuthFromWord(envelope.Auth); auth) server.Mechanism = auth->Mechanism;
    server.ClientCertFile = envelope.ClientCertFile;
    server.ClientKeyFile = envelope.ClientKeyFile;
    const int seconds = timeoutSeconds.value_or(envelope.TimeoutSeconds);
    if (seconds > 0) server.Timeouts = smtp::TSmtpTimeouts::All(std::chrono::seconds(seconds));
    return server;
}

std::string ServerName(const TServer& server) { return server.Host + " port " + server.Port; }

TSettled Settle(const app::TOutbox& outbox, app::TOutboxEntry& entry, const TOutcome& outcome, bool keepFailures) {
    const int tries = entry.Envelope().Tries + 1;
    const bool perRecipient = outcome.Delivered || !outcome.Deferred.empty() || !outcome.RefusedForGood.empty();
    if (!perRecipient) {
        if (outcome.Temporary) {
            outbox.Keep(entry, tries, outcome.Reply);
            return TSettled::Kept;
        }
        // Kept in failed/ before the file goes, so that a crash between loses nothing.
        if (keepFailures) outbox.Fail(entry, outcome.Reply);
        outbox.Remove(entry);
        return keepFailures ? TSettled::Failed : TSettled::Removed;
    }
    // A send that was to reach everyone or no one, and reached no one.
    if (!keepFailures && !outcome.Delivered && !outcome.RefusedForGood.empty()) {
        outbox.Remove(entry);
        return TSettled::Removed;
    }
    const bool failedCopy = keepFailures && !outcome.RefusedForGood.empty();
    if (failedCopy && !outcome.Delivered) outbox.Fail(entry, outcome.Reply, &outcome.RefusedForGood);
    // Those who have the message leave the file first: the moment where
    // a crash could send it to them twice ends here.
    TSettled settled = outcome.Delivered ? TSettled::Sent : TSettled::Failed;
    if (!outcome.Deferred.empty()) {
        outbox.Keep(entry, tries, outcome.Reply, &outcome.Deferred);
        settled = TSettled::Kept;
    } else {
        outbox.Remove(entry);
    }
    if (failedCopy && outcome.Delivered) outbox.Fail(entry, outcome.Reply, &outcome.RefusedForGood);
    return settled;
}

TOutcome Deliver(app::TOutboxEntry& entry, TServer server, TPartialDelivery partial, TSubmission::TTrace trace,
                 const app::TOutbox* outbox, bool keepFailures, TSettled& settled) {
    if (::lseek(entry.Descriptor(), entry.BodyOffset(), SEEK_SET) < 0)
        return TOutcome{EX_IOERR, {"the outbox file cannot be read"}};
    TLineReader reader(entry.Descriptor());
    const app::TOutboxEnvelope& stored = entry.Envelope();
    // BODY=8BITMIME for a message that needs it, or whose program said so (-B).
    const bool eightBit = stored.EightBit || HasEightBitFrom(entry.Descriptor(), entry.BodyOffset());
    TEnvelope envelope{stored.From, stored.Recipients, stored.DsnNotify, stored.DsnReturn, stored.DsnEnvelopeId,
                       eightBit};
    TSubmission submission(std::move(server), std::move(envelope),
                           [&reader](std::string& line) { return reader.ReadLine(line); }, std::move(trace),
                           partial);
    bool done = false;
    std::optional<app::TOutboxError> failure;
    if (outbox) {
        submission.OnDelivered = [&](const TOutcome& outcome) {
            done = true;
            try {
                settled = Settle(*outbox, entry, outcome, keepFailures);
            } catch (const app::TOutboxError& e) {
                failure = e;
            }
        };
    }
    const TOutcome outcome = submission.Run();
    if (failure) throw *failure;
    if (outbox && !done) settled = Settle(*outbox, entry, outcome, keepFailures);
    return outcome;
}

std::map<std::string, std::string> Flush(const app::TOutbox& outbox, const TFlushOptions& options) {
    std::map<std::string, std::string> unreachable;
    auto say = [&options](const std::string& line) {
        if (options.Say) options.Say(line);
    };
    outbox.Tidy();
    for (const std::string& id : outbox.Ids()) {
        std::optional<app::TOutboxEntry> entry;
        try {
            entry = outbox.Take(id);
        } catch (const app::TOutboxError& e) {
            say(std::string("cannot send ") + id + ": " + e.what());
            continue;
        }
        if (!entry) continue;  // sent, or being sent, by another process
        TServer server = ServerOf(entry->Envelope(), options.TimeoutSeconds);
        server.Domain = options.Domain;
        const std::string name = ServerName(server);
        if (unreachable.count(name)) {
            if (!options.Quiet) say("kept: " + id + ": not tried, " + name + " could not be reached");
            continue;
        }
        std::optional<TOutcome> noPassword;
        auto keep = [&noPassword](const std::string& why) {
            noPassword = TOutcome{EX_TEMPFAIL, {why}};
            noPassword->Temporary = true;
            noPassword->Reply = why;
        };
        try {
            const std::optional<TAuthChoice> auth = AuthFromWord(entry->Envelope().Auth);
            // A mechanism of a later version's is left for that version.
            if (!entry->Envelope().Auth.empty() && !auth)
                keep("the login mechanism " + entry->Envelope().Auth + " is unknown to this version");
            else if (NeedsSecret(server))
                server.Password = SecretFor(server, entry->Envelope(), options, auth && auth->Token);
        } catch (const TPasswordError& e) {
            // A secret store that is locked now may open later.
            keep(std::string("no password: ") + e.what());
        } catch (const TLoginError& e) {
            // So may a provider, or a sign-in made in the window meanwhile.
            keep(e.Text);
        }
        try {
            TSettled settled = TSettled::Kept;
            const TOutcome outcome =
                noPassword ? *noPassword
                           : Deliver(*entry, std::move(server), TPartialDelivery::Always, options.Trace, &outbox, true,
                                     settled);
            if (noPassword) settled = Settle(outbox, *entry, outcome, true);
            if (outcome.NoSession && outcome.Temporary) unreachable[name] = outcome.Lines.back();
            // Whatever was refused for good is said, quiet or not: it
            // went from the outbox to failed/.
            const bool failed = settled == TSettled::Failed || !outcome.RefusedForGood.empty();
            const char* word = failed ? "failed: " : settled == TSettled::Kept ? "kept: " : "sent: ";
            if (failed || (settled == TSettled::Kept && !options.Quiet) || options.Verbose)
                for (const std::string& line : outcome.Lines) say(word + id + ": " + line);
            if (failed) say("failed: " + id + ": moved to " + outbox.Directory() + "/failed");
        } catch (const app::TOutboxError& e) {
            say(std::string("failed: ") + id + ": " + e.what());
        }
    }
    return unreachable;
}

std::string ListText(const app::TOutbox& outbox, int64_t now) {
    std::string text;
    for (const std::string& id : outbox.Ids()) {
        off_t size = 0;
        std::optional<app::TOutboxEnvelope> envelope;
        try {
            envelope = outbox.Peek(id, size);
        } catch (const app::TOutboxError& e) {
            text += id + "  unreadable: " + e.what() + "\n";
            continue;
        }
        if (!envelope) continue;
        text += id + "  " + Age(now - app::TOutbox::IdTime(id)) + "  " + std::to_string(size) + " bytes  from <" +
                envelope->From + "> to " + Joined(envelope->Recipients) + "  tries " +
                std::to_string(envelope->Tries);
        if (!envelope->LastReply.empty()) text += "  " + envelope->LastReply;
        text += "\n";
    }
    if (text.empty()) text = "outbox empty\n";
    if (const size_t failed = outbox.FailedIds().size())
        text += std::to_string(failed) + " refused for good in " + outbox.Directory() + "/failed\n";
    return text;
}

}  // namespace mailsend
