// SPDX-License-Identifier: MIT
// TAsyncSocket, in the order of a connection's life: name lookup, connect
// (its attempts run by a ConnectRace), the TLS handshake, reading with the
// level-triggered data-available rule, batched sending with back-pressure,
// and closing with its at-most-once session-closed report. The loop calls
// OnIo for the descriptor, the prepare hook before it waits, and the
// deferred reports; everything else runs inside a caller's call.
#include "platform/AsyncSocket.h"

#include <openssl/crypto.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/SocketErrors.h"
#include "platform/Text.h"

namespace platform {

namespace {

// A batch this large goes to the kernel at once instead of before the wait.
constexpr size_t kWriteThreshold = 64 * 1024;
// More than this waiting for the kernel holds the data-sent report.
constexpr size_t kSendCap = 256 * 1024;
// The plain bytes of TLS's largest record: while more is on its way, only
// whole records are made, and a smaller rest waits for the next batch or
// for the loop's wait.
constexpr size_t kTlsRecord = 16 * 1024;

// The send errors that mean the connection is gone: the client expects a
// session-closed report for these, not an exception. A TLS session that
// failed can carry nothing more either.
bool IsConnectionGone(int code) {
    using namespace socket_error;
    return code == kInvalidArgument || code == kNotASocket || code == kConnectionAborted || code == kConnectionReset ||
           code == kNotConnected || code == kTlsSessionFailed;
}

// The shortest attempt delay RFC 8305 section 8 allows.
constexpr std::chrono::milliseconds kShortestAttemptDelay{10};

}  // namespace

TAsyncSocket::TAsyncSocket(EventLoop& loop)
    : loop_(loop),
      lookup_(loop, [this](const std::vector<std::string>& addresses, int error) { LookupFinished(addresses, error); }),
      race_(
          loop, [this](const std::string& text) { ReportProgress(text); },
          [this](int fd, size_t index, int error) { ConnectEnded(fd, index, error); }) {
    prepareHook_ = loop_.AddPrepareHook([this] { FlushBeforeWait(); });
}

TAsyncSocket::~TAsyncSocket() {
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
    lookup_.Forget();
    CloseAndReport(CloseMode::Reset, 0, Delivery::None);
    loop_.RemovePrepareHook(prepareHook_);
}

void TAsyncSocket::SetWhileClosed(std::string& field, const std::string& value, const char* name) {
    if (value == field) return;
    if (state_ != wsClosed) throw ESocketException(std::string("Cannot change ") + name + " if not closed");
    field = value;
}

void TAsyncSocket::SetAddr(const std::string& value) {
    SetAddrList(value.empty() ? std::vector<std::string>{} : std::vector<std::string>{value});
}

void TAsyncSocket::SetAddrList(const std::vector<std::string>& value) {
    const std::string first = value.empty() ? std::string() : value.front();
    if (value == addrList_ && first == addr_) return;
    if (state_ != wsClosed) throw ESocketException("Cannot change Addr if not closed");
    addrList_ = value;
    addr_ = first;
}

void TAsyncSocket::SetConnectAttemptDelay(std::chrono::milliseconds value) {
    attemptDelay_ = std::max(value, kShortestAttemptDelay);
}

void TAsyncSocket::SetPort(const std::string& value) { SetWhileClosed(port_, value, "Port"); }

void TAsyncSocket::SetProto(const std::string& value) { SetWhileClosed(proto_, value, "Proto"); }

// ------------------------------------------------------------ name lookup

void TAsyncSocket::DnsLookup(const std::string& host) {
    lookup_.Forget();
    dnsResult_.clear();
    dnsResults_.clear();
    if (host.empty()) throw ESocketException("DNS lookup: host name is empty");

    std::string literal = LiteralAddress(host);
    if (!literal.empty()) {
        dnsResult_ = literal;
        dnsResults_ = {std::move(literal)};
        Fire(&TAsyncSocket::OnDnsLookupDone, 0, Delivery::InCall);
        return;
    }
    try {
        lookup_.Start(host);
    } catch (const std::system_error& e) {
        throw ESocketException(std::string("DNS lookup: cannot start the lookup: ") + e.what());
    }
}

void TAsyncSocket::LookupFinished(const std::vector<std::string>& addresses, int error) {
    if (error == 0) {
        dnsResults_ = addresses;
        const auto ipv4 = std::find_if(addresses.begin(), addresses.end(),
                                       [](const std::string& a) { return a.find(':') == std::string::npos; });
        dnsResult_ = ipv4 != addresses.end() ? *ipv4 : addresses.front();
    } else {
        lastError_ = error;
    }
    Fire(&TAsyncSocket::OnDnsLookupDone, error, Delivery::FromLoop);
}

void TAsyncSocket::CancelDnsLookup() {
    if (!lookup_.Pending()) return;
    lookup_.Forget();
    Fire(&TAsyncSocket::OnDnsLookupDone, socket_error::kInterrupted, Delivery::InCall);
}

// ---------------------------------------------------------------- connect

void TAsyncSocket::Connect() {
    if (fd_ >= 0 || attempting_) throw ESocketException("Connect: socket is already open");
    // Missing or unknown port, address or protocol: LastError is left alone.
    const int port = ResolveServicePort(port_);
    if (port < 0) throw ESocketException("Connect: cannot resolve port '" + port_ + "'");
    std::string proto = Trim(proto_);
    std::transform(proto.begin(), proto.end(), proto.begin(), [](unsigned char c) { return std::tolower(c); });
    if (proto != "tcp") throw ESocketException("Connect: unsupported protocol '" + proto_ + "'");
    if (addrList_.empty() || addr_.empty()) throw ESocketException("Connect: no address");
    std::vector<SocketAddress> addresses(addrList_.size());
    for (size_t i = 0; i < addrList_.size(); ++i)
        if (!ParseNumericAddress(addrList_[i], addresses[i]))
            throw ESocketException("Connect: '" + addrList_[i] + "' is not a numeric address");

    DropBatch();
    connectFailure_.clear();
    closeReported_ = false;
    attempting_ = true;
    ++connection_;
    state_ = wsConnectPending;
    std::weak_ptr<char> alive = alive_;
    const uint64_t connection = connection_;
    const bool outer = std::exchange(inConnect_, true);
    int error = 0;
    try {
        error = race_.Start(std::move(addresses), addrList_, static_cast<uint16_t>(port), attemptDelay_);
    } catch (...) {
        // A progress handler raised: the caller has the exception, and nothing stays under way.
        if (alive.expired()) throw;
        inConnect_ = outer;
        if (connection == connection_) CloseAndReport(CloseMode::Drop, 0, Delivery::None);
        throw;
    }
    if (alive.expired()) return;
    inConnect_ = outer;
    // Under way, or a handler closed the socket meanwhile.
    if (error == 0 || connection != connection_) return;
    CloseAndReport(CloseMode::Drop, 0, Delivery::None);
    lastError_ = error;
    std::string text = "Connect: " + race_.FailureText();
    if (addrList_.size() > 1) text += ", " + std::to_string(addrList_.size()) + " addresses tried";
    throw ESocketException(text);
}

void TAsyncSocket::ConnectTls(const TlsSettings& settings) {
    Connect();
    // (Unless a progress handler has closed the socket meanwhile.)
    if (attempting_) tlsAtConnect_ = settings;
}

void TAsyncSocket::OnIo(unsigned ready) {
    if (tlsPhase_ == TlsPhase::Handshake) {
        DriveHandshake();
        return;
    }
    std::weak_ptr<char> alive = alive_;
    const uint64_t connection = connection_;
    // Reading first: data that arrived before a hang-up is delivered before
    // a write finds the connection gone.
    if (ready & EventLoop::kRead) {
        ReadReady();
        if (alive.expired() || connection != connection_) return;
        WatchHeldOutput();
    }
    if (ready & EventLoop::kWrite) WriteReady();
}

void TAsyncSocket::ConnectEnded(int fd, size_t index, int error) {
    if (fd < 0) {
        if (addrList_.size() > 1)
            connectFailure_ =
                SocketErrorText(error) + ", " + std::to_string(addrList_.size()) + " addresses tried";
        ConnectFailed(error);
        return;
    }
    attempting_ = false;
    fd_ = fd;
    stream_ = std::make_unique<PlainStream>(fd);
    addr_ = addrList_[index];
    loop_.Watch(fd_, EventLoop::kRead, [this](unsigned ready) { OnIo(ready); });
    if (tlsAtConnect_) {
        // The session is reported once the handshake is done.
        BeginTls(*tlsAtConnect_);
        DropTlsAtConnect();
        DriveHandshake();
        return;
    }
    state_ = wsConnected;
    Fire(&TAsyncSocket::OnSessionConnected, 0, Delivery::FromLoop);
}

void TAsyncSocket::ConnectFailed(int error) {
    lastError_ = error;
    if (fd_ >= 0) loop_.Unwatch(fd_);  // a failed socket stays "ready" for ever
    const uint64_t connection = connection_;
    // The connection stays open during the handler (its descriptor, or its
    // attempts' place), so a Close() there reports OnSessionClosed(0) inside
    // that call, which the SMTP client relies on.
    if (!Fire(&TAsyncSocket::OnSessionConnected, error, Delivery::FromLoop)) return;
    // Otherwise no session was ever open: nothing to report.
    if (connection == connection_) CloseAndReport(CloseMode::Drop, 0, Delivery::None);
}

void TAsyncSocket::ReportProgress(const std::string& text) {
    Deliver(OnConnectProgress, inConnect_ ? Delivery::InCall : Delivery::FromLoop, static_cast<TObject*>(this), text);
}

// -------------------------------------------------------------------- TLS

void TAsyncSocket::StartTls(const TlsSettings& settings) {
    if (fd_ < 0 || state_ != wsConnected) throw ESocketException("Start TLS: socket is not connected");
    if (tlsPhase_ != TlsPhase::Off) throw ESocketException("Start TLS: TLS is on already");
    if (BufferedBytes() > 0) throw ESocketException("Start TLS: plain bytes wait in the send buffer");
    BeginTls(settings);
    // A server sends nothing between its go-ahead and our first handshake
    // message: whatever waits came from someone else, or too early.
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
        tlsRefusal_ = socket_error::kTlsPlainDataWaiting;
        tlsFailure_ = std::to_string(waiting) + " unencrypted bytes from " +
                      (settings.serverName.empty() ? addr_ : settings.serverName) +
                      " arrived before the TLS handshake; the connection is dropped unread";
    }
    loop_.Schedule(handshakeStep_);
}

