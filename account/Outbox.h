// SPDX-License-Identifier: MIT
// The outbox: messages that wait for their server, one file each, kept the
// way a Maildir keeps mail (written in tmp/, synced, renamed into new/, the
// folder synced), so that a file in new/ is whole or absent whatever
// happens to the program. A file holds the envelope and the account it
// goes through (never the password), the tries and the last reply, then
// the message as it goes out. A message taken for sending is locked
// (flock), so that no two processes send it at once; failed/ keeps the
// messages that every recipient refused for good. The format is described
// in ostrel-vorbel-send(1).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The outbox cannot be used: the text says which file and why.
class TOutboxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a message needs besides its bytes.
struct TOutboxEnvelope {
    std::string From;  // empty: the null sender
    std::vector<std::string> Recipients;
    std::string Host;
    std::string Port;
    std::string Security;  // "None", "STARTTLS" or "TLS"
    std::string User;      // empty: no login
    std::string CaFile;
    std::string Auth;  // the login mechanism in msmtp's words ("scram-sha-256"); empty: the strongest offered
    std::string ClientCertFile;
    std::string ClientKeyFile;
    std::string PasswordCommand;  // empty: the secret store
    int TimeoutSeconds = 0;       // 0: the waits of RFC 5321
    int Tries = 0;
    std::string LastReply;
    // The command line's delivery status request, as the words go on the
    // wire (RFC 3461): "NEVER" or "SUCCESS,FAILURE,DELAY", "FULL" or
    // "HDRS", the envelope id; empty for none.
    std::string DsnNotify;
    std::string DsnReturn;
    std::string DsnEnvelopeId;
    bool EightBit = false;  // the body may hold 8-bit bytes
};

// A file of the outbox, locked for this process until it is dropped, or
// an anonymous spool of the same form. The message starts at BodyOffset.
class TOutboxEntry {
public:
    TOutboxEntry() = default;
    TOutboxEntry(TOutboxEntry&& other) noexcept;
    TOutboxEntry& operator=(TOutboxEntry&& other) noexcept;
    TOutboxEntry(const TOutboxEntry&) = delete;
    TOutboxEntry& operator=(const TOutboxEntry&) = delete;
    ~TOutboxEntry();

    const std::string& Id() const { return id_; }  // empty for a spool outside the outbox
    const TOutboxEnvelope& Envelope() const { return envelope_; }
    int Descriptor() const { return fd_; }
    off_t BodyOffset() const { return bodyOffset_; }
    off_t Size() const;  // of the message alone

private:
    friend class TOutbox;
    friend class TOutboxWriter;
    std::string id_;
    std::string path_;
    TOutboxEnvelope envelope_;
    int fd_ = -1;
    off_t bodyOffset_ = 0;
};

// A message being written into tmp/; it reaches new/ only through Commit.
// Dropped without Commit, it leaves nothing behind.
class TOutboxWriter {
public:
    TOutboxWriter(TOutboxWriter&&) noexcept;
    TOutboxWriter& operator=(TOutboxWriter&&) = delete;
    TOutboxWriter(const TOutboxWriter&) = delete;
    ~TOutboxWriter();

    // One line of the message; it is stored with CR LF after it.
    void AppendLine(std::string_view line);
    // Synced and moved into new/, still locked by this process; a writer
    // made by TOutbox::Spool becomes an entry outside the outbox instead.
    TOutboxEntry Commit();

private:
    friend class TOutbox;
    // outboxDirectory is empty for an anonymous spool.
    TOutboxWriter(std::string outboxDirectory, TOutboxEntry entry);
    void Flush();
    std::string outboxDirectory_;
    TOutboxEntry entry_;
    std::string buffer_;
    bool committed_ = false;
};

class TOutbox {
public:
    // $XDG_STATE_HOME/ostrel-vorbel/outbox when XDG_STATE_HOME is an
    // absolute path, else ~/.local/state/ostrel-vorbel/outbox.
    static std::string DefaultDirectory();
    explicit TOutbox(std::string directory = DefaultDirectory());
    const std::string& Directory() const { return directory_; }

    // A new message: its envelope now, its lines through the writer.
    TOutboxWriter Begin(const TOutboxEnvelope& envelope) const;
    // The same form in an unnamed temporary file of directory (TMPDIR,
    // else /tmp), for a message that is not to be kept.
    static TOutboxWriter Spool(const TOutboxEnvelope& envelope);

    // The ids in new/, oldest first.
    std::vector<std::string> Ids() const;
    size_t Count() const { return Ids().size(); }
    std::vector<std::string> FailedIds() const;
    // The message, locked for this process; nothing when it is gone or
    // another process holds it. Raises for a file that cannot be read.
    std::optional<TOutboxEntry> Take(const std::string& id) const;
    // The envelope alone, without a lock (for the list).
    std::optional<TOutboxEnvelope> Peek(const std::string& id, off_t& size) const;

    // Sent: the file goes.
    void Remove(TOutboxEntry& entry) const;
    // Back into the outbox with the new tries, reply and, when given, the
    // recipients that still wait.
    void Keep(TOutboxEntry& entry, int tries, const std::string& reply,
              const std::vector<std::string>* recipients = nullptr) const;
    // Refused for good: into failed/, for these recipients (all of them
    // when null); the entry stays in new/ only when others still wait.
    void Fail(TOutboxEntry& entry, const std::string& reply,
              const std::vector<std::string>* recipients = nullptr) const;

    // Removes what writers that died left in tmp/ more than 36 hours ago.
    void Tidy() const;

    // The lock that lets one flush at a time go through the outbox: taken
    // waiting, or only when free (false when another flush holds it).
    class TFlushLock {
    public:
        TFlushLock(const TOutbox& outbox, bool wait);
        ~TFlushLock();
        TFlushLock(const TFlushLock&) = delete;
        TFlushLock& operator=(const TFlushLock&) = delete;
        bool Held() const { return fd_ >= 0; }

    private:
        int fd_ = -1;
    };

    // The time an id was made, in seconds since 1970.
    static int64_t IdTime(const std::string& id);

    // The envelope block as it stands at the top of a file, and read back;
    // the reader raises on a block it does not understand.
    static std::string EnvelopeText(const TOutboxEnvelope& envelope);
    static TOutboxEnvelope ParseEnvelope(const std::string& text);

private:
    friend class TOutboxWriter;
    // Creates the folders (0700) where missing.
    void Prepare() const;
    std::string NewId() const;
    std::string Path(const char* folder, const std::string& id) const;
    // Writes a copy of the entry with another envelope into folder/id.
    void Rewrite(TOutboxEntry& entry, const TOutboxEnvelope& envelope, const char* folder) const;
    void SyncFolder(const char* folder) const;

    std::string directory_;
};

// Whether a failed exchange is worth another try later: no connection, a
// timeout, a closed connection, a 4xx reply (421 included); not a 5xx, a
// refused login, an unknown host or a certificate not to be trusted.
bool IsTemporaryFailure(uint16_t error, const std::string& reply);

// The folder of the window's draft, beside the outbox.
std::string StateDirectory();

}  // namespace app
