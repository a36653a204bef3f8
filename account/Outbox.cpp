// SPDX-License-Identifier: MIT
// The outbox's files: the Maildir way of writing them (tmp/, fsync, rename
// into new/, fsync of the folder), the envelope block at their top, the
// locks, and the judgement of which failures are worth keeping a message
// for (RFC 5321 section 4.2.1: 4yz is a transient, 5yz a permanent
// negative reply).
#include "account/Outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/SocketErrors.h"
#include "smtp/SmtpProt.h"

namespace app {

namespace {

// EnvelopeText puts this key and the version on the first line, "Ostrel-Vorbel-Outbox: 1", and
// ParseEnvelope rejects a block without that pair. Changing either one makes the messages already
// waiting unreadable.
constexpr char kFormatKey[] = "Ostrel-Vorbel-Outbox";
constexpr char kFormatVersion[] = "1";
// An envelope larger than this is not one of ours.
constexpr size_t kMaxEnvelopeBytes = 1 << 20;
// Serves twice: as the limit of the writer's line buffer and as the size of the pieces in which
// Rewrite copies a message.
constexpr size_t kWriteBuffer = 64 * 1024;
// A file left in tmp/ by a writer that died; the Maildir rule.
constexpr time_t kStaleSeconds = 36 * 3600;

// Takes errno as it stands when called, so it belongs right after the system call that failed.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// A relative HOME is passed over, since the outbox would then depend on the current folder. The
// password database comes next, and "/" is the last resort.
std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// mkdir -p, the folders it makes private to the user.
void MakeFolders(const std::string& path) {
    // Starts at 1 to skip the root's slash. For "/a/b" it makes "/a", then finds no further slash,
    // makes "/a/b" and stops. A part that exists is no error, so it may run before every write.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) throw TOutboxError(SystemError("cannot make", part));
        if (slash == std::string::npos) break;
    }
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a signal that
// interrupts it only means another try. Size 0 writes nothing.
void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw TOutboxError(SystemError("cannot write", path));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The envelope block of an open file, and where the message begins.
std::string ReadEnvelopeBlock(int fd, const std::string& path, off_t& bodyOffset) {
    std::string block;
    char buffer[8192];
    for (off_t at = 0;;) {
        // pread takes its own position and leaves the descriptor's offset alone, so reading the
        // envelope does not disturb other use of the same descriptor.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw TOutboxError(SystemError("cannot read", path));
        }
        if (n == 0) throw TOutboxError("not an outbox file (no end of its envelope): " + path);
        // Steps back one character so that a blank line split over two reads is found: when the
        // first 8192 bytes end in a line break, the search resumes at 8191.
        const size_t searchFrom = block.size() > 0 ? block.size() - 1 : 0;
        block.append(buffer, static_cast<size_t>(n));
        at += n;
        if (const size_t end = block.find("\n\n", searchFrom); end != std::string::npos) {
            // For "A: 1\n\nHi" the pair is found at 4, the message begins at 6, and the block is
            // cut to the 5 characters "A: 1\n".
            bodyOffset = static_cast<off_t>(end + 2);
            block.resize(end + 1);
            return block;
        }
        if (block.size() > kMaxEnvelopeBytes) throw TOutboxError("not an outbox file (envelope too long): " + path);
    }
}

// A break inside a value would end its line early, and the rest would be read back as another key
// or as the end of the envelope.
void CheckValue(const std::string& key, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos)
        throw TOutboxError("a line break in the " + key + " of a message for the outbox");
}

// A server's reply may run over several lines, and CheckValue would refuse it. Each CR and LF
// becomes a space, so "450 a\r\nb" is stored as "450 a  b" and the message can still be kept.
std::string CleanReply(std::string reply) {
    for (char& c : reply)
        if (c == '\r' || c == '\n') c = ' ';
    return reply;
}

}  // namespace

// ---- TOutboxEntry ---------------------------------------------------------

