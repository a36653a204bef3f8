// SPDX-License-Identifier: MIT
// TAsyncSocket with TLS on, against a real OpenSSL server end on a helper
// thread with certificates from a test CA made at run time: handshakes at
// connect and on an open connection, the same events and bytes as plain,
// back-pressure, every way a handshake fails with its number and text,
// plain bytes that wait when TLS is asked for, close_notify, refused
// renegotiation and old versions, and the lifetime rules.
#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SocketFixture.h"
#include "platform/SocketErrors.h"
#include "tests/support/TlsTestServer.h"

using namespace platform_test;
using platform::ESocketException;
using platform::TlsSettings;
using testsupport::TestCertificate;
using testsupport::TestPki;
using testsupport::TlsServerEnd;

namespace {

// The server's side of a test, on a helper thread while the test thread
// runs the loop; joined when the test ends.
class ServerScript {
public:
    explicit ServerScript(std::function<void()> script)
        : thread_([this, script = std::move(script)] {
              script();
              done_ = true;
          }) {}
    ~ServerScript() { thread_.join(); }
    bool Done() const { return done_; }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// An SSL_CTX that frees itself.
struct ServerContext {
    explicit ServerContext(TestCertificate which, int minVersion = 0, int maxVersion = 0)
        : ctx(TestPki::Get().NewServerContext(which, minVersion, maxVersion)) {}
    ~ServerContext() { SSL_CTX_free(ctx); }
    SSL_CTX* ctx;
};

TlsSettings Trusting(const std::string& name = "localhost") { return {name, TestPki::Get().CaFile()}; }

class TlsSocketTest : public SocketTest {
protected:
    // ConnectTls to the listener; the accepted peer is handed to the script.
    void ConnectTlsTo(TAsyncSocket& s, Listener& l, const TlsSettings& settings) {
        s.SetAddr("127.0.0.1");
        s.SetPort(l.PortText());
        s.ConnectTls(settings);
        EXPECT_EQ(s.State(), platform::wsConnectPending);
    }
    // Collects what arrives, in reads of at most `chunk` bytes.
    void Collect(TAsyncSocket& s, std::string& into, int chunk = 4096) {
        s.OnDataAvailable = [&s, &into, chunk](TObject*, uint16_t) {
            std::string buf(static_cast<size_t>(chunk), '\0');
            const int n = s.Receive(buf.data(), chunk);
            if (n > 0) into.append(buf.data(), static_cast<size_t>(n));
        };
    }
    // Runs until the socket's events include `name`.
    bool RunUntilEvent(const std::string& name) { return Run([&] { return Count(name) > 0; }); }
};

// ------------------------------------------------------- good handshakes

// Catches a session reported before its handshake, bytes that go out or
// come in unencrypted, or a second session report.
TEST_F(TlsSocketTest, ImplicitTlsReportsTheSessionAfterTheHandshakeAndCarriesBytesBothWays) {
    Listener l;
    ServerContext server(TestCertificate::Localhost);
    std::string got;
    std::string serverGot, serverName;
    TAsyncSocket s(loop);
    Record(s);
    Collect(s, got);
    s.OnSessionConnected = [&](TObject*, uint16_t e) {
        events.push_back({"connected", e});
        EXPECT_EQ(s.State(), platform::wsConnected);
        EXPECT_TRUE(s.Secure());
    };
    ConnectTlsTo(s, l, Trusting());
    ServerScript script([&] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (!end.Handshake()) return;
        serverName = end.ServerName();
        end.Send("220 secure greeting\r\n");
        serverGot = end.Read(9);
        end.Send("250 ok\r\n");
        bool closeNotify = false;
        end.ReadUntilClosed(closeNotify);
    });
    ASSERT_TRUE(RunUntilEvent("connected"));
    ASSERT_EQ(events, (std::vector<Event>{{"connected", 0}}));
    EXPECT_EQ(s.TlsVersion(), "TLSv1.3");
    ASSERT_TRUE(Run([&] { return got == "220 secure greeting\r\n"; }));
    s.SendText("HELO me\r\n");
    ASSERT_TRUE(Run([&] { return got.size() > 21; }));
    EXPECT_EQ(got, "220 secure greeting\r\n250 ok\r\n");
    s.Close();
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    EXPECT_EQ(serverGot, "HELO me\r\n");
    EXPECT_EQ(serverName, "localhost");  // a server with several names picks its certificate by it
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 0}, {"sent", 0}, {"closed", 0}}));
}

