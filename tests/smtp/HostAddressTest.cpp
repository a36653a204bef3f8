// SPDX-License-Identifier: MIT
// The client and a host name with several addresses, from a private
// /etc/hosts in a network of the program's own: the host is reached through
// a later address when an earlier one refuses or stays silent, in either
// family order; what the owner sees (one connection, one OnSessionConnected,
// one OnRequestDone, a trace line for each attempt); a server that accepts
// and never greets, which no other address replaces; every address refusing;
// an Abort, a destruction or a raising handler while an attempt is pending;
// TLS from the first byte on the connection that won. The attempt delay is
// checked by the order of events under a clock the test moves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "platform/SocketErrors.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/LoopbackAddresses.h"
#include "tests/support/PrivateHosts.h"
#include "tests/support/TlsTestServer.h"

namespace smtptest {
namespace {

using testsupport::FakeSmtpServer;
using testsupport::LoopbackAddress;
using testsupport::PrivateHosts;

// Before main: entering a namespace needs a process of one thread.
const bool kPrivateHosts = PrivateHosts::Enter(PrivateHosts::Network::LoopbackOnly);

// What one of the host's addresses does with a connection.
enum class Does { Serves, AcceptsSilently, Refuses, NeverAnswers };

struct Address {
    std::string address;
    Does does;
};

class HostAddressTest : public ClientFixture {
protected:
    HostAddressTest() : ClientFixture([this] { return now; }) {}

    void SetUp() override {
        ASSERT_TRUE(kPrivateHosts) << PrivateHosts::Problem();
        PrivateHosts::Reset();
        descriptorsBefore = testsupport::OpenDescriptors();
    }
    void TearDown() override {
        // The client goes first, then what it was connected to.
        client.reset();
        server.reset();
        places.clear();
        PrivateHosts::Reset();
        EXPECT_EQ(testsupport::OpenDescriptors(), descriptorsBefore) << "a descriptor was left open";
    }

    // The name's addresses, in this order in /etc/hosts, all on one port;
    // the address that serves gets the scripted server.
    void Host(const std::string& name, const std::vector<Address>& addresses, bool preferIpv4 = false) {
        std::vector<std::string> all;
        for (const Address& a : addresses) all.push_back(a.address);
        PrivateHosts::Give(name, all);
        PrivateHosts::PreferIpv4(preferIpv4);
        port = testsupport::FreePortOn(all);
        ASSERT_NE(port, 0);
        for (const Address& a : addresses) {
            if (a.does == Does::Serves) {
                server = std::make_unique<FakeSmtpServer>(a.address, port);
                continue;
            }
            places.emplace_back(a.address, port,
                                a.does == Does::Refuses        ? LoopbackAddress::Refuses
                                : a.does == Does::NeverAnswers ? LoopbackAddress::Silent
                                                               : LoopbackAddress::Answers);
            ASSERT_TRUE(places.back().Valid()) << places.back().Problem();
        }
        client->SetHost(name);
        client->SetPort(std::to_string(port));
        client->SetSignOn("me");
    }
    // "display ..." with the port in PORT's place.
    std::string Display(std::string text) const {
        if (size_t at = text.find("PORT"); at != std::string::npos) text.replace(at, 4, std::to_string(port));
        return "display " + text;
    }
    void Advance(std::chrono::milliseconds by) { now += by; }

    platform::MonotonicTime now{};  // the timers' clock

