// SPDX-License-Identifier: MIT
// TAsyncSocket: the asynchronous TCP client socket that the SMTP client
// drives. Non-blocking POSIX sockets (IPv4 and IPv6); every event comes from
// the event loop given to the constructor, on that loop's thread.
//
// Delivery rules that callers rely on:
//  - OnDataAvailable fires while unread data remains after the handler returns;
//  - on a close by the peer the remaining data is delivered first, then
//    OnSessionClosed, at most once per connection;
//  - OnDataSent fires from the loop, never inside the send call;
//  - an exception escaping OnDataAvailable is dropped; one escaping another
//    handler run from the loop aborts the connection; one escaping a handler
//    run inside a call (literal-address lookup, Close, Abort,
//    CancelDnsLookup, a failed send) reaches the caller.
//
// What "sent" means. SendText appends its bytes to the outgoing batch, after
// any queued with QueueBytes, and returns. OnDataSent then fires from the
// loop to say that the socket has taken the text and wants the next; the
// kernel may not have it yet, and the peer certainly not. The batch goes to
// the kernel in large writes: at once when more than 64 KiB wait, otherwise
// just before the loop waits. Only when the kernel stops taking bytes and
// more than 256 KiB wait is the report held, until the kernel has taken all
// but 64 KiB of them: memory stays bounded, and a peer that does not read
// stops the sender. Close hands the kernel what it takes of the batch before
// it ends the connection; Abort drops the batch.
//
// The socket's buffers meet the connection through a SocketStream: the plain
// descriptor, or a TLS session (TlsSession.h) started at connect or later on
// the open connection, with the same events and plain bytes either way. The
// rules above hold with TLS on; "sent" then means encrypted or waiting to be.
//
// Several addresses. A name's lookup gives every address it has, and Connect
// may be given several (SetAddrList): it then races them as RFC 8305 section
// 5 says (ConnectRace.h) and reports one outcome, as for one address. Its
// attempts are told through OnConnectProgress, and the address of the
// connection made stands in Addr. A TLS handshake at connect belongs to the
// connection made: its failure ends the Connect, and no other address is
// tried. One address connects as it always did, without progress reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ConnectRace.h"
#include "platform/EventLoop.h"
#include "platform/Object.h"
#include "platform/Resolver.h"
#include "platform/SocketStream.h"
#include "platform/TlsSession.h"

namespace platform {

class ESocketException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "ESocketException"; }
};

// The states a socket goes through; the client reads wsConnected and
// wsClosed, whose numbers it knows.
enum TSocketState : uint8_t {
    wsConnectPending = 3,  // connect() started, its outcome not yet reported
    wsConnected = 4,
    wsClosed = 7,
};

using TSocketEvent = std::function<void(TObject* Sender, uint16_t Error)>;
using TSocketTextEvent = std::function<void(TObject* Sender, const std::string& Text)>;

class TAsyncSocket : public TObject {
public:
    explicit TAsyncSocket(EventLoop& loop);
    // Cancels a pending lookup (OnDnsLookupDone with 10004) and closes an open
    // connection (OnSessionClosed with 0), both inside the destructor.
    ~TAsyncSocket() override;
    TAsyncSocket(const TAsyncSocket&) = delete;
    TAsyncSocket& operator=(const TAsyncSocket&) = delete;

    // Addr, Port and Proto only change while the socket is closed.
    // Addr is the first address Connect tries, and once a connection has
    // been made, the address it was made to.
    const std::string& Addr() const { return addr_; }
    // One address to connect to: the address list becomes this one.
    void SetAddr(const std::string& value);
    // The addresses Connect tries, in this order; Addr becomes the first.
    const std::vector<std::string>& AddrList() const { return addrList_; }
    void SetAddrList(const std::vector<std::string>& value);
    const std::string& Port() const { return port_; }
    void SetPort(const std::string& value);
    const std::string& Proto() const { return proto_; }
    void SetProto(const std::string& value);
    // The first IPv4 address the last lookup found, else its first IPv6 one.
    const std::string& DnsResult() const { return dnsResult_; }
    // Every address the last lookup found, in the order to try them: the
    // system's, the two families taking turns (Resolver.h).
    const std::vector<std::string>& DnsResults() const { return dnsResults_; }
    // How long Connect waits for an answer from one of several addresses
    // before it tries the next one beside it: 250 ms unless set, never less
    // than 10 ms (RFC 8305 section 8).
    std::chrono::milliseconds ConnectAttemptDelay() const { return attemptDelay_; }
    void SetConnectAttemptDelay(std::chrono::milliseconds value);
    int LastError() const { return lastError_; }
    TSocketState State() const { return state_; }