// Catches a start reported inside the call, plain text that leaks after it,
// or text sent during the handshake that is lost or goes out in the clear.
TEST_F(TlsSocketTest, StartOnAnOpenConnectionReportsFromTheLoopAndEncryptsWhatFollows) {
    Listener l;
    ServerContext server(TestCertificate::Localhost);
    std::string got;
    std::string serverPlain, serverSecure;
    TAsyncSocket s(loop);
    Record(s);
    Collect(s, got);
    Peer peer = ConnectTo(s, l);
    ServerScript script([&] {
        peer.Send("220 plain\r\n");
        while (serverPlain.size() < 10 && peer.WaitReadable(10s)) serverPlain += peer.ReadAvailable();
        peer.Send("220 go ahead\r\n");
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (!end.Handshake()) return;
        serverSecure = end.Read(12);
        end.Send("250 secure\r\n");
        bool closeNotify = false;
        end.ReadUntilClosed(closeNotify);
    });
    ASSERT_TRUE(Run([&] { return got == "220 plain\r\n"; }));
    s.SendText("STARTTLS\r\n");
    ASSERT_TRUE(Run([&] { return got == "220 plain\r\n220 go ahead\r\n"; }));
    EXPECT_FALSE(s.Secure());
    InCall([&] {
        s.StartTls(Trusting());
        s.SendText("EHLO again\r\n");  // waits for the handshake
    });
    EXPECT_EQ(Count("in:tls"), 0);
    EXPECT_THROW(s.StartTls(Trusting()), ESocketException);  // once per connection
    ASSERT_TRUE(RunUntilEvent("tls"));
    EXPECT_TRUE(s.Secure());
    ASSERT_TRUE(Run([&] { return got.size() > 25; }));
    EXPECT_EQ(got, "220 plain\r\n220 go ahead\r\n250 secure\r\n");
    s.Close();
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    EXPECT_EQ(serverPlain, "STARTTLS\r\n");
    EXPECT_EQ(serverSecure, "EHLO again\r\n");
    // The report of text sent during the handshake may come before or after
    // the handshake's own, as fast as the server answers.
    EXPECT_EQ(Count("sent"), 2);
    std::erase(events, Event{"sent", 0});
    EXPECT_EQ(events, (std::vector<Event>{{"tls", 0}, {"closed", 0}}));
}

TEST_F(TlsSocketTest, StartTlsNeedsAnOpenPlainConnection) {
    TAsyncSocket s(loop);
    EXPECT_THROW(s.StartTls(Trusting()), ESocketException);
    Listener l;
    s.SetAddr("127.0.0.1");
    s.SetPort(l.PortText());
    s.Connect();
    EXPECT_THROW(s.StartTls(Trusting()), ESocketException);  // not connected yet
    s.Close();
}

// An address as the server name is checked against the certificate's IP
// addresses, and goes out as no server name indication (which holds names
// only).
TEST_F(TlsSocketTest, AnAddressAsServerNameMatchesTheCertificatesIpAddress) {
    Listener l;
    ServerContext server(TestCertificate::Localhost);
    TAsyncSocket s(loop);
    Record(s);
    std::string serverName = "?";
    ConnectTlsTo(s, l, Trusting("127.0.0.1"));
    ServerScript script([&] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (end.Handshake()) serverName = end.ServerName();
    });
    ASSERT_TRUE(RunUntilEvent("connected"));
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 0}}));
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    EXPECT_EQ(serverName, "");
    s.Abort();
}

// -------------------------------------------------------- large transfers

