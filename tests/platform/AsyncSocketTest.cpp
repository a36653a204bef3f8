// SPDX-License-Identifier: MIT
// TAsyncSocket against a real TCP stack on the loopback interface: the
// delivery rules the SMTP client relies on, name lookup, connect failures,
// sending with back-pressure, and the exception rules for handlers.
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SocketFixture.h"
#include "platform/SocketErrors.h"

using platform::ESocketException;
using namespace platform_test;

namespace {

// ------------------------------------------------------------ name lookup

TEST_F(SocketTest, LiteralAddressIsReportedInsideTheCall) {
    TAsyncSocket s(loop);
    Record(s);
    InCall([&] { s.DnsLookup("127.0.0.1"); });
    EXPECT_EQ(events, (std::vector<Event>{{"in:lookup", 0}}));
    EXPECT_EQ(s.DnsResult(), "127.0.0.1");
    InCall([&] { s.DnsLookup("::1"); });
    EXPECT_EQ(Count("in:lookup"), 2);
    EXPECT_EQ(s.DnsResult(), "::1");
}

// Catches a name lookup reported inside the call, or a result that is not
// the IPv4 loopback the test servers listen on.
TEST_F(SocketTest, LocalhostIsReportedFromTheLoop) {
    TAsyncSocket s(loop);
    Record(s);
    InCall([&] { s.DnsLookup("localhost"); });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(s.DnsResult(), "");
    ASSERT_TRUE(Run([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<Event>{{"lookup", 0}}));
    EXPECT_EQ(s.DnsResult(), "127.0.0.1");
}

TEST_F(SocketTest, UnknownNameFailsWithHostNotFound) {
    TAsyncSocket s(loop);
    Record(s);
    s.DnsLookup("no-such-host.invalid");
    ASSERT_TRUE(Run([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<Event>{{"lookup", 11001}}));
    EXPECT_EQ(platform::SocketErrorText(11001), "Host not found");
    EXPECT_EQ(s.DnsResult(), "");
}

// Catches a cancel reported later instead of at once, or a late result that
// still gets through.
TEST_F(SocketTest, CancelReportsAtOnceAndDropsTheLateResult) {
    TAsyncSocket s(loop);
    Record(s);
    const uint64_t dropped = platform::DroppedLookupResults();
    s.DnsLookup("localhost");
    InCall([&] { s.CancelDnsLookup(); });
    EXPECT_EQ(events, (std::vector<Event>{{"in:lookup", 10004}}));
    InCall([&] { s.CancelDnsLookup(); });  // nothing pending: nothing fires
    ASSERT_TRUE(RunUntilDropped(dropped));
    Settle();
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(s.DnsResult(), "");
}

TEST_F(SocketTest, NewLookupSupersedesAPendingOneSilently) {
    TAsyncSocket s(loop);
    Record(s);
    uint64_t dropped = platform::DroppedLookupResults();
    s.DnsLookup("localhost");
    s.DnsLookup("no-such-host.invalid");
    ASSERT_TRUE(Run([&] { return !events.empty(); }));
    ASSERT_TRUE(RunUntilDropped(dropped));  // the localhost result
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"lookup", 11001}}));

    events.clear();
    dropped = platform::DroppedLookupResults();
    s.DnsLookup("localhost");
    InCall([&] { s.DnsLookup("10.1.2.3"); });
    ASSERT_TRUE(RunUntilDropped(dropped));
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"in:lookup", 0}}));
    EXPECT_EQ(s.DnsResult(), "10.1.2.3");
}

TEST_F(SocketTest, EmptyHostThrows) {
    TAsyncSocket s(loop);
    Record(s);
    EXPECT_THROW(s.DnsLookup(""), ESocketException);
    EXPECT_TRUE(events.empty());
}

// ---------------------------------------------------------------- connect