TOutboxEntry::TOutboxEntry(TOutboxEntry&& other) noexcept
    : id_(std::move(other.id_)),
      path_(std::move(other.path_)),
      envelope_(std::move(other.envelope_)),
      fd_(std::exchange(other.fd_, -1)),
      bodyOffset_(other.bodyOffset_) {}

// The old descriptor is closed first, which also drops the lock on the file it held. The source is
// left with -1, so its destructor does not close the descriptor now owned here.
TOutboxEntry& TOutboxEntry::operator=(TOutboxEntry&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        id_ = std::move(other.id_);
        path_ = std::move(other.path_);
        envelope_ = std::move(other.envelope_);
        fd_ = std::exchange(other.fd_, -1);
        bodyOffset_ = other.bodyOffset_;
    }
    return *this;
}

TOutboxEntry::~TOutboxEntry() {
    // Closing the descriptor is what lets the lock go.
    if (fd_ >= 0) ::close(fd_);
}

// Counts the message without its envelope. Gives 0 for an entry without an open file and when the
// file cannot be examined.
off_t TOutboxEntry::Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
    return info.st_size - bodyOffset_;
}

// ---- TOutboxWriter --------------------------------------------------------

TOutboxWriter::TOutboxWriter(std::string outboxDirectory, TOutboxEntry entry)
    : outboxDirectory_(std::move(outboxDirectory)), entry_(std::move(entry)) {
    buffer_.reserve(kWriteBuffer);
}

// The source is marked as committed, so its destructor does not unlink the file that this writer
// has taken over.
TOutboxWriter::TOutboxWriter(TOutboxWriter&& other) noexcept
    : outboxDirectory_(std::move(other.outboxDirectory_)),
      entry_(std::move(other.entry_)),
      buffer_(std::move(other.buffer_)),
      committed_(std::exchange(other.committed_, true)) {}

// A writer dropped before Commit, by an exception for instance, removes its file from tmp/. A
// spool has an empty outboxDirectory_, and its path_ is the folder, so nothing is unlinked for it.
TOutboxWriter::~TOutboxWriter() {
    if (!committed_ && !outboxDirectory_.empty() && !entry_.path_.empty()) ::unlink(entry_.path_.c_str());
}

// Expects a line without its line end and adds CRLF itself.
void TOutboxWriter::AppendLine(std::string_view line) {
    if (buffer_.size() + line.size() + 2 > kWriteBuffer) Flush();
    // A line this long goes straight to the file. The order holds because the test above has
    // already flushed whatever was waiting in the buffer.
    if (line.size() >= kWriteBuffer) {
        WriteAll(entry_.fd_, line.data(), line.size(), entry_.path_);
    } else {
        buffer_.append(line);
    }
    buffer_.append("\r\n");
}

void TOutboxWriter::Flush() {
    WriteAll(entry_.fd_, buffer_.data(), buffer_.size(), entry_.path_);
    buffer_.clear();
}

TOutboxEntry TOutboxWriter::Commit() {
    Flush();
    // A spool skips all this: it has no name to move and need not outlive a crash.
    if (!outboxDirectory_.empty()) {
        const TOutbox outbox(outboxDirectory_);
        // The data must be on disk before the rename; otherwise a crash could leave a name in new/
        // whose content was never written.
        if (::fsync(entry_.fd_) != 0) throw TOutboxError(SystemError("cannot sync", entry_.path_));
        const std::string target = outbox.Path("new", entry_.id_);
        if (::rename(entry_.path_.c_str(), target.c_str()) != 0)
            throw TOutboxError(SystemError("cannot move into the outbox", entry_.path_));
        // From here on path_ names the message in new/, and that is what Remove later deletes.
        entry_.path_ = target;
        // Set before SyncFolder, which may throw: the destructor would otherwise unlink the
        // message that has just arrived in new/.
        committed_ = true;
        outbox.SyncFolder("new");
    }
    committed_ = true;
    // The descriptor goes along with its lock, so the caller can send the message at once while
    // Take in another process passes it by.
    return std::move(entry_);
}

// ---- TOutbox --------------------------------------------------------------

std::string StateDirectory() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/ostrel-vorbel";
    return HomeDirectory() + "/.local/state/ostrel-vorbel";
}

