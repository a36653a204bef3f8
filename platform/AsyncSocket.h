// TAsyncSocket: the asynchronous TCP client socket that the SMTP client
// drives. Non-blocking POSIX sockets (IPv4 and IPv6); every notification
// comes from the event loop of the thread that owns the socket.
//
// Delivery rules that callers rely on:
//  - OnDataAvailable fires while unread data remains after the handler returns;
//  - on a close by the peer the remaining data is delivered first, then
//    OnSessionClosed, at most once per connection;
//  - OnDataSent fires from the loop, never inside the send call;
//  - an exception escaping OnDataAvailable is dropped; one escaping another
//    handler run from the loop aborts the connection; one escaping a handler
//    run inside a call (dotted lookup, Close, Abort, CancelDnsLookup, a failed
//    send) reaches the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/EventLoop.h"
#include "platform/Object.h"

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

class TAsyncSocket;
using TSocketEvent = std::function<void(TObject* Sender, uint16_t Error)>;

class TAsyncSocket : public TObject {
public:
    explicit TAsyncSocket(EventLoop& loop);
    // Cancels a pending lookup (OnDnsLookupDone with 10004) and closes an open
    // connection (OnSessionClosed with 0).
    ~TAsyncSocket() override;
    TAsyncSocket(const TAsyncSocket&) = delete;
    TAsyncSocket& operator=(const TAsyncSocket&) = delete;

    // Addr, Port and Proto only change while the socket is closed.
    const std::string& Addr() const { return addr_; }
    void SetAddr(const std::string& value);
    const std::string& Port() const { return port_; }
    void SetPort(const std::string& value);
    const std::string& Proto() const { return proto_; }
    void SetProto(const std::string& value);
    const std::string& DnsResult() const { return dnsResult_; }
    int LastError() const { return lastError_; }
    TSocketState State() const { return state_; }

    TSocketEvent OnDnsLookupDone;
    TSocketEvent OnSessionConnected;
    TSocketEvent OnDataAvailable;
    TSocketEvent OnDataSent;
    TSocketEvent OnSessionClosed;

    // A literal address is reported inside the call; a name later, from the
    // loop. Raises for an empty name or a lookup that cannot start.
    void DnsLookup(const std::string& host);
    // A pending lookup ends at once with OnDnsLookupDone(10004).
    void CancelDnsLookup();
    void Connect();
    // Copies at most count received bytes; -1 when nothing is there.
    int Receive(void* buffer, int count);
    // Appends to the send buffer without sending.
    void QueueBytes(const void* data, int count);
    // Queues the text after anything put in the buffer and starts sending.
    void SendText(const std::string& text);
    void Close();
    void Abort();

    // Bytes queued and not yet handed to the system.
    size_t BufferedBytes() const;
    // The descriptor, -1 when none.
    int Descriptor() const;

    static std::string LocalHostName();

private:
    class Impl;
    friend class Impl;
    std::unique_ptr<Impl> impl_;
    std::string addr_;
    std::string port_;
    std::string proto_ = "tcp";
    std::string dnsResult_;
    int lastError_ = 0;
    TSocketState state_ = wsClosed;
};

// Service name ("smtp") or decimal port, trimmed, to a port number; -1 when unknown.
int ResolveServicePort(const std::string& service);

// Diagnostic: lookup results that came back after their lookup was cancelled
// or superseded, or their socket destroyed, and were dropped. Process-wide;
// lets a test wait for a late result instead of sleeping.
uint64_t DroppedLookupResults();

}  // namespace platform