TEST_F(SocketTest, ServiceNamesAndNumbersResolve) {
    EXPECT_EQ(platform::ResolveServicePort("smtp"), 25);
    EXPECT_EQ(platform::ResolveServicePort(" 2525 "), 2525);
    EXPECT_EQ(platform::ResolveServicePort("\tsmtp\r\n"), 25);
    EXPECT_EQ(platform::ResolveServicePort("65535"), 65535);
    EXPECT_EQ(platform::ResolveServicePort("0"), -1);
    EXPECT_EQ(platform::ResolveServicePort("65536"), -1);
    EXPECT_EQ(platform::ResolveServicePort("99999999999999999999"), -1);
    EXPECT_EQ(platform::ResolveServicePort("25a"), -1);
    EXPECT_EQ(platform::ResolveServicePort(""), -1);
    EXPECT_EQ(platform::ResolveServicePort("no-such-service-ov"), -1);
}

// Catches a refused connection reported inside Connect, or a socket left
// open (or a spurious session-closed) after the failure.
TEST_F(SocketTest, RefusedConnectionReports10061FromTheLoop) {
    TAsyncSocket s(loop);
    Record(s);
    s.SetAddr("127.0.0.1");
    s.SetPort(std::to_string(platform_test::ClosedPort()));
    InCall([&] { s.Connect(); });
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(Run([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 10061}}));
    EXPECT_EQ(platform::SocketErrorText(10061), "Connection refused");
    EXPECT_EQ(s.State(), platform::wsClosed);
    EXPECT_EQ(s.LastError(), 10061);
    EXPECT_EQ(s.Descriptor(), -1);  // no descriptor left to report anything
    Settle();
    EXPECT_EQ(events.size(), 1u);
}

// The SMTP client closes the transport inside its failed-connect handler and
// relies on OnSessionClosed(0) firing inside that Close.
TEST_F(SocketTest, CloseInsideFailedConnectHandlerReportsSessionClosed) {
    TAsyncSocket s(loop);
    Record(s);
    s.OnSessionConnected = [&](TObject*, uint16_t e) {
        events.push_back({"connected", e});
        InCall([&] { s.Close(); });
    };
    s.SetAddr("127.0.0.1");
    s.SetPort(std::to_string(platform_test::ClosedPort()));
    s.Connect();
    ASSERT_TRUE(Run([&] { return events.size() >= 2; }));
    EXPECT_EQ(s.Descriptor(), -1);
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 10061}, {"in:closed", 0}}));
    EXPECT_EQ(s.State(), platform::wsClosed);
}

// Catches a connect that cannot start but changes LastError anyway.
TEST_F(SocketTest, ConnectThatCannotStartThrowsAndKeepsLastError) {
    TAsyncSocket s(loop);
    Record(s);
    s.SetAddr("127.0.0.1");
    s.SetPort("no-such-service-ov");
    EXPECT_THROW(s.Connect(), ESocketException);
    EXPECT_EQ(s.LastError(), 0);
    EXPECT_EQ(s.State(), platform::wsClosed);

    // After a real failure the earlier value stays too.
    s.SetPort(std::to_string(platform_test::ClosedPort()));
    s.Connect();
    ASSERT_TRUE(Run([&] { return !events.empty(); }));
    ASSERT_EQ(s.LastError(), 10061);
    s.SetPort("no-such-service-ov");
    EXPECT_THROW(s.Connect(), ESocketException);
    s.SetPort("25");
    s.SetAddr("localhost");  // not numeric
    EXPECT_THROW(s.Connect(), ESocketException);
    s.SetAddr("");
    EXPECT_THROW(s.Connect(), ESocketException);
    s.SetAddr("127.0.0.1");
    s.SetProto("udp");
    EXPECT_THROW(s.Connect(), ESocketException);
    EXPECT_EQ(s.LastError(), 10061);
    EXPECT_EQ(s.State(), platform::wsClosed);
}