// Catches unbounded buffering with TLS on: a peer that does not read stops
// the data-sent reports; when it reads, everything arrives intact.
TEST_F(TlsSocketTest, PeerThatDoesNotReadStopsDataSentAndEverythingArrives) {
    Listener l;
    ServerContext server(TestCertificate::Localhost);
    TAsyncSocket s(loop);
    Record(s);
    std::promise<void> startReading;
    std::string serverGot;
    ConnectTlsTo(s, l, Trusting());
    ServerScript script([&] {
        Peer peer = l.Accept();
        peer.SetReceiveBuffer(32 * 1024);
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (!end.Handshake()) return;
        if (startReading.get_future().wait_for(30s) != std::future_status::ready) return;
        bool closeNotify = false;
        serverGot = end.ReadUntilClosed(closeNotify, 30s);
    });
    ASSERT_TRUE(RunUntilEvent("connected"));
    int sndbuf = 16 * 1024;
    ASSERT_EQ(::setsockopt(s.Descriptor(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf), 0);
    // The session's records wait besides the batch.
    Pump pump;
    ASSERT_NO_FATAL_FAILURE(PumpUntilHeld(s, pump, 128 * 1024));

    const int reportsAtStall = pump.reports;
    startReading.set_value();
    ASSERT_TRUE(Run([&] { return pump.reports > reportsAtStall + 10; }, 20s));
    pump.sending = false;
    ASSERT_TRUE(Run([&] { return s.BufferedBytes() == 0; }, 30s));
    s.Close();
    ASSERT_TRUE(Run([&] { return script.Done(); }, 30s));
    EXPECT_TRUE(pump.Intact(serverGot)) << serverGot.size() << " of " << pump.sent << " bytes";
}

// Catches records held by the session that nobody is told about: the
// handler reads 100 bytes at a time, so most of each record stays in the
// session while the descriptor has nothing more to say.
TEST_F(TlsSocketTest, DataHeldInTheSessionIsDeliveredInSmallReads) {
    Listener l;
    ServerContext server(TestCertificate::Localhost);
    TAsyncSocket s(loop);
    Record(s);
    std::string got;
    Collect(s, got, 100);
    const std::string data = Pattern(2 * 1024 * 1024, 9);
    ConnectTlsTo(s, l, Trusting());
    ServerScript script([&] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (!end.Handshake()) return;
        end.Send(data, 30s);
        end.SendCloseNotify();
        bool closeNotify = false;
        end.ReadUntilClosed(closeNotify);
    });
    ASSERT_TRUE(RunUntilEvent("closed"));
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 0}, {"closed", 0}}));
}

// ------------------------------------------------------ failed handshakes