void TAsyncSocket::DropTlsAtConnect() {
    if (tlsAtConnect_) WipeText(tlsAtConnect_->keyPassphrase);
    tlsAtConnect_.reset();
}

void TAsyncSocket::BeginTls(TlsSettings settings) {
    if (settings.serverName.empty()) settings.serverName = addr_;
    tlsFailure_.clear();
    auto session = std::make_unique<TlsSession>(fd_, settings);
    WipeText(settings.keyPassphrase);
    tls_ = session.get();
    stream_ = std::move(session);
    tlsPhase_ = TlsPhase::Handshake;
    WatchWrite(false);
}

void TAsyncSocket::DriveHandshake() {
    loop_.Cancel(handshakeStep_);
    if (fd_ < 0 || tlsPhase_ != TlsPhase::Handshake) return;
    if (tlsRefusal_ != 0) {
        HandshakeFailed(std::exchange(tlsRefusal_, 0));
        return;
    }
    const StreamResult r = tls_->Handshake();
    switch (r.status) {
    case StreamResult::kDone: HandshakeCompleted(); return;
    case StreamResult::kWouldBlock: WatchWrite(tls_->HeldBytes() > 0); return;
    case StreamResult::kEnd:
    case StreamResult::kFailed:
        tlsFailure_ = tls_->FailureText();
        HandshakeFailed(r.error);
        return;
    }
}