TEST_F(SocketTest, AddressPortAndProtoChangeOnlyWhileClosed) {
    Listener l;
    ASSERT_TRUE(l.Valid());
    TAsyncSocket s(loop);
    Record(s);
    s.SetAddr("127.0.0.1");
    s.SetPort(l.PortText());
    s.Connect();
    EXPECT_THROW(s.SetPort("1"), ESocketException);
    EXPECT_THROW(s.SetAddr("127.0.0.2"), ESocketException);
    EXPECT_THROW(s.SetProto("udp"), ESocketException);
    EXPECT_NO_THROW(s.SetPort(l.PortText()));  // the same value is fine
    EXPECT_NO_THROW(s.SetAddr("127.0.0.1"));
    EXPECT_NO_THROW(s.SetProto("tcp"));
    EXPECT_THROW(s.Connect(), ESocketException);  // already open
    s.Close();
    EXPECT_NO_THROW(s.SetPort("1"));
    EXPECT_EQ(s.Port(), "1");
}

TEST_F(SocketTest, ExchangesDataBothWays) {
    Listener l;
    TAsyncSocket s(loop);
    std::string got;
    s.OnDataAvailable = [&](TObject*, uint16_t) {
        char buf[100];
        int n = s.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    };
    Peer peer = ConnectTo(s, l);
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(peer.Send("220 ready\r\n"));
    ASSERT_TRUE(Run([&] { return got == "220 ready\r\n"; }));
    s.SendText("HELO me\r\n");
    ASSERT_TRUE(Run([&] { return s.BufferedBytes() == 0; }));
    ASSERT_TRUE(peer.WaitReadable(2s));
    EXPECT_EQ(peer.ReadAvailable(), "HELO me\r\n");
    s.Close();
}

TEST_F(SocketTest, Ipv6LoopbackWorks) {
    Listener l(true);
    if (!l.Valid()) GTEST_SKIP() << "no IPv6 loopback here";
    TAsyncSocket s(loop);
    Peer peer = ConnectTo(s, l, "::1");
    ASSERT_TRUE(peer.Valid());
    s.SendText("x\r\n");
    ASSERT_TRUE(Run([&] { return s.BufferedBytes() == 0; }));
    ASSERT_TRUE(peer.WaitReadable(2s));
    EXPECT_EQ(peer.ReadAvailable(), "x\r\n");
}

// ---------------------------------------------------------------- reading

TEST_F(SocketTest, ReceiveWithNothingThereIsWouldBlock) {
    Listener l;
    TAsyncSocket s(loop);
    Peer peer = ConnectTo(s, l);
    char buf[8];
    EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
    EXPECT_EQ(s.LastError(), 10035);
    EXPECT_EQ(s.Receive(buf, 0), 0);
}

