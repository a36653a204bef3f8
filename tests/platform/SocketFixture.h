// SPDX-License-Identifier: MIT
// The fixture of the socket tests: a poll loop, every event of a socket
// recorded with whether it fired inside the test's call, and helpers that
// wait for conditions (never for time) on the loop and on the peer.
#pragma once

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "platform/AsyncSocket.h"
#include "platform/PollLoop.h"

namespace platform_test {

using namespace std::chrono_literals;
using platform::EventLoop;
using platform::PollLoop;
using platform::TAsyncSocket;
using platform::TObject;

constexpr size_t kSendCap = 256 * 1024;  // the transport's hold threshold

struct Event {
    std::string name;
    int error;
    bool operator==(const Event& o) const { return name == o.name && error == o.error; }
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) { return os << e.name << "(" << e.error << ")"; }

inline std::string Pattern(size_t n, size_t seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed + i / 251) % 26);
    return s;
}

class SocketTest : public ::testing::Test {
protected:
    SocketTest() = default;
    // A test that drives the timers by hand passes the clock they read.
    explicit SocketTest(std::function<platform::MonotonicTime()> clock) : loop(std::move(clock)) {}

    void TearDown() override {
        // Nothing left behind once the sockets are gone.
        EXPECT_EQ(loop.WatchCount(), 0u);
        EXPECT_EQ(loop.PendingCalls(), 0u);
    }

    bool Run(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return loop.RunUntil(done, limit);
    }
    // Runs the loop until no call is pending and it has been through prepare
    // hooks, a look at the descriptors and the hooks again: what was queued
    // or already in the kernel has then been delivered.
    void Settle() {
        int passes = 0;
        int id = loop.AddPrepareHook([&] {
            if (++passes < 2) loop.Post([] {});  // no wait before the next pass
        });
        EXPECT_TRUE(Run([&] { return passes >= 2 && loop.PendingCalls() == 0; }));
        loop.RemovePrepareHook(id);
    }

    // Runs the loop until `count` more lookup results have come back and been
    // dropped (cancelled, superseded, or their socket gone).
    bool RunUntilDropped(uint64_t before, uint64_t count = 1) {
        return Run([&] { return platform::DroppedLookupResults() >= before + count; });
    }

    // Records every event of s in `events`, with `inCall` telling whether it
    // fired inside a call the test made (the test sets it around calls).
    void Record(TAsyncSocket& s) {
        auto rec = [this](const char* name) {
            return [this, name](TObject*, uint16_t e) {
                events.push_back({std::string(inCall ? "in:" : "") + name, e});
            };
        };
        s.OnDnsLookupDone = rec("lookup");
        s.OnSessionConnected = rec("connected");
        s.OnSessionClosed = rec("closed");
        s.OnDataSent = rec("sent");
        s.OnTlsHandshakeDone = rec("tls");
    }
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& e : events)
            if (e.name == name || e.name == "in:" + name) ++n;
        return n;
    }

    // Connects s to the listener and returns the accepted peer.
    Peer ConnectTo(TAsyncSocket& s, Listener& l, const std::string& addr = "127.0.0.1") {
        s.SetAddr(addr);
        s.SetPort(l.PortText());
        auto saved = s.OnSessionConnected;
        int error = -1;
        s.OnSessionConnected = [&](TObject*, uint16_t e) { error = e; };
        s.Connect();
        EXPECT_EQ(s.State(), platform::wsConnectPending);
        EXPECT_TRUE(Run([&] { return error != -1; }));
        s.OnSessionConnected = saved;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(s.State(), platform::wsConnected);
        return l.Accept();
    }

    // Sets inCall while f runs.
    template <class F>
    void InCall(F f) {
        inCall = true;
        try {
            f();
        } catch (...) {
            inCall = false;
            throw;
        }
        inCall = false;
    }

    // Sends chunk after chunk, one per data-sent report, into a peer that
    // does not read, until the report is held: more than the cap waits and
    // no report is queued (a transport that never holds keeps one queued;
    // the run stops before memory runs out). slack is what may wait beyond
    // the cap besides two chunks.
    struct Pump {
        std::string chunk = Pattern(32 * 1024, 5);
        size_t sent = 0;
        int reports = 0;
        size_t maxBufferedAtReport = 0;
        bool sending = true;

        // Every chunk sent, in order.
        bool Intact(const std::string& received) const {
            if (received.size() != sent) return false;
            for (size_t off = 0; off < sent; off += chunk.size())
                if (received.compare(off, chunk.size(), chunk) != 0) return false;
            return true;
        }
    };
    void PumpUntilHeld(TAsyncSocket& s, Pump& pump, size_t slack = 0) {
        s.OnDataSent = [&s, &pump](TObject*, uint16_t) {
            ++pump.reports;
            pump.maxBufferedAtReport = std::max(pump.maxBufferedAtReport, s.BufferedBytes());
            if (!pump.sending) return;
            s.SendText(pump.chunk);
            pump.sent += pump.chunk.size();
        };
        s.SendText(pump.chunk);
        pump.sent += pump.chunk.size();
        const size_t runaway = 64 * kSendCap;
        ASSERT_TRUE(Run([&] {
            return (s.BufferedBytes() > kSendCap && loop.PendingCalls() == 0) || s.BufferedBytes() > runaway;
        })) << "data-sent never stopped; " << pump.sent << " bytes sent";
        ASSERT_LE(s.BufferedBytes(), kSendCap + 2 * pump.chunk.size() + slack);
        EXPECT_GT(s.BufferedBytes(), kSendCap);
        EXPECT_LE(pump.maxBufferedAtReport, kSendCap);
        const int reportsAtStall = pump.reports;
        Settle();
        EXPECT_EQ(pump.reports, reportsAtStall);
    }

    PollLoop loop;
    std::vector<Event> events;
    bool inCall = false;
};

// Watches the peer's descriptor from the loop and collects what arrives.
struct LoopReader {
    LoopReader(EventLoop& loop, Peer& peer) : loop(loop), peer(peer) {
        loop.Watch(peer.Fd(), EventLoop::kRead, [this](unsigned) { data += this->peer.ReadAvailable(); });
    }
    ~LoopReader() { loop.Unwatch(peer.Fd()); }
    EventLoop& loop;
    Peer& peer;
    std::string data;
};

// Waits, without running the loop, until the kernel has something for fd:
// data, the end of the stream, or a reset. Returns the poll events.
inline short AwaitKernel(int fd, std::chrono::milliseconds limit = 10s) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? p.revents : 0;
}

// Bytes written to fd that the peer has not acknowledged yet.
inline int Unacknowledged(int fd) {
    int n = -1;
    ::ioctl(fd, SIOCOUTQ, &n);
    return n;
}


}  // namespace platform_test