struct FailureCase {
    const char* name;
    TestCertificate certificate;
    std::string serverName;
    bool withCaFile;
    int error;
    std::string text;  // the start of TlsFailureText()
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class TlsVerifyTest : public TlsSocketTest, public ::testing::WithParamInterface<FailureCase> {};

// Catches a certificate accepted that must not be, or a refusal without a
// number or a text that says what is wrong.
TEST_P(TlsVerifyTest, RefusesTheCertificateWithItsNumberAndText) {
    const FailureCase& c = GetParam();
    Listener l;
    ServerContext server(c.certificate);
    TAsyncSocket s(loop);
    Record(s);
    std::string serverError;
    ConnectTlsTo(s, l, {c.serverName, c.withCaFile ? TestPki::Get().CaFile() : ""});
    ServerScript script([&] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (!end.Handshake()) serverError = end.Error();
    });
    ASSERT_TRUE(RunUntilEvent("connected"));
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    Settle();
    // No session was open: nothing to close.
    EXPECT_EQ(events, (std::vector<Event>{{"connected", c.error}}));
    EXPECT_EQ(s.State(), platform::wsClosed);
    EXPECT_EQ(s.LastError(), c.error);
    EXPECT_EQ(s.TlsFailureText().substr(0, c.text.size()), c.text) << s.TlsFailureText();
    EXPECT_NE(platform::SocketErrorText(c.error), "Not a WinSock error");
    // The server hears why.
    EXPECT_NE(serverError.find("alert"), std::string::npos) << serverError;
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsVerifyTest,
    ::testing::Values(
        FailureCase{"UnknownCa", TestCertificate::UnknownCa, "localhost", true, 12002,
                    "certificate verify failed: unable to get local issuer certificate for localhost (certificate "
                    "CN=localhost, issued by CN=Untrusted Test CA)"},
        FailureCase{"NoCaFile", TestCertificate::Localhost, "localhost", false, 12002,
                    "certificate verify failed: unable to get local issuer certificate for localhost"},
        FailureCase{"OtherHost", TestCertificate::OtherHost, "localhost", true, 12003,
                    "certificate verify failed: hostname mismatch for localhost (the certificate is for "
                    "other.example)"},
        FailureCase{"NameNotInCertificate", TestCertificate::Localhost, "mail.example.org", true, 12003,
                    "certificate verify failed: hostname mismatch for mail.example.org (the certificate is for "
                    "localhost, 127.0.0.1, ::1)"},
        FailureCase{"AddressNotInCertificate", TestCertificate::OtherHost, "127.0.0.1", true, 12003,
                    "certificate verify failed: IP address mismatch for 127.0.0.1"},
        FailureCase{"Expired", TestCertificate::Expired, "localhost", true, 12002,
                    "certificate verify failed: certificate has expired for localhost (the certificate of "
                    "CN=localhost is valid from "}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Catches a CA file that does not load being ignored (the system store
// alone would then decide) or failing silently, and a missing file told as
// "error 2" instead of the system's reason.
TEST_F(TlsSocketTest, ACaFileThatDoesNotLoadFailsTheHandshake) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    ConnectTlsTo(s, l, {"localhost", "/nonexistent/ca.pem"});
    ASSERT_TRUE(RunUntilEvent("connected"));
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 12008}}));
    EXPECT_EQ(s.TlsFailureText(), "cannot load the CA file '/nonexistent/ca.pem': No such file or directory");
    EXPECT_EQ(s.State(), platform::wsClosed);
}

// A failed start on an open connection: the handler hears it, then the
// connection ends once with the same error.
TEST_F(TlsSocketTest, FailedStartReportsThenClosesOnce) {
    Listener l;
    ServerContext server(TestCertificate::OtherHost);
    TAsyncSocket s(loop);
    Record(s);
    Peer peer = ConnectTo(s, l);
    ServerScript script([&] {
        TlsServerEnd end(peer.Fd(), server.ctx);
        end.Handshake();
    });
    s.StartTls(Trusting());
    ASSERT_TRUE(RunUntilEvent("closed"));
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"tls", 12003}, {"closed", 12003}}));
    EXPECT_FALSE(s.Secure());
    EXPECT_NE(s.TlsFailureText().find("hostname mismatch for localhost"), std::string::npos);
}

// Catches a peer's close during the handshake reported as success, as a
// plain close, or more than once.
TEST_F(TlsSocketTest, PeerClosingMidHandshakeIsClosedDuringTlsHandshake) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    ConnectTlsTo(s, l, Trusting());
    std::string hello;
    ServerScript script([&] {
        Peer peer = l.Accept();
        if (peer.WaitReadable(10s)) hello = peer.ReadAvailable();  // the ClientHello, unanswered
    });
    ASSERT_TRUE(RunUntilEvent("connected"));
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 12005}}));
    EXPECT_EQ(s.TlsFailureText(), "connection closed by localhost during the TLS handshake");
    ASSERT_FALSE(hello.empty());
    EXPECT_EQ(hello[0], '\x16');  // a handshake record
}