// Catches an edge-triggered transport: a handler that takes nothing must be
// called again, one that takes everything must not.
TEST_F(SocketTest, DataAvailableRefiresWhileDataIsUnread) {
    Listener l;
    TAsyncSocket s(loop);
    int calls = 0;
    std::string got;
    s.OnDataAvailable = [&](TObject*, uint16_t e) {
        EXPECT_EQ(e, 0);
        if (++calls < 5) return;  // cannot take data yet
        char buf[64];
        int n;
        while ((n = s.Receive(buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    };
    Peer peer = ConnectTo(s, l);
    ASSERT_TRUE(peer.Send("hello"));
    ASSERT_TRUE(Run([&] { return got == "hello"; }));
    EXPECT_EQ(calls, 5);
    Settle();
    EXPECT_EQ(calls, 5);
    // A sentinel byte comes after anything else the descriptor could report.
    ASSERT_TRUE(peer.Send("!"));
    ASSERT_TRUE(Run([&] { return got == "hello!"; }));
    EXPECT_EQ(calls, 6);
}

// Catches a peer close that overtakes unread data, or a second report.
TEST_F(SocketTest, RemainingDataComesBeforeSessionClosed) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    std::string got;
    size_t gotAtClose = 0;
    s.OnDataAvailable = [&](TObject*, uint16_t) {
        char buf[100];  // small reads: several notifications after the close
        int n = s.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    };
    s.OnSessionClosed = [&](TObject*, uint16_t e) {
        events.push_back({"closed", e});
        gotAtClose = got.size();
    };
    Peer peer = ConnectTo(s, l);
    std::string data = Pattern(10000);
    ASSERT_TRUE(peer.Send(data));
    peer.Close();
    ASSERT_TRUE(Run([&] { return Count("closed") > 0; }));
    EXPECT_EQ(s.Descriptor(), -1);
    Settle();
    EXPECT_EQ(got, data);
    EXPECT_EQ(gotAtClose, data.size());
    EXPECT_EQ(events, (std::vector<Event>{{"closed", 0}}));
    EXPECT_EQ(s.State(), platform::wsClosed);
    InCall([&] {
        s.Close();
        s.Abort();
    });
    EXPECT_EQ(Count("closed"), 1);
}

TEST_F(SocketTest, SessionClosedOnceForAbortThenDestruction) {
    Listener l;
    auto s = std::make_unique<TAsyncSocket>(loop);
    Record(*s);
    Peer peer = ConnectTo(*s, l);
    InCall([&] { s->Abort(); });
    EXPECT_EQ(events, (std::vector<Event>{{"in:closed", 0}}));
    EXPECT_EQ(s->State(), platform::wsClosed);
    s.reset();
    EXPECT_EQ(events.size(), 1u);
    bool eof = false;
    peer.ReadUntilEof(eof, 2s);
    EXPECT_TRUE(eof);
}

TEST_F(SocketTest, CloseReportsInsideTheCallAndFlushesFirst) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    Peer peer = ConnectTo(s, l);
    s.SendText("QUIT\r\n");
    InCall([&] { s.Close(); });
    EXPECT_EQ(events, (std::vector<Event>{{"in:closed", 0}}));  // no data-sent after close
    bool eof = false;
    EXPECT_EQ(peer.ReadUntilEof(eof, 2s), "QUIT\r\n");
    EXPECT_TRUE(eof);
    Settle();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(SocketTest, AbortCancelsALookupAndDropsAConnectionBeingOpened) {
    TAsyncSocket s(loop);
    Record(s);
    const uint64_t dropped = platform::DroppedLookupResults();
    s.DnsLookup("localhost");
    InCall([&] { s.Abort(); });
    EXPECT_EQ(events, (std::vector<Event>{{"in:lookup", 10004}}));

    Listener l;
    events.clear();
    s.SetAddr("127.0.0.1");
    s.SetPort(l.PortText());
    s.Connect();
    InCall([&] { s.Abort(); });
    EXPECT_EQ(events, (std::vector<Event>{{"in:closed", 0}}));
    ASSERT_TRUE(RunUntilDropped(dropped));  // the aborted lookup's late result
    Settle();
    EXPECT_EQ(events.size(), 1u);
}

// ---------------------------------------------------------------- sending

// Catches a data-sent report fired inside SendText (the client would recurse
// into its next line), or bytes that never leave.
TEST_F(SocketTest, DataSentNeverFiresInsideSendText) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    Peer peer = ConnectTo(s, l);
    InCall([&] { s.SendText("MAIL FROM:<a@b>\r\n"); });
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(Run([&] { return Count("sent") > 0; }));
    EXPECT_EQ(events, (std::vector<Event>{{"sent", 0}}));
    ASSERT_TRUE(Run([&] { return s.BufferedBytes() == 0; }));
    ASSERT_TRUE(peer.WaitReadable(2s));
    EXPECT_EQ(peer.ReadAvailable(), "MAIL FROM:<a@b>\r\n");
}

// Catches a send buffer that leaks queued bytes before the send-text call.
TEST_F(SocketTest, QueuedBytesWaitForTheNextSendText) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    Peer peer = ConnectTo(s, l);
    s.QueueBytes("Subject: hi", 11);
    Settle();  // the prepare hook, where small batches leave, has run
    EXPECT_EQ(s.BufferedBytes(), 11u);
    EXPECT_TRUE(events.empty());
    // Bytes the kernel took would be unacknowledged here or, once
    // acknowledged, readable at the peer.
    EXPECT_EQ(Unacknowledged(s.Descriptor()), 0);
    EXPECT_EQ(peer.ReadAvailable(), "");
    s.SendText("\r\n");
    ASSERT_TRUE(Run([&] { return Count("sent") > 0 && s.BufferedBytes() == 0; }));
    ASSERT_TRUE(peer.WaitReadable(2s));
    EXPECT_EQ(peer.ReadAvailable(), "Subject: hi\r\n");
}

