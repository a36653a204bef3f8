// TAsyncSocket over non-blocking POSIX sockets: name lookup on a helper
// thread, connect, the level-triggered data-available rule, batched sending
// with back-pressure, and the close paths with their at-most-once
// session-closed report (the transport contract the SMTP client relies on).
//
// Sending. Bytes count as "sent" for the client once they are in the outgoing
// batch; the batch goes to the kernel in large writes: at once when it passes
// kWriteThreshold, otherwise from the prepare hook just before the loop waits.
// The data-sent report is a DeferredCall, so a message of a million lines
// costs neither a system call nor an allocation per line. When the kernel
// stops taking bytes and more than kSendCap wait, the report is held until
// writability has drained the batch: memory stays bounded and a peer that
// does not read stops the sender.
#include "platform/AsyncSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/SocketErrors.h"
#include "platform/Text.h"

namespace platform {

namespace {

constexpr size_t kWriteThreshold = 64 * 1024;
constexpr size_t kSendCap = 256 * 1024;

std::atomic<uint64_t> g_droppedLookupResults{0};

// The send errors that mean the connection is gone: the client expects a
// session-closed report for these, not an exception.
bool IsConnectionGone(int code) {
    using namespace socket_error;
    return code == kInvalidArgument || code == kNotASocket || code == kConnectionAborted || code == kConnectionReset ||
           code == kNotConnected;
}

// connect() errors that are the attempt's outcome rather than a refusal to
// start: reported through OnSessionConnected from the loop, as a
// non-blocking connect on the desktop platform would.
bool IsConnectOutcome(int err) {
    return err == ECONNREFUSED || err == ETIMEDOUT || err == ECONNRESET || err == EHOSTUNREACH || err == EHOSTDOWN;
}

std::string Describe(int code) {
    return SocketErrorText(code) + " (error #" + std::to_string(code) + ")";
}

struct NumericAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

bool ParseNumeric(const std::string& text, NumericAddress& out) {
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        std::memcpy(&out.storage, &v4, sizeof v4);
        out.length = sizeof v4;
        out.family = AF_INET;
        return true;
    }
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        std::memcpy(&out.storage, &v6, sizeof v6);
        out.length = sizeof v6;
        out.family = AF_INET6;
        return true;
    }
    return false;
}

std::string AddressText(int family, const void* addr) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, addr, buf, sizeof buf)) return {};
    return buf;
}

// Literal IPv4 or IPv6 address in its canonical text, or empty.
std::string LiteralAddress(const std::string& host) {
    NumericAddress numeric;
    if (!ParseNumeric(host, numeric)) return {};
    if (numeric.family == AF_INET)
        return AddressText(AF_INET, &reinterpret_cast<const sockaddr_in*>(&numeric.storage)->sin_addr);
    return AddressText(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&numeric.storage)->sin6_addr);
}

// Runs on the helper thread: the first IPv4 address, else the first IPv6 one.
void Resolve(const std::string& host, std::string& address, int& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    errno = 0;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    int saved = errno;
    if (rc != 0) {
        error = SocketErrorFromLookup(rc, saved);
        return;
    }
    std::string v6;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && address.empty())
            address = AddressText(AF_INET, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
        else if (ai->ai_family == AF_INET6 && v6.empty())
            v6 = AddressText(AF_INET6, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr);
    }
    ::freeaddrinfo(res);
    if (address.empty()) address = std::move(v6);
    error = address.empty() ? socket_error::kNoAddress : 0;
}

}  // namespace

// ------------------------------------------------------------------ Impl

class TAsyncSocket::Impl {
public:
    Impl(TAsyncSocket& owner, EventLoop& loop);
    ~Impl();

    void Shutdown();