std::string TOutbox::DefaultDirectory() { return StateDirectory() + "/outbox"; }

TOutbox::TOutbox(std::string directory) : directory_(std::move(directory)) {}

std::string TOutbox::Path(const char* folder, const std::string& id) const {
    return directory_ + "/" + folder + "/" + id;
}

// The folders are siblings under one directory because rename cannot cross file systems.
void TOutbox::Prepare() const {
    for (const char* folder : {"tmp", "new", "failed"}) MakeFolders(directory_ + "/" + folder);
}

// Syncing a file does not secure its name; the folder needs an fsync of its own before a rename or
// an unlink is sure to survive a crash.
void TOutbox::SyncFolder(const char* folder) const {
    const std::string path = directory_ + "/" + folder;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw TOutboxError(SystemError("cannot open", path));
    const int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0) throw TOutboxError(SystemError("cannot sync", path));
}

std::string TOutbox::NewId() const {
    // Seconds and microseconds of fixed width sort by time as text; the
    // process and a counter tell apart the ids of one microsecond.
    static std::atomic<unsigned> counter{0};
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char id[80];
    // With 1700000000 seconds and 123456 nanoseconds the id starts with "1700000000.000123",
    // followed by the process and the counter. IdTime depends on the seconds coming first.
    std::snprintf(id, sizeof id, "%010lld.%06ld.%d.%u", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                  static_cast<int>(::getpid()), ++counter);
    return id;
}

// strtoll stops at the first dot, so "1700000000.000123.4242.7" gives 1700000000. A name without
// leading digits gives 0.
int64_t TOutbox::IdTime(const std::string& id) { return std::strtoll(id.c_str(), nullptr, 10); }

// Optional fields are left out when empty, and ParseEnvelope then keeps their defaults. Throws if
// a value holds a line break, so callers build the text before they touch a file.
std::string TOutbox::EnvelopeText(const TOutboxEnvelope& e) {
    std::string text = std::string(kFormatKey) + ": " + kFormatVersion + "\n";
    auto add = [&text](const char* key, const std::string& value) {
        CheckValue(key, value);
        text += key;
        text += ": ";
        text += value;
        text += '\n';
    };
    // Written even when empty: "Sender: " still has its colon and space, so it parses back to an
    // empty sender.
    add("Sender", e.From);
    for (const std::string& recipient : e.Recipients) add("Recipient", recipient);
    add("Host", e.Host);
    add("Port", e.Port);
    add("Security", e.Security);
    if (!e.User.empty()) add("User", e.User);
    if (!e.CaFile.empty()) add("CA-File", e.CaFile);
    if (!e.Auth.empty()) add("Auth", e.Auth);
    if (!e.ClientCertFile.empty()) add("Client-Cert-File", e.ClientCertFile);
    if (!e.ClientKeyFile.empty()) add("Client-Key-File", e.ClientKeyFile);
    if (!e.PasswordCommand.empty()) add("Password-Command", e.PasswordCommand);
    if (e.TimeoutSeconds > 0) add("Timeout", std::to_string(e.TimeoutSeconds));
    if (!e.DsnNotify.empty()) add("DSN-Notify", e.DsnNotify);
    if (!e.DsnReturn.empty()) add("DSN-Return", e.DsnReturn);
    if (!e.DsnEnvelopeId.empty()) add("DSN-Envelope-Id", e.DsnEnvelopeId);
    if (e.EightBit) add("Body", "8BITMIME");
    add("Tries", std::to_string(e.Tries));
    if (!e.LastReply.empty()) add("Last-Reply", CleanReply(e.LastReply));
    // The last line already ends in a line break, so one more makes the blank line that
    // ReadEnvelopeBlock looks for. The size of this text is therefore the offset of the message.
    return text + "\n";
}