// A plain SMTP server where TLS was expected.
TEST_F(TlsSocketTest, GarbageInsteadOfServerHelloFailsTheHandshake) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    ConnectTlsTo(s, l, Trusting());
    ServerScript script([&] {
        Peer peer = l.Accept();
        peer.Send("220 mail.example.org ESMTP plain text here\r\n");
        bool eof = false;
        peer.ReadUntilEof(eof, 10s);
    });
    ASSERT_TRUE(RunUntilEvent("connected"));
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 12001}}));
    EXPECT_EQ(s.TlsFailureText().rfind("TLS handshake with localhost failed: ", 0), 0u) << s.TlsFailureText();
}

TEST_F(TlsSocketTest, Tls11IsRefused) {
    Listener l;
    ServerContext server(TestCertificate::Localhost, TLS1_1_VERSION, TLS1_1_VERSION);
    TAsyncSocket s(loop);
    Record(s);
    ConnectTlsTo(s, l, Trusting());
    ServerScript script([&] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        end.Handshake();
    });
    ASSERT_TRUE(RunUntilEvent("connected"));
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 12004}}));
    EXPECT_NE(s.TlsFailureText().find("TLS 1.2 at least"), std::string::npos) << s.TlsFailureText();
}

// Catches bytes injected before the handshake being taken as TLS (or later
// handed out as plain text) instead of refusing the start.
TEST_F(TlsSocketTest, PlainBytesWaitingWhenTlsStartsRefuseTheStart) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    int dataEvents = 0;
    Peer peer = ConnectTo(s, l);
    s.OnDataAvailable = [&](TObject*, uint16_t) { ++dataEvents; };  // reads nothing
    ASSERT_TRUE(peer.Send("220 go ahead\r\n250 injected\r\n"));
    ASSERT_NE(AwaitKernel(s.Descriptor()) & POLLIN, 0);
    InCall([&] { s.StartTls(Trusting()); });
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(RunUntilEvent("closed"));
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"tls", 12006}, {"closed", 12006}}));
    EXPECT_EQ(dataEvents, 0);
    EXPECT_EQ(s.TlsFailureText(),
              "28 unencrypted bytes from localhost arrived before the TLS handshake; the connection is dropped unread");
    // Not one handshake byte went out.
    bool eof = false;
    EXPECT_EQ(peer.ReadUntilEof(eof, 10s), "");
    EXPECT_TRUE(eof);
}

// -------------------------------------------------- closing and lifetime

// Catches a close without close_notify (the peer could not tell it from a
// cut connection) or data lost before it; and the peer's close_notify
// read as anything but an orderly end after the data.
TEST_F(TlsSocketTest, CloseNotifyBothWays) {
    Listener l;
    ServerContext server(TestCertificate::Localhost);
    TAsyncSocket s(loop);
    Record(s);
    std::string got, serverGot;
    bool serverSawCloseNotify = false;
    Collect(s, got);
    ConnectTlsTo(s, l, Trusting());
    ServerScript script([&] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (!end.Handshake()) return;
        end.Send("221 bye\r\n");
        end.SendCloseNotify();
        serverGot = end.ReadUntilClosed(serverSawCloseNotify);
    });
    ASSERT_TRUE(RunUntilEvent("closed"));
    EXPECT_EQ(got, "221 bye\r\n");
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 0}, {"closed", 0}}));
    ASSERT_TRUE(Run([&] { return script.Done(); }));

    // Our Close sends close_notify after the last bytes.
    events.clear();
    ServerScript second([&] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (!end.Handshake()) return;
        serverGot = end.ReadUntilClosed(serverSawCloseNotify);
    });
    TAsyncSocket s2(loop);
    Record(s2);
    ConnectTlsTo(s2, l, Trusting());
    ASSERT_TRUE(RunUntilEvent("connected"));
    s2.SendText("QUIT\r\n");
    InCall([&] { s2.Close(); });
    ASSERT_TRUE(Run([&] { return second.Done(); }));
    EXPECT_EQ(serverGot, "QUIT\r\n");
    EXPECT_TRUE(serverSawCloseNotify);
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 0}, {"in:closed", 0}}));
}