    uint16_t port = 0;
    std::unique_ptr<FakeSmtpServer> server;
    std::vector<LoopbackAddress> places;
    size_t descriptorsBefore = 0;
};

// ------------------------------------------------- reached through another

struct FamilyOrder {
    const char* name;
    bool preferIpv4;
    const char* refusing;
    const char* serving;
};

void PrintTo(const FamilyOrder& c, std::ostream* os) { *os << c.name; }

class RefusedFirstAddressTest : public HostAddressTest, public ::testing::WithParamInterface<FamilyOrder> {};

// Catches a client that gives up when the first address refuses, reports
// the failure of the first attempt, or tells the owner anything twice.
TEST_P(RefusedFirstAddressTest, ReachesTheServerThroughTheSecondAddress) {
    const FamilyOrder& c = GetParam();
    Host("mail.test", {{c.refusing, Does::Refuses}, {c.serving, Does::Serves}}, c.preferIpv4);
    server->Reply("220 ready").Expect("HELO me", "250 hello");
    client->Open();
    ASSERT_TRUE(WaitDone());
    Settle();
    const std::string refusing = c.refusing, serving = c.serving;
    EXPECT_EQ(events, (std::vector<std::string>{
                          "state smtpDnsLookup", "state smtpConnecting",
                          Display("Connecting to " + refusing + " port PORT"),
                          Display(refusing + ": Connection refused; trying " + serving),
                          Display("Connected to " + serving + " port PORT"), "state smtpWaitingBanner",
                          "response 220 ready", "display < 220 ready", "state smtpConnected", "connected 0",
                          "state smtpInternalReady", "state smtpWaitingResponse", "command HELO me",
                          "display > HELO me", "response 250 hello", "display < 250 hello",
                          "state smtpInternalReady", "state smtpReady", "done smtpRqOpen 0"}));
    EXPECT_EQ(client->Socket->Addr(), serving);
    EXPECT_TRUE(client->Connected);
}

INSTANTIATE_TEST_SUITE_P(Families, RefusedFirstAddressTest,
                         ::testing::Values(FamilyOrder{"Ipv4ThenIpv6", true, "127.0.0.2", "::1"},
                                           FamilyOrder{"Ipv6ThenIpv4", false, "::1", "127.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a trace line, or any other event, that a name with one address
// did not see before: its events are those of the literal address.
TEST_F(HostAddressTest, NameWithOneAddressShowsWhatItAlwaysShowed) {
    Host("one.test", {{"127.0.0.1", Does::Serves}});
    server->Reply("220 ready");
    client->Connect();
    ASSERT_TRUE(WaitDone());
    Settle();
    EXPECT_EQ(events,
              (std::vector<std::string>{"state smtpDnsLookup", "state smtpConnecting", "state smtpWaitingBanner",
                                        "response 220 ready", "display < 220 ready", "state smtpConnected",
                                        "connected 0", "state smtpReady", "done smtpRqConnect 0"}));
}

// The next address is tried beside a silent one once the attempt delay has
// passed, not before, and the connection that comes first is the one used.
TEST_F(HostAddressTest, SilentFirstAddressIsJoinedByTheNextAfterTheDelay) {
    Host("mail.test", {{"127.0.0.2", Does::NeverAnswers}, {"::1", Does::Serves}}, true);
    server->Reply("220 ready");
    client->Connect();
    ASSERT_TRUE(RunUntil([&] { return !display.empty(); }));
    Settle();
    EXPECT_EQ(display, (std::vector<std::string>{Display("Connecting to 127.0.0.2 port PORT").substr(8)}));
    Advance(std::chrono::milliseconds(249));
    Settle();
    EXPECT_EQ(display.size(), 1u) << "the next address was tried before the delay had passed";
    Advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Only("display"),
              (std::vector<std::string>{Display("Connecting to 127.0.0.2 port PORT"),
                                        Display("127.0.0.2: no answer after 250 ms; trying ::1 as well"),
                                        Display("Connected to ::1 port PORT"), "display < 220 ready"}));
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 0}}));
    EXPECT_EQ(client->Socket->Addr(), "::1");
}

// A server that accepts the connection and never greets has the connection:
// the wait for the greeting applies to it, and no other address is tried.
TEST_F(HostAddressTest, ServerThatNeverGreetsIsNotReplacedByTheNextAddress) {
    Host("mail.test", {{"::1", Does::AcceptsSilently}, {"127.0.0.1", Does::AcceptsSilently}});
    client->SetTimeouts({.Connect = std::chrono::seconds(30)});
    client->Connect();
    ASSERT_TRUE(RunUntil([&] { return client->State() == smtpWaitingBanner; }));
    Advance(std::chrono::seconds(29));
    Settle();
    EXPECT_TRUE(done.empty());
    Advance(std::chrono::seconds(1));
    ASSERT_TRUE(WaitDone());
    Settle();
    EXPECT_EQ(events, (std::vector<std::string>{"state smtpDnsLookup", "state smtpConnecting",
                                                Display("Connecting to ::1 port PORT"),
                                                Display("Connected to ::1 port PORT"), "state smtpWaitingBanner",
                                                "state smtpReady", "closed 0", "done smtpRqConnect 10060"}));
    EXPECT_EQ(client->LastResponse(), "500 Connection timed out (Winsock error #10060)");
    EXPECT_FALSE(places[1].ConnectionWaiting()) << "the second address was tried";
}

// Catches an error that names only the last address's failure, or whose
// text hides that the host had several.
TEST_F(HostAddressTest, EveryAddressRefusingEndsTheRequestOnceNamingTheHostAndTheCount) {
    Host("all.test", {{"127.0.0.2", Does::Refuses}, {"::1", Does::Refuses}, {"127.0.0.3", Does::Refuses}});
    client->Connect();
    ASSERT_TRUE(WaitDone());
    Settle();
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 10061}}));
    EXPECT_EQ(client->LastResponse(), "500 all.test: Connection refused, 3 addresses tried (Winsock error #10061)");
    EXPECT_EQ(client->ErrorMessage(), client->LastResponse());
    EXPECT_EQ(client->StatusCode, 500);
    EXPECT_EQ(client->RequestResult, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"state smtpDnsLookup", "state smtpConnecting",
                                                Display("Connecting to ::1 port PORT"),
                                                Display("::1: Connection refused; trying 127.0.0.2"),
                                                Display("127.0.0.2: Connection refused; trying 127.0.0.3"),
                                                Display("127.0.0.3: Connection refused"), "state smtpReady",
                                                "closed 0", "done smtpRqConnect 10061"}));
    EXPECT_FALSE(client->Connected);
}