// A large text: the report waits until the kernel has taken enough of it.
TEST_F(SocketTest, LargeSendIsReportedOnlyAfterTheKernelTookIt) {
    Listener l;
    TAsyncSocket s(loop);
    Peer peer = ConnectTo(s, l);
    LoopReader reader(loop, peer);
    std::string data = Pattern(4 * 1024 * 1024, 3);
    int reports = 0;
    size_t bufferedAtReport = 0;
    s.OnDataSent = [&](TObject*, uint16_t) {
        ++reports;
        bufferedAtReport = s.BufferedBytes();
    };
    s.SendText(data);
    EXPECT_EQ(reports, 0);
    ASSERT_TRUE(Run([&] { return reader.data.size() == data.size(); }, 20s));
    EXPECT_TRUE(reader.data == data);
    EXPECT_EQ(reports, 1);
    EXPECT_LE(bufferedAtReport, kSendCap);
}

// The client's pattern: many short lines, each paced by OnDataSent, queued
// with QueueBytes and pushed with SendText("\r\n").
TEST_F(SocketTest, ManyPacedLinesArriveIntact) {
    Listener l;
    TAsyncSocket s(loop);
    Peer peer = ConnectTo(s, l);
    LoopReader reader(loop, peer);
    constexpr int kLines = 60000;  // about 5 MB
    std::string expected;
    int next = 0;
    size_t maxBuffered = 0;
    bool inSend = false, reportInsideSend = false;
    auto sendLine = [&] {
        std::string line = std::to_string(next) + " " + Pattern(70, static_cast<size_t>(next));
        ++next;
        expected += line + "\r\n";
        s.QueueBytes(line.data(), static_cast<int>(line.size()));
        inSend = true;
        s.SendText("\r\n");
        inSend = false;
        maxBuffered = std::max(maxBuffered, s.BufferedBytes());
    };
    s.OnDataSent = [&](TObject*, uint16_t) {
        if (inSend) reportInsideSend = true;
        if (next < kLines) sendLine();
    };
    sendLine();
    ASSERT_TRUE(Run([&] { return next == kLines && reader.data.size() == expected.size(); }, 60s));
    EXPECT_TRUE(reader.data == expected);
    EXPECT_FALSE(reportInsideSend);
    EXPECT_LE(maxBuffered, kSendCap + 128);
}