    TSocketEvent OnDnsLookupDone;
    TSocketEvent OnSessionConnected;
    TSocketEvent OnDataAvailable;
    TSocketEvent OnDataSent;
    TSocketEvent OnSessionClosed;
    // The outcome of StartTls, from the loop: 0 once the handshake has
    // completed, else a TLS or socket error.
    TSocketEvent OnTlsHandshakeDone;
    // A Connect to several addresses tells each step, for a trace: "Connecting
    // to 192.0.2.7 port 25" (inside Connect), "192.0.2.7: Connection refused;
    // trying 2001:db8::7", "192.0.2.7: no answer after 250 ms; trying
    // 2001:db8::7 as well", "Connected to 2001:db8::7 port 25". An exception
    // escaping it is treated as one escaping OnSessionConnected would be.
    TSocketTextEvent OnConnectProgress;

    // A literal address is reported inside the call; a name later, from the
    // loop. A new lookup replaces a pending one without a report. Raises for
    // an empty name or a lookup that cannot start.
    void DnsLookup(const std::string& host);
    // A pending lookup ends at once with OnDnsLookupDone(10004).
    void CancelDnsLookup();
    // OnSessionConnected fires from the loop, with 0 or the error of the
    // attempt: with several addresses, once, when the first connection has
    // been made or every address has failed (the most telling error: refused,
    // then reset, then unreachable, then timed out). Raises when no attempt
    // can start.
    void Connect();
    // After a Connect to several addresses failed at each of them: "Connection
    // refused, 2 addresses tried". Empty otherwise; kept until the next Connect.
    const std::string& ConnectFailureText() const { return connectFailure_; }
    // Connect with TLS from the first byte: the handshake runs once the
    // connection is open, and OnSessionConnected reports its outcome (0, or
    // a TLS or socket error; TlsFailureText() says more). An empty server
    // name means Addr.
    void ConnectTls(const TlsSettings& settings);
    // TLS on the open connection from here on. OnTlsHandshakeDone reports
    // the outcome from the loop; after a failure the socket closes itself
    // with OnSessionClosed(the same error) unless the handler closed it.
    // Bytes that already wait unread are never taken as TLS or handed out
    // as plain data: they fail the start with kTlsPlainDataWaiting. Text
    // sent meanwhile goes out encrypted once the handshake is done. Raises
    // when not connected, when TLS is on already, or when plain bytes wait
    // in the batch.
    void StartTls(const TlsSettings& settings);
    // The connection's bytes are encrypted: a handshake has completed on it.
    bool Secure() const { return tlsPhase_ == TlsPhase::On; }
    // "TLSv1.3" while Secure(), else empty.
    std::string TlsVersion() const;
    // The last TLS failure, for a person: "certificate verify failed: unable
    // to get local issuer certificate for mail.example.org (...)". Kept
    // until the next TLS start.
    const std::string& TlsFailureText() const { return tlsFailure_; }
    // Copies at most count received bytes and returns their number: 0 once
    // the peer has closed, -1 when nothing is there (LastError 10035).
    int Receive(void* buffer, int count);
    // Appends to the batch; nothing goes out before the next SendText.
    void QueueBytes(const void* data, int count);
    // Appends the text to the batch and starts sending (see "sent" above).
    // Raises when not connected. A connection found gone here closes the
    // socket with OnSessionClosed inside the call.
    void SendText(const std::string& text);
    // SendText for a secret (a password line): every copy the batch held
    // is wiped once the kernel or the TLS session has taken it, or when the
    // batch is dropped. A TLS session encrypts it in place; without TLS the
    // kernel's copy is out of reach.
    void SendSecretText(const std::string& text);
    // Graceful: what the kernel takes of the batch, then the end of the
    // stream. OnSessionClosed(0) fires inside the call when a connection was open.
    void Close();
    // Cancels a pending lookup, drops the batch and resets the connection;
    // reports as CancelDnsLookup and Close do.
    void Abort();

    // Bytes in the batch that the kernel has not taken yet, and the records
    // a TLS session made of them that wait for it.
    size_t BufferedBytes() const { return out_.size() - outPos_ + (stream_ ? stream_->HeldBytes() : 0); }
    // The descriptor, -1 when none.
    int Descriptor() const { return fd_; }

    static std::string LocalHostName();

private:
    enum class CloseMode : uint8_t {
        Graceful,  // what the kernel takes of the batch, then the end of the stream
        Drop,      // at once; the batch is dropped
        Reset,     // at once, and the peer sees a reset instead of the end
    };
    // How a handler is called, and what an exception escaping it does.
    enum class Delivery : uint8_t {
        InCall,            // inside the caller's call: the exception reaches the caller
        FromLoop,          // from the loop: the exception aborts the connection
        FromLoopDropFault, // from the loop: the exception only ends the handler
        None,              // not called (a connection that ends unreported)
    };
    using Event = TSocketEvent TAsyncSocket::*;
    enum class TlsPhase : uint8_t {
        Off,
        Handshake,  // nothing but the handshake reads or writes the descriptor
        On,
    };