void TAsyncSocket::HandshakeCompleted() {
    tlsPhase_ = TlsPhase::On;
    // Text sent during the handshake goes out now.
    WatchWrite(Unflushed() > 0);
    std::weak_ptr<char> alive = alive_;
    const uint64_t connection = connection_;
    if (state_ == wsConnectPending) {
        state_ = wsConnected;
        Fire(&TAsyncSocket::OnSessionConnected, 0, Delivery::FromLoop);
    } else {
        Fire(&TAsyncSocket::OnTlsHandshakeDone, 0, Delivery::FromLoop);
    }
    // Records that came with the handshake's last ones are read already.
    if (!alive.expired() && connection == connection_ && stream_->HoldsUnread()) loop_.Schedule(unreadData_);
}

void TAsyncSocket::HandshakeFailed(int error) {
    if (state_ == wsConnectPending) {
        ConnectFailed(error);
        return;
    }
    const uint64_t connection = connection_;
    if (!Fire(&TAsyncSocket::OnTlsHandshakeDone, error, Delivery::FromLoop)) return;
    if (connection == connection_) LoseConnection(error, Delivery::FromLoop);
}

std::string TAsyncSocket::TlsVersion() const { return Secure() ? tls_->Version() : ""; }

// ---------------------------------------------------------------- reading