// Catches unbounded buffering: a peer that does not read must stop the
// data-sent reports, and reading again must resume them.
TEST_F(SocketTest, PeerThatDoesNotReadStopsDataSent) {
    Listener l;
    TAsyncSocket s(loop);
    Peer peer = ConnectTo(s, l);
    // Small kernel buffers on both ends: once the report is held, the kernel
    // can never take enough to drain the batch to where reports resume, so
    // the stall is final until the peer reads, however the ACKs are timed.
    peer.SetReceiveBuffer(32 * 1024);
    int sndbuf = 16 * 1024;
    ASSERT_EQ(::setsockopt(s.Descriptor(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf), 0);
    Pump pump;
    ASSERT_NO_FATAL_FAILURE(PumpUntilHeld(s, pump));

    // The peer reads again: reports resume and everything arrives in order.
    const int reportsAtStall = pump.reports;
    LoopReader reader(loop, peer);
    ASSERT_TRUE(Run([&] { return pump.reports > reportsAtStall + 10; }, 20s));
    pump.sending = false;
    ASSERT_TRUE(Run([&] { return reader.data.size() == pump.sent; }, 30s));
    EXPECT_TRUE(pump.Intact(reader.data));
}

// Catches a reset peer that is noticed only later, or an exception instead
// of the session-closed report the client expects.
TEST_F(SocketTest, SendAfterPeerResetReportsSessionClosedInsideTheCall) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    Peer peer = ConnectTo(s, l);
    peer.Reset();
    // The reset has reached our socket; the loop does not run meanwhile.
    ASSERT_NE(AwaitKernel(s.Descriptor()) & (POLLERR | POLLHUP), 0);
    InCall([&] { s.SendText(Pattern(128 * 1024)); });  // above the write threshold: written now
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "in:closed");
    EXPECT_TRUE(events[0].error == 10054 || events[0].error == 10053) << events[0].error;
    EXPECT_EQ(s.State(), platform::wsClosed);
    EXPECT_THROW(s.SendText("x"), ESocketException);
    Settle();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(SocketTest, SmallSendAfterPeerResetReportsSessionClosedFromTheLoop) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    Peer peer = ConnectTo(s, l);
    peer.Reset();
    ASSERT_NE(AwaitKernel(s.Descriptor()) & (POLLERR | POLLHUP), 0);
    InCall([&] { s.SendText("DATA\r\n"); });
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(Run([&] { return Count("closed") > 0; }));
    EXPECT_EQ(s.Descriptor(), -1);
    Settle();
    EXPECT_EQ(Count("in:closed"), 0);
    EXPECT_EQ(Count("closed"), 1);
    for (const auto& e : events) {
        if (e.name == "closed") {
            EXPECT_NE(e.error, 0);
        }
    }
    EXPECT_EQ(s.State(), platform::wsClosed);
}

TEST_F(SocketTest, SendWhileNotConnectedThrows) {
    TAsyncSocket s(loop);
    EXPECT_THROW(s.SendText("x"), ESocketException);
}

// ------------------------------------------------------------ exceptions

TEST_F(SocketTest, ExceptionFromDataAvailableIsDropped) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    int calls = 0;
    std::string got;
    s.OnDataAvailable = [&](TObject*, uint16_t) {
        if (++calls == 1) throw std::runtime_error("handler fault");
        char buf[64];
        int n = s.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    };
    Peer peer = ConnectTo(s, l);
    ASSERT_TRUE(peer.Send("250 ok\r\n"));
    ASSERT_TRUE(Run([&] { return got == "250 ok\r\n"; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(s.State(), platform::wsConnected);
    EXPECT_TRUE(events.empty());
}

// Catches an exception that leaks out of the loop, or a connection left open.
TEST_F(SocketTest, ExceptionFromSessionConnectedAbortsTheConnection) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    s.OnSessionConnected = [&](TObject*, uint16_t) { throw std::runtime_error("handler fault"); };
    s.SetAddr("127.0.0.1");
    s.SetPort(l.PortText());
    s.Connect();
    ASSERT_NO_THROW(Run([&] { return Count("closed") > 0; }));
    EXPECT_EQ(events, (std::vector<Event>{{"closed", 0}}));
    EXPECT_EQ(s.State(), platform::wsClosed);
    Peer peer = l.Accept();
    bool eof = false;
    peer.ReadUntilEof(eof, 2s);
    EXPECT_TRUE(eof);
}

TEST_F(SocketTest, ExceptionFromDataSentAbortsTheConnection) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    Peer peer = ConnectTo(s, l);
    s.OnDataSent = [&](TObject*, uint16_t) { throw std::runtime_error("handler fault"); };
    s.SendText("x\r\n");
    ASSERT_NO_THROW(Run([&] { return Count("closed") > 0; }));
    EXPECT_EQ(events, (std::vector<Event>{{"closed", 0}}));
    EXPECT_EQ(s.State(), platform::wsClosed);
}