// Catches a renegotiation that goes ahead: the server's request is
// refused, and the session the server then ends closes once with the TLS
// error.
TEST_F(TlsSocketTest, RenegotiationIsRefused) {
    Listener l;
    ServerContext server(TestCertificate::Localhost, 0, TLS1_2_VERSION);
    TAsyncSocket s(loop);
    Record(s);
    std::string got, serverError;
    Collect(s, got);
    ConnectTlsTo(s, l, Trusting());
    ServerScript script([&] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (!end.Handshake()) return;
        if (end.RequestRenegotiation()) end.Read(1);
        serverError = end.Error();
    });
    ASSERT_TRUE(RunUntilEvent("closed"));
    ASSERT_TRUE(Run([&] { return script.Done(); }));
    EXPECT_EQ(serverError, "no renegotiation");
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 0}, {"closed", 12007}}));
    EXPECT_EQ(s.TlsFailureText().rfind("TLS session with localhost failed: ", 0), 0u) << s.TlsFailureText();
    EXPECT_EQ(got, "");
}

// Catches a handshake that goes on, or reports, after Abort: at connect and
// on an open connection.
TEST_F(TlsSocketTest, AbortDuringTheHandshakeEndsItWithOneClose) {
    Listener l;
    TAsyncSocket s(loop);
    Record(s);
    ConnectTlsTo(s, l, Trusting());
    Peer peer;
    ASSERT_TRUE(Run([&] {
        if (!peer.Valid()) peer = l.Accept(0ms);
        return peer.Valid() && AwaitKernel(peer.Fd(), 0ms) != 0;  // the ClientHello is there
    }));
    InCall([&] { s.Abort(); });
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"in:closed", 0}}));

    events.clear();
    Peer plain = ConnectTo(s, l);
    s.StartTls(Trusting());
    ASSERT_TRUE(Run([&] { return AwaitKernel(plain.Fd(), 0ms) != 0; }));
    InCall([&] { s.Abort(); });
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"in:closed", 0}}));
}

// Catches use of a destroyed socket after a handler freed it, on each TLS
// report: session connected, handshake done, a failed start, data.
TEST_F(TlsSocketTest, HandlersMayDestroyTheSocket) {
    Listener l;
    ServerContext server(TestCertificate::Localhost);
    ServerContext otherHost(TestCertificate::OtherHost);
    auto acceptAndSend = [&l, &server] {
        Peer peer = l.Accept();
        TlsServerEnd end(peer.Fd(), server.ctx);
        if (end.Handshake()) end.Send("250 data\r\n");
        bool closeNotify = false;
        end.ReadUntilClosed(closeNotify);
    };
    bool called = false;
    auto destroyer = [&called](std::unique_ptr<TAsyncSocket>* slot) {
        return [&called, slot](TObject*, uint16_t) {
            called = true;
            slot->reset();
        };
    };

    auto s = std::make_unique<TAsyncSocket>(loop);
    {
        ServerScript script(acceptAndSend);
        s->OnSessionConnected = destroyer(&s);
        ConnectTlsTo(*s, l, Trusting());
        ASSERT_TRUE(Run([&] { return called && script.Done(); }));
    }

    called = false;
    s = std::make_unique<TAsyncSocket>(loop);
    {
        ServerScript script(acceptAndSend);
        ConnectTlsTo(*s, l, Trusting());
        s->OnDataAvailable = destroyer(&s);
        ASSERT_TRUE(Run([&] { return called && script.Done(); }));
    }

    for (SSL_CTX* ctx : {server.ctx, otherHost.ctx}) {
        called = false;
        s = std::make_unique<TAsyncSocket>(loop);
        Peer peer = ConnectTo(*s, l);
        ServerScript script([&] {
            TlsServerEnd end(peer.Fd(), ctx);
            end.Handshake();
            bool closeNotify = false;
            end.ReadUntilClosed(closeNotify);
        });
        s->OnTlsHandshakeDone = destroyer(&s);
        s->StartTls(Trusting());
        ASSERT_TRUE(Run([&] { return called && script.Done(); }));
    }
}

}  // namespace