int TAsyncSocket::Receive(void* buffer, int count) {
    if (count <= 0) return 0;
    if (fd_ < 0) {
        lastError_ = socket_error::kNotConnected;
        return -1;
    }
    if (tlsPhase_ == TlsPhase::Handshake) {
        lastError_ = socket_error::kWouldBlock;
        return -1;
    }
    const StreamResult r = stream_->Read(buffer, static_cast<size_t>(count));
    WatchHeldOutput();
    switch (r.status) {
    case StreamResult::kDone: return static_cast<int>(r.bytes);
    case StreamResult::kEnd: return 0;
    case StreamResult::kWouldBlock: lastError_ = socket_error::kWouldBlock; return -1;
    case StreamResult::kFailed: break;
    }
    lastError_ = r.error;
    return -1;
}

void TAsyncSocket::ReadReady() {
    loop_.Cancel(unreadData_);
    if (fd_ < 0 || state_ != wsConnected || tlsPhase_ == TlsPhase::Handshake) return;
    const uint64_t connection = connection_;
    const StreamResult waiting = stream_->Peek();
    switch (waiting.status) {
    case StreamResult::kDone:
        if (!OnDataAvailable) {
            // Nobody takes data: drop it, or level-triggered polling would spin.
            char junk[4096];
            while (stream_->Read(junk, sizeof junk).status == StreamResult::kDone) {
            }
            return;
        }
        // Unread data keeps the descriptor readable, so the loop calls again;
        // what a TLS session holds does not, so it asks itself.
        if (Fire(&TAsyncSocket::OnDataAvailable, 0, Delivery::FromLoopDropFault) && connection == connection_ &&
            tlsPhase_ == TlsPhase::On && stream_->HoldsUnread())
            loop_.Schedule(unreadData_);
        return;
    case StreamResult::kWouldBlock: return;
    case StreamResult::kEnd:
    case StreamResult::kFailed:
        // The peek found the end, so every byte was read: closing before the
        // report hides nothing from the handler, and a Close() inside it finds
        // nothing open.
        LoseConnection(waiting.error, Delivery::FromLoop);
        return;
    }
}

// ---------------------------------------------------------------- sending

void TAsyncSocket::QueueBytes(const void* data, int count) {
    if (data && count > 0) AppendToBatch(static_cast<const char*>(data), static_cast<size_t>(count));
}

void TAsyncSocket::AppendToBatch(const char* data, size_t count) {
    if (wipeBatch_ && out_.size() + count > out_.capacity()) {
        // A growing string frees its old buffer unwiped: move by hand.
        std::string larger;
        larger.reserve(2 * (out_.size() + count));
        larger.append(out_);
        OPENSSL_cleanse(out_.data(), out_.size());
        out_.swap(larger);
    }
    out_.append(data, count);
}

void TAsyncSocket::SendSecretText(const std::string& text) {
    if (fd_ < 0 || state_ != wsConnected) throw ESocketException("Send: socket is not connected");
    wipeBatch_ = true;
    SendText(text);
}