TOutboxEnvelope TOutbox::ParseEnvelope(const std::string& text) {
    TOutboxEnvelope e;
    bool ours = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) break;
        // Only the first ": " splits the line, so a value may hold more of them: "Last-Reply: 450
        // 4.2.1: busy" gives "450 4.2.1: busy".
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) throw TOutboxError("not an outbox envelope line: " + line);
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        // Text that is no number, and a negative one, both give 0.
        auto number = [&value] { return std::max(0, std::atoi(value.c_str())); };
        if (key == kFormatKey) ours = value == kFormatVersion;
        else if (key == "Sender") e.From = value;
        else if (key == "Recipient") e.Recipients.push_back(value);
        else if (key == "Host") e.Host = value;
        else if (key == "Port") e.Port = value;
        else if (key == "Security") e.Security = value;
        else if (key == "User") e.User = value;
        else if (key == "CA-File") e.CaFile = value;
        else if (key == "Auth") e.Auth = value;
        else if (key == "Client-Cert-File") e.ClientCertFile = value;
        else if (key == "Client-Key-File") e.ClientKeyFile = value;
        else if (key == "Password-Command") e.PasswordCommand = value;
        else if (key == "Timeout") e.TimeoutSeconds = number();
        else if (key == "Tries") e.Tries = number();
        else if (key == "Last-Reply") e.LastReply = value;
        else if (key == "DSN-Notify") e.DsnNotify = value;
        else if (key == "DSN-Return") e.DsnReturn = value;
        else if (key == "DSN-Envelope-Id") e.DsnEnvelopeId = value;
        else if (key == "Body") e.EightBit = value == "8BITMIME";
        // Keys of a later version are read past.
    }
    // Tested after the loop, so the format line may stand anywhere in the block, and a file of
    // another version is refused even if all its other keys are known.
    if (!ours) throw TOutboxError("not an outbox file of version 1");
    if (e.Recipients.empty()) throw TOutboxError("an outbox file without a recipient");
    return e;
}

// The returned writer holds a locked file in tmp/ with the envelope already written. Nothing shows
// in new/ until Commit.
TOutboxWriter TOutbox::Begin(const TOutboxEnvelope& envelope) const {
    const std::string text = EnvelopeText(envelope);
    Prepare();
    TOutboxEntry entry;
    entry.id_ = NewId();
    entry.path_ = Path("tmp", entry.id_);
    entry.envelope_ = envelope;
    // O_EXCL makes the call fail if the id is already taken, instead of writing into another
    // message's file. The mode keeps the message private to the user.
    entry.fd_ = ::open(entry.path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (entry.fd_ < 0) throw TOutboxError(SystemError("cannot make", entry.path_));
    // Locked from the start, so the lock goes with the file into new/.
    ::flock(entry.fd_, LOCK_EX);
    entry.bodyOffset_ = static_cast<off_t>(text.size());
    // The writer takes the entry before the first write, so that its destructor removes the file
    // from tmp/ if that write fails.
    TOutboxWriter writer(directory_, std::move(entry));
    WriteAll(writer.entry_.fd_, text.data(), text.size(), writer.entry_.path_);
    return writer;
}

// Makes the same layout as Begin, but in a file without a name that vanishes when its descriptor
// is closed. It needs no outbox folders, no id and no lock.
TOutboxWriter TOutbox::Spool(const TOutboxEnvelope& envelope) {
    const std::string text = EnvelopeText(envelope);
    std::string folder = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') folder = tmp;
    TOutboxEntry entry;
    // Together with O_TMPFILE, O_EXCL means that the file can never be given a name later.
    entry.fd_ = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600);
    if (entry.fd_ < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = folder + "/ostrel-vorbel-spool.XXXXXX";
        entry.fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (entry.fd_ < 0) throw TOutboxError(SystemError("cannot make a spool file in", folder));
        ::unlink(name.c_str());
    }
    // Only the folder, for use in error messages; the file itself has no path.
    entry.path_ = folder;
    entry.envelope_ = envelope;
    entry.bodyOffset_ = static_cast<off_t>(text.size());
    // The empty directory marks a spool: Commit then only flushes, and the destructor unlinks
    // nothing.
    TOutboxWriter writer({}, std::move(entry));
    WriteAll(writer.entry_.fd_, text.data(), text.size(), folder);
    return writer;
}