    void DnsLookup(const std::string& host);
    void CancelDnsLookup();
    void Connect();
    int Receive(void* buffer, int count);
    void Put(const void* data, size_t count) { out_.append(static_cast<const char*>(data), count); }
    void SendText(const std::string& text);
    void Close();
    void Abort();
    size_t Buffered() const { return out_.size() - outPos_; }
    int Handle() const { return fd_; }

private:
    // The report as a DeferredCall: scheduling it allocates nothing.
    struct Report final : DeferredCall {
        Report(Impl* self, void (Impl::*fn)()) : self(self), fn(fn) {}
        void RunDeferred() override { (self->*fn)(); }
        Impl* self;
        void (Impl::*fn)();
    };

    using Event = TSocketEvent TAsyncSocket::*;

    // Fire from the loop: an exception escaping the handler is dropped, and
    // also aborts the connection unless `dropOnly`. Returns false when the
    // handler destroyed the socket.
    bool FireFromLoop(Event event, int error, bool dropOnly = false);
    // Fire inside a call of the user: exceptions pass to the caller.
    void FireInCall(Event event, int error);

    // Closes the handle; true when one was open. Never fires an event.
    bool CloseHandle(bool graceful, bool reset);
    void AbortConnection();  // after an escaped exception: no lookup cancel

    void OnIo(unsigned ready);
    void ConnectCompleted();
    void ConnectFailed(int code);
    void ReadReady();
    void PeerClosed(int code);
    void WriteReady();
    void PrepareFlush();
    void ReportDataSent();
    void ReportConnectFailure();
    void LookupFinished(uint64_t generation, const std::string& address, int error);

    // Writes the committed bytes until the kernel refuses; 0 or the mapped
    // error of a failed write.
    int Flush();
    void Compact();
    void WatchWrite(bool on);
    void WriteFailedFromLoop(int code);
    size_t Unflushed() const { return committed_ - outPos_; }

    TAsyncSocket& owner_;
    EventLoop& loop_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);

    int fd_ = -1;
    uint64_t connection_ = 0;  // changes whenever a handle is opened or closed
    bool closeReported_ = true;

    bool lookupPending_ = false;
    uint64_t lookupGeneration_ = 0;

    // out_[outPos_, committed_) waits for the kernel; out_[committed_, end)
    // was queued by QueueBytes and waits for the next SendText.
    std::string out_;
    size_t outPos_ = 0;
    size_t committed_ = 0;
    bool writeWatched_ = false;
    bool sentHeld_ = false;
    int connectError_ = 0;

    Report dataSent_{this, &Impl::ReportDataSent};
    Report connectFailure_{this, &Impl::ReportConnectFailure};
    int hookId_ = 0;
};

TAsyncSocket::Impl::Impl(TAsyncSocket& owner, EventLoop& loop) : owner_(owner), loop_(loop) {
    hookId_ = loop_.AddPrepareHook([this] { PrepareFlush(); });
}

TAsyncSocket::Impl::~Impl() {
    loop_.Cancel(dataSent_);
    loop_.Cancel(connectFailure_);
    if (fd_ >= 0) {
        loop_.Unwatch(fd_);
        ::close(fd_);
    }
    loop_.RemovePrepareHook(hookId_);
}

void TAsyncSocket::Impl::Shutdown() {
    // Handlers run here inside a destructor: nothing may escape.
    try {
        CancelDnsLookup();
    } catch (...) {
    }
    try {
        Close();
    } catch (...) {
    }
    // Whatever a handler started meanwhile ends silently.
    lookupPending_ = false;
    ++lookupGeneration_;
    CloseHandle(false, true);
    alive_.reset();
}

bool TAsyncSocket::Impl::FireFromLoop(Event event, int error, bool dropOnly) {
    TSocketEvent handler = owner_.*event;  // a copy: the handler may rebind the event
    if (!handler) return true;
    std::weak_ptr<char> alive = alive_;
    try {
        handler(&owner_, static_cast<uint16_t>(error));
    } catch (...) {
        if (alive.expired()) return false;
        if (!dropOnly) AbortConnection();
    }
    return !alive.expired();
}