void TAsyncSocket::SendText(const std::string& text) {
    if (fd_ < 0 || state_ != wsConnected) throw ESocketException("Send: socket is not connected");
    AppendToBatch(text.data(), text.size());
    committed_ = out_.size();
    // While writability is awaited the loop flushes; otherwise a full batch
    // goes out now and a small one waits for the prepare hook. During a TLS
    // handshake everything waits for its end.
    const bool handshake = tlsPhase_ == TlsPhase::Handshake;
    if (!handshake && !writeWatched_ && Unflushed() >= kWriteThreshold) {
        const int error = Flush(FlushAmount::WholeRecords);
        if (error != 0) {
            if (!IsConnectionGone(error)) {
                lastError_ = error;
                throw ESocketException("Send: " + DescribeSocketError(error));
            }
            LoseConnection(error, Delivery::InCall);
            return;
        }
        if (Flushable(FlushAmount::WholeRecords) > 0 || stream_->HeldBytes() > 0) WatchWrite(true);
    }
    if (Waiting() > kSendCap) {
        // Back-pressure: no report until writability has drained the batch.
        sentHeld_ = true;
        loop_.Cancel(dataSent_);
        if (!handshake) WatchWrite(true);
    } else if (!sentHeld_) {
        loop_.Schedule(dataSent_);
    }
}

void TAsyncSocket::WriteReady() {
    if (fd_ < 0 || state_ != wsConnected) return;
    const int error = Flush(FlushAmount::WholeRecords);
    // From the loop every write error means the connection is gone.
    if (error != 0) {
        LoseConnection(error, Delivery::FromLoop);
        return;
    }
    // A rest smaller than a record goes before the loop waits.
    if (Flushable(FlushAmount::WholeRecords) == 0 && stream_->HeldBytes() == 0) WatchWrite(false);
    if (sentHeld_ && Waiting() <= kWriteThreshold) {
        sentHeld_ = false;
        loop_.Schedule(dataSent_);
    }
}

void TAsyncSocket::FlushBeforeWait() {
    if (fd_ < 0 || state_ != wsConnected || tlsPhase_ == TlsPhase::Handshake || writeWatched_ || Waiting() == 0)
        return;
    const int error = Flush();
    if (error != 0) {
        LoseConnection(error, Delivery::FromLoop);
        return;
    }
    if (Waiting() > 0) WatchWrite(true);
}

void TAsyncSocket::ReportDataSent() {
    if (fd_ < 0 || state_ != wsConnected) return;
    Fire(&TAsyncSocket::OnDataSent, 0, Delivery::FromLoop);
}

size_t TAsyncSocket::Flushable(FlushAmount amount) const {
    const size_t unflushed = Unflushed();
    if (amount == FlushAmount::All || tlsPhase_ != TlsPhase::On) return unflushed;
    return unflushed / kTlsRecord * kTlsRecord;
}

int TAsyncSocket::Flush(FlushAmount amount) {
    int error = 0;
    const size_t end = outPos_ + Flushable(amount);
    // With nothing new to write, what the stream holds goes on its own.
    if (outPos_ == end) {
        const StreamResult r = stream_->SendHeld();
        if (r.status == StreamResult::kFailed) error = r.error;
    }
    while (outPos_ < end) {
        const StreamResult r = stream_->Write(out_.data() + outPos_, end - outPos_);
        if (r.status == StreamResult::kDone) {
            outPos_ += r.bytes;
            continue;
        }
        if (r.status != StreamResult::kWouldBlock) error = r.error;
        break;
    }
    Compact();
    return error;
}

void TAsyncSocket::Compact() {
    if (outPos_ == 0) return;
    if (outPos_ == out_.size()) {
        if (std::exchange(wipeBatch_, false)) OPENSSL_cleanse(out_.data(), out_.size());
        out_.clear();  // keeps the capacity
        outPos_ = committed_ = 0;
    } else if (!wipeBatch_ && outPos_ >= out_.size() / 2) {
        // (Moving a secret forward would leave a copy behind the new end.)
        out_.erase(0, outPos_);
        committed_ -= outPos_;
        outPos_ = 0;
    }
}