namespace {

// A folder that does not exist yet gives an empty list. Names with a leading dot are skipped, and
// the sort puts ids in order of time because their time fields have a fixed width.
std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        if (errno == ENOENT) return names;
        throw TOutboxError(SystemError("cannot read", folder));
    }
    while (const dirent* item = ::readdir(dir))
        if (item->d_name[0] != '.') names.emplace_back(item->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> TOutbox::Ids() const { return FilesOf(directory_ + "/new"); }

std::vector<std::string> TOutbox::FailedIds() const { return FilesOf(directory_ + "/failed"); }

// nullopt means that there is nothing to do for this id now: the file is gone, another process
// holds it, or it was replaced meanwhile. A file that is no valid outbox file throws instead.
std::optional<TOutboxEntry> TOutbox::Take(const std::string& id) const {
    TOutboxEntry entry;
    entry.id_ = id;
    entry.path_ = Path("new", id);
    entry.fd_ = ::open(entry.path_.c_str(), O_RDWR | O_CLOEXEC);
    if (entry.fd_ < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw TOutboxError(SystemError("cannot open", entry.path_));
    }
    // Does not wait: a message that another process is sending is passed over. On this return the
    // entry's destructor closes the descriptor.
    if (::flock(entry.fd_, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    // The lock may have come after its holder sent the file (and removed
    // it) or kept it again (a new file under the same name).
    struct stat held {}, named {};
    // Suppose the file was opened while another process held it, and that process then kept the
    // message. The lock obtained is on the old inode while the name leads to a new one, so the two
    // differ and the stale copy is not sent.
    if (::fstat(entry.fd_, &held) != 0 || ::stat(entry.path_.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev)
        return std::nullopt;
    entry.envelope_ = ParseEnvelope(ReadEnvelopeBlock(entry.fd_, entry.path_, entry.bodyOffset_));
    return entry;
}

// Takes no lock, so it also works while the message is being sent. Rewrite replaces files by
// rename, so the file opened here is a whole one, old or new.
std::optional<TOutboxEnvelope> TOutbox::Peek(const std::string& id, off_t& size) const {
    const std::string path = Path("new", id);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    off_t offset = 0;
    try {
        const TOutboxEnvelope envelope = ParseEnvelope(ReadEnvelopeBlock(fd, path, offset));
        ::fstat(fd, &info);
        ::close(fd);
        // Set only on success; the caller's size is untouched when nullopt is returned or an
        // exception leaves.
        size = info.st_size - offset;
        return envelope;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// A file already gone counts as removed. The sync matters because a message already sent could
// otherwise be back in new/ after a crash and go out a second time.
void TOutbox::Remove(TOutboxEntry& entry) const {
    if (::unlink(entry.path_.c_str()) != 0 && errno != ENOENT)
        throw TOutboxError(SystemError("cannot remove", entry.path_));
    SyncFolder("new");
}

// Writes a full copy because the envelope stands before the message and may change its length:
// going from 9 to 10 tries adds a byte. The entry still refers to the old file and its lock; the
// new file carries none.
void TOutbox::Rewrite(TOutboxEntry& entry, const TOutboxEnvelope& envelope, const char* folder) const {
    Prepare();
    const std::string text = EnvelopeText(envelope);
    const std::string temporary = Path("tmp", entry.id_ + "." + std::to_string(::getpid()) + "." + folder);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw TOutboxError(SystemError("cannot make", temporary));
    try {
        WriteAll(fd, text.data(), text.size(), temporary);
        std::string buffer(kWriteBuffer, '\0');
        // Starts at the old envelope's end, since the new envelope has already been written in its
        // place.
        for (off_t at = entry.bodyOffset_;;) {
            const ssize_t n = ::pread(entry.fd_, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw TOutboxError(SystemError("cannot read", entry.path_));
            if (n == 0) break;
            WriteAll(fd, buffer.data(), static_cast<size_t>(n), temporary);
            at += n;
        }
        // As in Commit, the copy is on disk before the rename lets it replace or join the stored
        // messages. Any failure up to that point removes the copy and leaves the original as it
        // was.
        if (::fsync(fd) != 0) throw TOutboxError(SystemError("cannot sync", temporary));
        ::close(fd);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    const std::string target = Path(folder, entry.id_);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw TOutboxError(SystemError("cannot move into", target));
    }
    SyncFolder(folder);
}

// tries is stored as given, while Fail adds one itself. A recipient list replaces the stored one
// and null leaves it alone; an empty list would make a file that ParseEnvelope refuses.
void TOutbox::Keep(TOutboxEntry& entry, int tries, const std::string& reply,
                   const std::vector<std::string>* recipients) const {
    TOutboxEnvelope envelope = entry.envelope_;
    envelope.Tries = tries;
    envelope.LastReply = reply;
    if (recipients) envelope.Recipients = *recipients;
    Rewrite(entry, envelope, "new");
}

// Only adds the copy in failed/; the file in new/ stays until Remove is called. In this order a
// crash in between leaves the message in both folders and not in neither.
void TOutbox::Fail(TOutboxEntry& entry, const std::string& reply, const std::vector<std::string>* recipients) const {
    TOutboxEnvelope envelope = entry.envelope_;
    envelope.Tries += 1;
    envelope.LastReply = reply;
    if (recipients) envelope.Recipients = *recipients;
    Rewrite(entry, envelope, "failed");
}

void TOutbox::Tidy() const {
    const time_t now = ::time(nullptr);
    for (const std::string& name : FilesOf(directory_ + "/tmp")) {
        const std::string path = Path("tmp", name);
        struct stat info {};
        // The age counts from the last write: after 36 hours, 129600 seconds, without one the file
        // is removed. A writer still at work renews the time with each flush.
        if (::stat(path.c_str(), &info) == 0 && now - info.st_mtime > kStaleSeconds) ::unlink(path.c_str());
    }
}

// Holds one lock file for the whole outbox, apart from the locks on single messages. Without wait,
// a lock held elsewhere is no error: fd_ is then -1.
TOutbox::TFlushLock::TFlushLock(const TOutbox& outbox, bool wait) {
    outbox.Prepare();
    const std::string path = outbox.directory_ + "/lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw TOutboxError(SystemError("cannot open", path));
    int locked;
    // A signal may interrupt the wait, which is no refusal, so the call is repeated. Other errors
    // end the loop.
    do locked = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Closing releases the lock. The lock file itself stays, so that all processes keep locking the
// same inode.
TOutbox::TFlushLock::~TFlushLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool IsTemporaryFailure(uint16_t error, const std::string& reply) {
    namespace code = platform::socket_error;
    // One number carries two kinds of error: from 10000 up it is a socket or TLS error, below that
    // an SMTP reply code.
    if (error >= 10000) {
        // These are failures that trying again is not expected to cure, such as an unknown host or
        // an untrusted certificate. Others, like a lost connection, fall through to the greeting
        // test.
        switch (error) {
        case code::kHostNotFound:
        case code::kNoAddress:
        case code::kNonRecoverable:
        case code::kTlsCaFileUnusable:
        case code::kTlsHandshakeFailed:
        case code::kTlsCertificateUntrusted:
        case code::kTlsCertificateOtherHost:
        case code::kTlsNoCommonVersion:
        case code::kTlsPlainDataWaiting:
        case code::kTlsNotOffered:
        case code::kTlsClientCertificateUnusable: return false;
        default: break;
        }
        // A greeting other than 220 ends the session as a closed
        // connection; the greeting's own code says whether to try again.
        int32_t replyCode = 0;
        // kInterrupted with the reply "554 no service" is permanent, while "421 busy", or a reply
        // that does not parse, counts as temporary.
        return !(error == code::kInterrupted && smtp::TCustomSmtpClient::ParseReplyLine(reply, replyCode) &&
                 replyCode >= 500 && replyCode < 600);
    }
    // 450 is temporary; 550 is not, and neither is 0.
    return error >= 400 && error < 500;
}

}  // namespace app