void TAsyncSocket::Impl::FireInCall(Event event, int error) {
    TSocketEvent handler = owner_.*event;
    if (handler) handler(&owner_, static_cast<uint16_t>(error));
}

bool TAsyncSocket::Impl::CloseHandle(bool graceful, bool reset) {
    loop_.Cancel(dataSent_);
    loop_.Cancel(connectFailure_);
    bool wasOpen = fd_ >= 0;
    if (wasOpen) {
        loop_.Unwatch(fd_);
        if (graceful && owner_.state_ == wsConnected) {
            Flush();  // best effort: what the kernel takes now
            ::shutdown(fd_, SHUT_WR);
        }
        if (reset) {
            linger l{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(fd_);
        fd_ = -1;
        ++connection_;
    }
    out_.clear();
    outPos_ = committed_ = 0;
    writeWatched_ = false;
    sentHeld_ = false;
    owner_.state_ = wsClosed;
    return wasOpen;
}

void TAsyncSocket::Impl::AbortConnection() {
    if (CloseHandle(false, true) && !closeReported_) {
        closeReported_ = true;
        FireFromLoop(&TAsyncSocket::OnSessionClosed, 0, true);
    }
}

// --- name lookup

void TAsyncSocket::Impl::DnsLookup(const std::string& host) {
    // A new lookup supersedes a pending one without a report.
    lookupPending_ = false;
    ++lookupGeneration_;
    owner_.dnsResult_.clear();
    if (host.empty()) throw ESocketException("DNS lookup: host name is empty");

    std::string literal = LiteralAddress(host);
    if (!literal.empty()) {
        owner_.dnsResult_ = literal;
        FireInCall(&TAsyncSocket::OnDnsLookupDone, 0);
        return;
    }

    const uint64_t generation = lookupGeneration_;
    std::weak_ptr<char> alive = alive_;
    Impl* self = this;
    std::shared_ptr<LoopLink> link = loop_.Link();
    try {
        // The helper thread holds only the link and its own copies; it never
        // touches the socket. The result is dropped on the loop thread when
        // the socket is gone or the lookup was cancelled or superseded.
        std::thread([link, host, generation, alive, self]() {
            std::string address;
            int error = 0;
            Resolve(host, address, error);
            link->Post([alive, self, generation, address = std::move(address), error] {
                if (!alive.expired())
                    self->LookupFinished(generation, address, error);
                else
                    g_droppedLookupResults.fetch_add(1, std::memory_order_relaxed);
            });
        }).detach();
    } catch (const std::system_error& e) {
        throw ESocketException(std::string("DNS lookup: cannot start the lookup: ") + e.what());
    }
    lookupPending_ = true;
}

void TAsyncSocket::Impl::LookupFinished(uint64_t generation, const std::string& address, int error) {
    if (!lookupPending_ || generation != lookupGeneration_) {
        g_droppedLookupResults.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    lookupPending_ = false;
    if (error == 0)
        owner_.dnsResult_ = address;
    else
        owner_.lastError_ = error;
    FireFromLoop(&TAsyncSocket::OnDnsLookupDone, error);
}

void TAsyncSocket::Impl::CancelDnsLookup() {
    if (!lookupPending_) return;
    lookupPending_ = false;
    ++lookupGeneration_;
    FireInCall(&TAsyncSocket::OnDnsLookupDone, socket_error::kInterrupted);
}

// --- connect

void TAsyncSocket::Impl::Connect() {
    if (fd_ >= 0) throw ESocketException("Connect: socket is already open");
    // Missing or unknown port, address or protocol: LastError is left alone.
    int port = ResolveServicePort(owner_.port_);
    if (port < 0) throw ESocketException("Connect: cannot resolve port '" + owner_.port_ + "'");
    std::string proto = Trim(owner_.proto_);
    std::transform(proto.begin(), proto.end(), proto.begin(), [](unsigned char c) { return std::tolower(c); });
    if (proto != "tcp") throw ESocketException("Connect: unsupported protocol '" + owner_.proto_ + "'");
    NumericAddress addr;
    if (owner_.addr_.empty()) throw ESocketException("Connect: no address");
    if (!ParseNumeric(owner_.addr_, addr))
        throw ESocketException("Connect: '" + owner_.addr_ + "' is not a numeric address");
    if (addr.family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&addr.storage)->sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6*>(&addr.storage)->sin6_port = htons(static_cast<uint16_t>(port));

    int fd = ::socket(addr.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        owner_.lastError_ = SocketErrorFromErrno(errno);
        throw ESocketException("Connect: cannot create socket: " + Describe(owner_.lastError_));
    }
    // One short command line must not wait for Nagle.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    int err = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr.storage), addr.length) != 0) err = errno;
    if (err != 0 && err != EINPROGRESS && err != EINTR && !IsConnectOutcome(err)) {
        ::close(fd);
        owner_.lastError_ = SocketErrorFromErrno(err);
        throw ESocketException("Connect: " + Describe(owner_.lastError_));
    }

    fd_ = fd;
    ++connection_;
    closeReported_ = false;
    out_.clear();
    outPos_ = committed_ = 0;
    writeWatched_ = sentHeld_ = false;
    owner_.state_ = wsConnectPending;
    // Even an attempt that ended at once is reported from the loop.
    if (IsConnectOutcome(err)) {
        connectError_ = SocketErrorFromErrno(err);
        loop_.Schedule(connectFailure_);
    } else {
        loop_.Watch(fd_, EventLoop::kWrite, [this](unsigned ready) { OnIo(ready); });
    }
}

void TAsyncSocket::Impl::OnIo(unsigned ready) {
    if (owner_.state_ == wsConnectPending) {
        ConnectCompleted();
        return;
    }
    std::weak_ptr<char> alive = alive_;
    const uint64_t connection = connection_;
    // Reading first: data that arrived before a hang-up is delivered before
    // a write finds the connection gone.
    if (ready & EventLoop::kRead) {
        ReadReady();
        if (alive.expired() || connection != connection_) return;
    }
    if (ready & EventLoop::kWrite) WriteReady();
}

void TAsyncSocket::Impl::ConnectCompleted() {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == EINPROGRESS || err == EALREADY) return;  // not yet
    if (err != 0) {
        ConnectFailed(SocketErrorFromErrno(err));
        return;
    }
    owner_.state_ = wsConnected;
    loop_.ChangeEvents(fd_, EventLoop::kRead);
    FireFromLoop(&TAsyncSocket::OnSessionConnected, 0);
}

void TAsyncSocket::Impl::ConnectFailed(int code) {
    owner_.lastError_ = code;
    loop_.Unwatch(fd_);  // a failed socket stays "ready" for ever
    const uint64_t connection = connection_;
    // The handle stays open during the handler, so a Close() there reports
    // OnSessionClosed(0) inside that call, which the SMTP client relies on.
    if (!FireFromLoop(&TAsyncSocket::OnSessionConnected, code)) return;
    if (connection == connection_ && fd_ >= 0) {
        closeReported_ = true;  // nothing was open: no session-closed report
        CloseHandle(false, false);
    }
}

void TAsyncSocket::Impl::ReportConnectFailure() {
    if (fd_ >= 0 && owner_.state_ == wsConnectPending) ConnectFailed(connectError_);
}

// --- reading

void TAsyncSocket::Impl::ReadReady() {
    if (fd_ < 0 || owner_.state_ != wsConnected) return;
    char byte;
    ssize_t n;
    do {
        n = ::recv(fd_, &byte, 1, MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        if (!owner_.OnDataAvailable) {
            // Nobody takes data: drop it, or level-triggered polling would spin.
            char junk[4096];
            while (::recv(fd_, junk, sizeof junk, 0) > 0) {
            }
            return;
        }
        // Unread data keeps the descriptor readable, so the loop calls again.
        FireFromLoop(&TAsyncSocket::OnDataAvailable, 0, true);
        return;
    }
    if (n == 0) {
        PeerClosed(0);
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    PeerClosed(SocketErrorFromErrno(errno));
}

void TAsyncSocket::Impl::PeerClosed(int code) {
    if (code) owner_.lastError_ = code;
    bool report = !closeReported_;
    closeReported_ = true;
    // All data was read (the peek found the end), so closing first changes
    // nothing the handler can see, and a Close() inside it finds nothing open.
    CloseHandle(false, false);
    if (report) FireFromLoop(&TAsyncSocket::OnSessionClosed, code);
}

int TAsyncSocket::Impl::Receive(void* buffer, int count) {
    if (count <= 0) return 0;
    if (fd_ < 0) {
        owner_.lastError_ = socket_error::kNotConnected;
        return -1;
    }
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(count), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        owner_.lastError_ = SocketErrorFromErrno(errno);
        return -1;
    }
}

// --- sending

int TAsyncSocket::Impl::Flush() {
    while (outPos_ < committed_) {
        ssize_t n = ::send(fd_, out_.data() + outPos_, committed_ - outPos_, MSG_NOSIGNAL);
        if (n > 0) {
            outPos_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        int code = n < 0 ? SocketErrorFromErrno(errno) : socket_error::kConnectionAborted;
        Compact();
        return code;
    }
    Compact();
    return 0;
}

void TAsyncSocket::Impl::Compact() {
    if (outPos_ == 0) return;
    if (outPos_ == out_.size()) {
        out_.clear();  // keeps the capacity
        outPos_ = committed_ = 0;
    } else if (outPos_ >= out_.size() / 2) {
        out_.erase(0, outPos_);
        committed_ -= outPos_;
        outPos_ = 0;
    }
}

void TAsyncSocket::Impl::WatchWrite(bool on) {
    if (on == writeWatched_ || fd_ < 0) return;
    writeWatched_ = on;
    loop_.ChangeEvents(fd_, EventLoop::kRead | (on ? EventLoop::kWrite : 0u));
}

void TAsyncSocket::Impl::SendText(const std::string& text) {
    if (fd_ < 0 || owner_.state_ != wsConnected) throw ESocketException("Send: socket is not connected");
    out_.append(text);
    committed_ = out_.size();
    // While writability is awaited the loop flushes; otherwise a full batch
    // goes out now and a small one waits for the prepare hook.
    if (!writeWatched_ && Unflushed() >= kWriteThreshold) {
        int code = Flush();
        if (code != 0) {
            owner_.lastError_ = code;
            if (!IsConnectionGone(code)) throw ESocketException("Send: " + Describe(code));
            bool wasOpen = CloseHandle(false, false);
            if (wasOpen && !closeReported_) {
                closeReported_ = true;
                FireInCall(&TAsyncSocket::OnSessionClosed, code);
            }
            return;
        }
        if (Unflushed() > 0) WatchWrite(true);
    }
    if (Unflushed() > kSendCap) {
        // Back-pressure: no report until writability has drained the batch.
        sentHeld_ = true;
        loop_.Cancel(dataSent_);
        WatchWrite(true);
    } else if (!sentHeld_) {
        loop_.Schedule(dataSent_);
    }
}

void TAsyncSocket::Impl::WriteFailedFromLoop(int code) {
    owner_.lastError_ = code;
    bool wasOpen = CloseHandle(false, false);
    if (wasOpen && !closeReported_) {
        closeReported_ = true;
        FireFromLoop(&TAsyncSocket::OnSessionClosed, code);
    }
}

void TAsyncSocket::Impl::WriteReady() {
    if (fd_ < 0 || owner_.state_ != wsConnected) return;
    int code = Flush();
    // From the loop every write error means the connection is gone.
    if (code != 0) {
        WriteFailedFromLoop(code);
        return;
    }
    if (Unflushed() == 0) WatchWrite(false);
    if (sentHeld_ && Unflushed() <= kWriteThreshold) {
        sentHeld_ = false;
        loop_.Schedule(dataSent_);
    }
}

void TAsyncSocket::Impl::PrepareFlush() {
    if (fd_ < 0 || owner_.state_ != wsConnected || writeWatched_ || Unflushed() == 0) return;
    int code = Flush();
    if (code != 0) {
        WriteFailedFromLoop(code);
        return;
    }
    if (Unflushed() > 0) WatchWrite(true);
}

void TAsyncSocket::Impl::ReportDataSent() {
    if (fd_ < 0 || owner_.state_ != wsConnected) return;
    FireFromLoop(&TAsyncSocket::OnDataSent, 0);
}

// --- closing

void TAsyncSocket::Impl::Close() {
    bool wasOpen = CloseHandle(true, false);
    if (wasOpen && !closeReported_) {
        closeReported_ = true;
        FireInCall(&TAsyncSocket::OnSessionClosed, 0);
    }
}

void TAsyncSocket::Impl::Abort() {
    std::weak_ptr<char> alive = alive_;
    CancelDnsLookup();
    if (alive.expired()) return;
    bool wasOpen = CloseHandle(false, true);
    if (wasOpen && !closeReported_) {
        closeReported_ = true;
        FireInCall(&TAsyncSocket::OnSessionClosed, 0);
    }
}

// ------------------------------------------------------------ TAsyncSocket

TAsyncSocket::TAsyncSocket(EventLoop& loop) : impl_(std::make_unique<Impl>(*this, loop)) {}

TAsyncSocket::~TAsyncSocket() { impl_->Shutdown(); }

void TAsyncSocket::SetAddr(const std::string& value) {
    if (value == addr_) return;
    if (state_ != wsClosed) throw ESocketException("Cannot change Addr if not closed");
    addr_ = value;
}

void TAsyncSocket::SetPort(const std::string& value) {
    if (value == port_) return;
    if (state_ != wsClosed) throw ESocketException("Cannot change Port if not closed");
    port_ = value;
}

void TAsyncSocket::SetProto(const std::string& value) {
    if (value == proto_) return;
    if (state_ != wsClosed) throw ESocketException("Cannot change Proto if not closed");
    proto_ = value;
}

void TAsyncSocket::DnsLookup(const std::string& host) { impl_->DnsLookup(host); }
void TAsyncSocket::CancelDnsLookup() { impl_->CancelDnsLookup(); }
void TAsyncSocket::Connect() { impl_->Connect(); }
int TAsyncSocket::Receive(void* buffer, int count) { return impl_->Receive(buffer, count); }

void TAsyncSocket::QueueBytes(const void* data, int count) {
    if (data && count > 0) impl_->Put(data, static_cast<size_t>(count));
}

void TAsyncSocket::SendText(const std::string& text) { impl_->SendText(text); }
void TAsyncSocket::Close() { impl_->Close(); }
void TAsyncSocket::Abort() { impl_->Abort(); }
size_t TAsyncSocket::BufferedBytes() const { return impl_->Buffered(); }
int TAsyncSocket::Descriptor() const { return impl_->Handle(); }

uint64_t DroppedLookupResults() { return g_droppedLookupResults.load(std::memory_order_relaxed); }

std::string TAsyncSocket::LocalHostName() {
    char name[64];
    if (::gethostname(name, sizeof name) != 0) throw ESocketException("Winsock.GetHostName failed");
    name[sizeof name - 1] = '\0';
    return name;
}

int ResolveServicePort(const std::string& service) {
    std::string s = Trim(service);
    if (s.empty()) return -1;
    if (std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        if (s.size() > 5) return -1;
        int port = std::stoi(s);
        return port >= 1 && port <= 65535 ? port : -1;
    }
    servent entry{};
    servent* found = nullptr;
    char buf[4096];
    if (::getservbyname_r(s.c_str(), "tcp", &entry, buf, sizeof buf, &found) != 0 || !found) return -1;
    return ntohs(static_cast<uint16_t>(found->s_port));
}

}  // namespace platform