void TAsyncSocket::DropBatch() {
    if (std::exchange(wipeBatch_, false)) OPENSSL_cleanse(out_.data(), out_.size());
    out_.clear();
    outPos_ = committed_ = 0;
    writeWatched_ = false;
    sentHeld_ = false;
}

void TAsyncSocket::WatchWrite(bool on) {
    if (on == writeWatched_ || fd_ < 0) return;
    writeWatched_ = on;
    loop_.ChangeEvents(fd_, EventLoop::kRead | (on ? EventLoop::kWrite : 0u));
}

void TAsyncSocket::WatchHeldOutput() {
    if (fd_ >= 0 && !writeWatched_ && tlsPhase_ == TlsPhase::On && stream_->HeldBytes() > 0) WatchWrite(true);
}

// ---------------------------------------------------------------- closing

void TAsyncSocket::Close() { CloseAndReport(CloseMode::Graceful, 0, Delivery::InCall); }

void TAsyncSocket::Abort() {
    std::weak_ptr<char> alive = alive_;
    CancelDnsLookup();
    if (alive.expired()) return;
    CloseAndReport(CloseMode::Reset, 0, Delivery::InCall);
}

void TAsyncSocket::LoseConnection(int error, Delivery delivery) {
    // A failed TLS session says why; the text outlives the session.
    if (tls_ && !tls_->FailureText().empty()) tlsFailure_ = tls_->FailureText();
    if (error != 0) lastError_ = error;
    CloseAndReport(CloseMode::Drop, error, delivery);
}

void TAsyncSocket::CloseAndReport(CloseMode mode, int error, Delivery delivery) {
    if (!CloseDescriptor(mode) || closeReported_) return;
    closeReported_ = true;
    if (delivery != Delivery::None) Fire(&TAsyncSocket::OnSessionClosed, error, delivery);
}

bool TAsyncSocket::CloseDescriptor(CloseMode mode) {
    loop_.Cancel(dataSent_);
    loop_.Cancel(handshakeStep_);
    loop_.Cancel(unreadData_);
    race_.Stop();
    const bool wasOpen = fd_ >= 0 || attempting_;
    attempting_ = false;
    if (wasOpen) ++connection_;
    if (fd_ >= 0) {
        loop_.Unwatch(fd_);
        if (mode == CloseMode::Graceful && state_ == wsConnected) {
            if (tlsPhase_ != TlsPhase::Handshake) Flush();  // best effort: what the kernel takes now
            stream_->ShutdownWrite();
        }
        if (mode == CloseMode::Reset) {
            linger l{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        tls_ = nullptr;
        stream_.reset();
        ::close(fd_);
        fd_ = -1;
    }
    DropBatch();
    tlsPhase_ = TlsPhase::Off;
    DropTlsAtConnect();
    tlsRefusal_ = 0;
    state_ = wsClosed;
    return wasOpen;
}

// ----------------------------------------------------------------- events

bool TAsyncSocket::Fire(Event event, int error, Delivery delivery) {
    return Deliver(this->*event, delivery, static_cast<TObject*>(this), static_cast<uint16_t>(error));
}

template <class Handler, class... Args>
bool TAsyncSocket::Deliver(const Handler& event, Delivery delivery, const Args&... args) {
    Handler handler = event;  // a copy: the handler may rebind the event
    if (!handler) return true;
    std::weak_ptr<char> alive = alive_;
    if (delivery == Delivery::InCall) {
        handler(args...);
        return !alive.expired();
    }
    try {
        handler(args...);
    } catch (...) {
        if (alive.expired()) return false;
        // The report of this abort is itself a fault's aftermath: an
        // exception from it ends only that handler.
        if (delivery == Delivery::FromLoop) CloseAndReport(CloseMode::Reset, 0, Delivery::FromLoopDropFault);
    }
    return !alive.expired();
}

std::string TAsyncSocket::LocalHostName() {
    char name[64];
    if (::gethostname(name, sizeof name) != 0) throw ESocketException("Winsock.GetHostName failed");
    name[sizeof name - 1] = '\0';
    return name;
}

}  // namespace platform