TEST_F(SocketTest, ExceptionFromLookupDoneInTheLoopIsCaught) {
    TAsyncSocket s(loop);
    int calls = 0;
    s.OnDnsLookupDone = [&](TObject*, uint16_t) {
        ++calls;
        throw std::runtime_error("handler fault");
    };
    s.DnsLookup("localhost");
    ASSERT_NO_THROW(Run([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
}

// Handlers run inside a call of the user let their exceptions through.
TEST_F(SocketTest, ExceptionFromHandlerInsideACallReachesTheCaller) {
    TAsyncSocket s(loop);
    s.OnDnsLookupDone = [](TObject*, uint16_t) { throw std::runtime_error("lookup fault"); };
    EXPECT_THROW(s.DnsLookup("127.0.0.1"), std::runtime_error);
    const uint64_t dropped = platform::DroppedLookupResults();
    s.DnsLookup("localhost");
    EXPECT_THROW(s.CancelDnsLookup(), std::runtime_error);

    Listener l;
    s.OnDnsLookupDone = nullptr;
    int closed = 0;
    s.OnSessionClosed = [&](TObject*, uint16_t) {
        ++closed;
        throw std::runtime_error("closed fault");
    };
    Peer peer = ConnectTo(s, l);
    EXPECT_THROW(s.Close(), std::runtime_error);
    EXPECT_EQ(s.State(), platform::wsClosed);
    EXPECT_NO_THROW(s.Close());
    EXPECT_EQ(closed, 1);
    // The lookup was cancelled although its handler threw.
    ASSERT_TRUE(RunUntilDropped(dropped));
    Settle();
    EXPECT_EQ(closed, 1);
}

// ------------------------------------------------------------ lifetime

TEST_F(SocketTest, DestructionCancelsALookupAndClosesAConnection) {
    auto s = std::make_unique<TAsyncSocket>(loop);
    Record(*s);
    const uint64_t dropped = platform::DroppedLookupResults();
    s->DnsLookup("localhost");
    InCall([&] { s.reset(); });
    EXPECT_EQ(events, (std::vector<Event>{{"in:lookup", 10004}}));
    ASSERT_TRUE(RunUntilDropped(dropped));  // the late result finds no socket
    Settle();
    EXPECT_EQ(events.size(), 1u);

    Listener l;
    events.clear();
    s = std::make_unique<TAsyncSocket>(loop);
    Record(*s);
    Peer peer = ConnectTo(*s, l);
    s->SendText("QUIT\r\n");
    InCall([&] { s.reset(); });
    EXPECT_EQ(events, (std::vector<Event>{{"in:closed", 0}}));
    bool eof = false;
    EXPECT_EQ(peer.ReadUntilEof(eof, 2s), "QUIT\r\n");
    EXPECT_TRUE(eof);
}

// Catches use of a destroyed socket after a handler freed it.
TEST_F(SocketTest, HandlersMayDestroyTheSocket) {
    Listener l;
    auto s = std::make_unique<TAsyncSocket>(loop);
    Peer peer = ConnectTo(*s, l);
    bool called = false;
    s->OnDataAvailable = [&](TObject*, uint16_t) {
        called = true;
        s.reset();
    };
    ASSERT_TRUE(peer.Send("x"));
    ASSERT_TRUE(Run([&] { return called; }));
    EXPECT_EQ(s, nullptr);

    s = std::make_unique<TAsyncSocket>(loop);
    Peer peer2 = ConnectTo(*s, l);
    called = false;
    s->OnSessionClosed = [&](TObject*, uint16_t) {
        called = true;
        s.reset();
    };
    peer2.Close();
    ASSERT_TRUE(Run([&] { return called; }));

    s = std::make_unique<TAsyncSocket>(loop);
    Peer peer3 = ConnectTo(*s, l);
    called = false;
    s->OnDataSent = [&](TObject*, uint16_t) {
        called = true;
        s.reset();
    };
    s->SendText("x\r\n");
    ASSERT_TRUE(Run([&] { return called; }));
}

TEST_F(SocketTest, LocalHostNameIsKnown) {
    std::string name = TAsyncSocket::LocalHostName();
    EXPECT_FALSE(name.empty());
    EXPECT_LT(name.size(), 64u);
}

}  // namespace