// Catches a second report, an attempt that outlives the request, or a
// descriptor, timer or posted call left behind.
TEST_F(HostAddressTest, AbortOrDestructionWhileTheSecondAttemptIsPendingLeavesNothing) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destruction" : "Abort");
        client = std::make_unique<TestClient>(nullptr, loop);
        AttachLog(*client);
        events.clear();
        done.clear();
        display.clear();
        places.clear();
        Host("mail.test", {{"127.0.0.2", Does::NeverAnswers}, {"::1", Does::NeverAnswers},
                           {"127.0.0.3", Does::AcceptsSilently}}, true);
        client->Connect();
        ASSERT_TRUE(RunUntil([&] { return display.size() == 1; }));
        Advance(std::chrono::milliseconds(250));
        ASSERT_TRUE(RunUntil([&] { return display.size() == 2; }));
        EXPECT_EQ(display[1], Display("127.0.0.2: no answer after 250 ms; trying ::1 as well").substr(8));
        EXPECT_EQ(loop.WatchCount(), 2u);
        events.clear();
        if (destroy) {
            client.reset();
            EXPECT_TRUE(events.empty());
        } else {
            client->Abort();
            EXPECT_EQ(events, (std::vector<std::string>{"state smtpAbort", "closed 0", "state smtpReady"}));
            EXPECT_EQ(client->Socket->Descriptor(), -1);
        }
        EXPECT_EQ(loop.WatchCount(), 0u);
        Advance(std::chrono::seconds(10));
        Settle();
        EXPECT_EQ(Only("done"), (destroy ? std::vector<std::string>{}
                                         : std::vector<std::string>{"done smtpRqConnect 10004"}));
        EXPECT_EQ(loop.ArmedTimers(), 0u);
        EXPECT_EQ(loop.PendingCalls(), 0u);
        EXPECT_FALSE(places[2].ConnectionWaiting()) << "the third address was tried after the end";
        client.reset();
        places.clear();
        EXPECT_EQ(testsupport::OpenDescriptors(), descriptorsBefore);
    }
}

// A handler of the owner that raises on an attempt's trace line ends the
// request once, with 451, and takes the attempts under way with it.
TEST_F(HostAddressTest, HandlerRaisingOnATraceLineEndsTheRequestOnce) {
    for (const char* line : {"Connecting to 127.0.0.2", "127.0.0.2: Connection refused"}) {
        SCOPED_TRACE(line);
        client = std::make_unique<TestClient>(nullptr, loop);
        AttachLog(*client);
        done.clear();
        places.clear();
        Host("mail.test", {{"127.0.0.2", Does::Refuses}, {"::1", Does::AcceptsSilently}}, true);
        client->OnDisplay = [&, trigger = std::string(line)](TObject*, const std::string& m) {
            if (m.rfind(trigger, 0) == 0) throw std::runtime_error("display fault");
        };
        client->Connect();
        ASSERT_TRUE(WaitDone());
        Settle();
        EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 451}}));
        EXPECT_EQ(client->LastResponse(), "451 display fault");
        EXPECT_EQ(client->State(), smtpReady);
        EXPECT_FALSE(client->Connected);
        EXPECT_EQ(loop.WatchCount(), 0u);
        EXPECT_FALSE(places[1].ConnectionWaiting()) << "an attempt went on after the request ended";
    }
}

// TLS from the first byte: the handshake runs on the connection that won,
// checked against the host name; its failure ends the request, and no other
// address is tried, since a certificate refused is no network failure.
TEST_F(HostAddressTest, TlsFromTheFirstByteBelongsToTheConnectionThatWon) {
    using testsupport::TestCertificate;
    client->SetSecurity(smtpSecurityImplicitTls);
    client->SetCaFile(testsupport::TestPki::Get().CaFile());
    // The system's hosts file has 127.0.0.1 for localhost; ::1 comes first.
    Host("localhost", {{"::1", Does::Refuses}});
    server = std::make_unique<FakeSmtpServer>("127.0.0.1", port);
    server->StartTls().Reply("220 secure");
    client->Connect();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done, (std::vector<RequestDoneRecord>{{smtpRqConnect, 0}}));
    EXPECT_TRUE(client->Socket->Secure());
    EXPECT_EQ(client->Socket->Addr(), "127.0.0.1");
    client->Abort();
    server.reset();
    places.clear();

    done.clear();
    Host("localhost", {{"::1", Does::Serves}});
    server->StartTls(TestCertificate::OtherHost, FakeSmtpServer::Handshake::Fails).WaitForClose();
    places.emplace_back("127.0.0.1", port, LoopbackAddress::Answers);
    ASSERT_TRUE(places.back().Valid()) << places.back().Problem();
    client->Connect();
    ASSERT_TRUE(WaitDone());
    Settle();
    EXPECT_EQ(done,
              (std::vector<RequestDoneRecord>{{smtpRqConnect, platform::socket_error::kTlsCertificateOtherHost}}));
    EXPECT_FALSE(places.back().ConnectionWaiting()) << "another address was tried after the TLS failure";
    EXPECT_EQ(Only("display").back(), Display("Connected to ::1 port PORT"));
}

}  // namespace
}  // namespace smtptest