    // A report the loop runs later; scheduling it again allocates nothing.
    struct DeferredReport final : DeferredCall {
        DeferredReport(TAsyncSocket* owner, void (TAsyncSocket::*report)()) : socket(owner), run(report) {}
        void RunDeferred() override { (socket->*run)(); }
        TAsyncSocket* socket;
        void (TAsyncSocket::*run)();
    };

    // The connection's address, port and protocol change only between
    // connections.
    void SetWhileClosed(std::string& field, const std::string& value, const char* name);
    void LookupFinished(const std::vector<std::string>& addresses, int error);
    void OnIo(unsigned ready);
    // The end of Connect's attempts: ConnectRace::Outcome.
    void ConnectEnded(int fd, size_t index, int error);
    void ConnectFailed(int error);
    void ReportProgress(const std::string& text);
    // Puts a TLS session in the plain stream's place.
    void BeginTls(TlsSettings settings);
    // Forgets the settings of a handshake that was to follow the connect.
    void DropTlsAtConnect();
    void DriveHandshake();
    void HandshakeCompleted();
    void HandshakeFailed(int error);
    void ReadReady();
    void WriteReady();
    void FlushBeforeWait();
    void ReportDataSent();
    enum class FlushAmount : uint8_t {
        All,
        WholeRecords,  // with TLS on, only what fills whole records
    };
    // Hands the kernel the committed bytes until it refuses; 0 or the error
    // of a failed write.
    int Flush(FlushAmount amount = FlushAmount::All);
    size_t Flushable(FlushAmount amount) const;
    void Compact();
    void DropBatch();
    void AppendToBatch(const char* data, size_t count);
    void WatchWrite(bool on);
    // Reading may leave the stream with bytes to send of its own.
    void WatchHeldOutput();
    size_t Unflushed() const { return committed_ - outPos_; }
    // Bytes that wait for the kernel, encrypted or not yet.
    size_t Waiting() const { return Unflushed() + stream_->HeldBytes(); }

    // Any delivery but None. Returns false when the handler destroyed the socket.
    bool Fire(Event event, int error, Delivery delivery);
    template <class Handler, class... Args>
    bool Deliver(const Handler& handler, Delivery delivery, const Args&... args);
    // The peer closed, or the connection failed (error not 0): LastError
    // keeps the error, and the descriptor is dropped.
    void LoseConnection(int error, Delivery delivery);
    // Closes the descriptor and, once per connection, reports OnSessionClosed.
    void CloseAndReport(CloseMode mode, int error, Delivery delivery);
    // True when a descriptor was open. Never fires an event.
    bool CloseDescriptor(CloseMode mode);

    EventLoop& loop_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);  // expires with the socket

    std::string addr_;
    std::vector<std::string> addrList_;
    std::string port_;
    std::string proto_ = "tcp";
    std::string dnsResult_;
    std::vector<std::string> dnsResults_;
    int lastError_ = 0;
    TSocketState state_ = wsClosed;

    HostLookup lookup_;

    int fd_ = -1;
    std::unique_ptr<SocketStream> stream_;  // present while fd_ is open
    uint64_t connection_ = 0;               // changes whenever a connection starts or is closed
    bool closeReported_ = true;
    // Connect's attempts are under way, or their failure is being reported:
    // the connection counts as open, though it has no descriptor yet.
    bool attempting_ = false;
    bool inConnect_ = false;  // progress reported now is reported inside Connect
    std::chrono::milliseconds attemptDelay_{250};
    std::string connectFailure_;
    ConnectRace race_;

    // out_[outPos_, committed_) waits for the kernel; out_[committed_, end)
    // was queued by QueueBytes and waits for the next SendText.
    std::string out_;
    size_t outPos_ = 0;
    size_t committed_ = 0;
    bool writeWatched_ = false;
    bool sentHeld_ = false;
    bool wipeBatch_ = false;  // a secret is in out_: wipe what leaves it

    TlsPhase tlsPhase_ = TlsPhase::Off;
    TlsSession* tls_ = nullptr;                // stream_, while TLS starts or is on
    std::optional<TlsSettings> tlsAtConnect_;  // ConnectTls: the handshake follows the connect
    int tlsRefusal_ = 0;                       // StartTls failed before its handshake
    std::string tlsFailure_;

    DeferredReport dataSent_{this, &TAsyncSocket::ReportDataSent};
    DeferredReport handshakeStep_{this, &TAsyncSocket::DriveHandshake};
    // A TLS session holds bytes that the descriptor's readiness does not show.
    DeferredReport unreadData_{this, &TAsyncSocket::ReadReady};
    int prepareHook_ = 0;
};

}  // namespace platform
