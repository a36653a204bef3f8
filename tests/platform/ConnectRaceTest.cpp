// SPDX-License-Identifier: MIT
// A host's several addresses, from the lookup to the connection: every
// address a name has, in the order to try them (names from a private
// /etc/hosts), and a Connect given several addresses racing them, against
// loopback addresses that answer, refuse or stay silent, in a network of
// the program's own where every other address is unreachable. The attempt
// delay is checked by the order of events under a clock the test moves.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SocketFixture.h"
#include "platform/Resolver.h"
#include "platform/SocketErrors.h"
#include "tests/support/LoopbackAddresses.h"
#include "tests/support/PrivateHosts.h"

using platform::ESocketException;
using testsupport::LoopbackAddress;
using testsupport::PrivateHosts;
using namespace platform_test;

namespace {

// Before main: entering a namespace needs a process of one thread.
const bool kPrivateHosts = PrivateHosts::Enter(PrivateHosts::Network::LoopbackOnly);

// ------------------------------------------------------------ the order

struct OrderCase {
    const char* name;
    std::vector<std::string> given;   // the hosts file's addresses, in its order
    bool preferIpv4;
    std::vector<std::string> tried;   // DnsResults
    const char* dnsResult;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class LookupOrderTest : public SocketTest, public ::testing::WithParamInterface<OrderCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHosts) << PrivateHosts::Problem();
        PrivateHosts::Reset();
    }
    void TearDown() override {
        PrivateHosts::Reset();
        SocketTest::TearDown();
    }
};

// Catches a lookup that keeps one address, or loses the system's order, or
// lets one family's addresses all go first.
TEST_P(LookupOrderTest, GivesEveryAddressInTheOrderToTryThem) {
    const OrderCase& c = GetParam();
    PrivateHosts::Give("several.test", c.given);
    PrivateHosts::PreferIpv4(c.preferIpv4);
    TAsyncSocket s(loop);
    Record(s);
    s.DnsLookup("several.test");
    ASSERT_TRUE(Run([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<Event>{{"lookup", 0}}));
    EXPECT_EQ(s.DnsResults(), c.tried);
    EXPECT_EQ(s.DnsResult(), c.dnsResult);
}

// RFC 6724 ranks ::1 above IPv4 unless told otherwise, and an address with
// no route (::2 here) below every usable one.
INSTANTIATE_TEST_SUITE_P(
    Names, LookupOrderTest,
    ::testing::Values(OrderCase{"OneAddress", {"127.0.0.2"}, false, {"127.0.0.2"}, "127.0.0.2"},
                      OrderCase{"Ipv6First", {"127.0.0.3", "::1"}, false, {"::1", "127.0.0.3"}, "127.0.0.3"},
                      OrderCase{"Ipv4Preferred", {"::1", "127.0.0.3"}, true, {"127.0.0.3", "::1"}, "127.0.0.3"},
                      OrderCase{"FamiliesTakeTurns",
                                {"127.0.0.3", "::1", "127.0.0.4", "::2"},
                                false,
                                {"::1", "127.0.0.3", "::2", "127.0.0.4"},
                                "127.0.0.3"},
                      OrderCase{"FamiliesTakeTurnsIpv4First",
                                {"::1", "127.0.0.3", "127.0.0.4", "::2"},
                                true,
                                {"127.0.0.3", "::1", "127.0.0.4", "::2"},
                                "127.0.0.3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterleaveFamilies, TakesTurnsFromTheFirstAddressFamilyAndDropsDuplicates) {
    using platform::InterleaveFamilies;
    using V = std::vector<std::string>;
    EXPECT_EQ(InterleaveFamilies({}), V{});
    EXPECT_EQ(InterleaveFamilies({"::1", "::2", "10.0.0.1"}), (V{"::1", "10.0.0.1", "::2"}));
    EXPECT_EQ(InterleaveFamilies({"10.0.0.1", "10.0.0.2", "10.0.0.3", "::1"}),
              (V{"10.0.0.1", "::1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(InterleaveFamilies({"::1", "::1", "10.0.0.1", "10.0.0.1"}), (V{"::1", "10.0.0.1"}));
    EXPECT_EQ(InterleaveFamilies({"10.0.0.1", "10.0.0.2"}), (V{"10.0.0.1", "10.0.0.2"}));
}

// ------------------------------------------------------------- the race

// Addresses that answer, refuse or stay silent on one port; any other
// address is unreachable here.
class RaceTest : public SocketTest {
protected:
    RaceTest() : SocketTest([this] { return now; }) {}

    void SetUp() override {
        ASSERT_TRUE(kPrivateHosts) << PrivateHosts::Problem();
        descriptorsBefore = testsupport::OpenDescriptors();
    }
    void TearDown() override {
        places.clear();
        SocketTest::TearDown();
        EXPECT_EQ(loop.ArmedTimers(), 0u);
        EXPECT_EQ(testsupport::OpenDescriptors(), descriptorsBefore) << "a descriptor was left open";
    }

    struct Place {
        std::string address;
        std::optional<LoopbackAddress::Role> role;  // none: unreachable
    };
    // Sets up the places on one free port and gives s their addresses.
    void Prepare(TAsyncSocket& s, const std::vector<Place>& wanted) {
        std::vector<std::string> addresses, local;
        for (const Place& p : wanted) {
            addresses.push_back(p.address);
            if (p.role) local.push_back(p.address);
        }
        port = testsupport::FreePortOn(local.empty() ? std::vector<std::string>{"127.0.0.1"} : local);
        ASSERT_NE(port, 0);
        for (const Place& p : wanted) {
            if (!p.role) continue;
            places.emplace_back(p.address, port, *p.role);
            ASSERT_TRUE(places.back().Valid()) << places.back().Problem();
        }
        Record(s);
        s.OnConnectProgress = [this](TObject*, const std::string& text) {
            events.push_back({std::string(inCall ? "in:" : "") + "progress " + text, 0});
        };
        s.SetAddrList(addresses);
        s.SetPort(std::to_string(port));
    }
    // "progress ..." with the port in PORT's place.
    Event Progress(const std::string& text, bool inside = false) const {
        std::string t = text;
        if (size_t at = t.find("PORT"); at != std::string::npos) t.replace(at, 4, std::to_string(port));
        return {std::string(inside ? "in:" : "") + "progress " + t, 0};
    }
    void Advance(std::chrono::milliseconds by) { now += by; }

    platform::MonotonicTime now{};  // the timers' clock

    uint16_t port = 0;
    std::vector<LoopbackAddress> places;
    size_t descriptorsBefore = 0;
};

using Role = LoopbackAddress::Role;
constexpr Role kAnswers = LoopbackAddress::Answers;
constexpr Role kRefuses = LoopbackAddress::Refuses;
constexpr Role kSilent = LoopbackAddress::Silent;

struct RaceCase {
    const char* name;
    std::vector<std::pair<std::string, std::optional<Role>>> places;
    std::vector<std::string> trace;  // progress texts; the first comes inside Connect
    int error;                       // of OnSessionConnected
    const char* addr;                // Addr() once it has come
    const char* failure;             // ConnectFailureText()
    size_t unanswered;               // index of an answering place that must see no connection, or -1
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class RaceOutcomeTest : public RaceTest, public ::testing::WithParamInterface<RaceCase> {};

// Catches a Connect that gives up after the first address, reports more
// than once, reports a failure less telling than another one, keeps the
// first address in Addr, or leaves an attempt or its descriptor behind.
TEST_P(RaceOutcomeTest, ReportsOneOutcomeAndTracesEachAttempt) {
    const RaceCase& c = GetParam();
    std::vector<Place> wanted;
    for (const auto& [address, role] : c.places) wanted.push_back({address, role});
    TAsyncSocket s(loop);
    Prepare(s, wanted);
    InCall([&] { s.Connect(); });
    ASSERT_TRUE(Run([&] { return Count("connected") > 0; }));
    Settle();
    std::vector<Event> expected;
    for (size_t i = 0; i < c.trace.size(); ++i) expected.push_back(Progress(c.trace[i], i == 0));
    // The trace lines that came inside Connect are those before the first attempt under way.
    for (size_t i = 1; i < c.trace.size() && c.places[i - 1].second == std::nullopt; ++i)
        expected[i].name = "in:" + expected[i].name;
    expected.push_back({"connected", c.error});
    EXPECT_EQ(events, expected);
    EXPECT_EQ(s.Addr(), c.addr);
    EXPECT_EQ(s.ConnectFailureText(), c.failure);
    EXPECT_EQ(s.State(), c.error == 0 ? platform::wsConnected : platform::wsClosed);
    if (c.error != 0) {
        EXPECT_EQ(s.LastError(), c.error);
        EXPECT_EQ(s.Descriptor(), -1);
    }
    if (c.unanswered != static_cast<size_t>(-1)) {
        size_t local = 0;
        for (size_t i = 0; i < c.unanswered; ++i) local += c.places[i].second ? 1 : 0;
        EXPECT_FALSE(places[local].ConnectionWaiting()) << "an address after the winner was tried";
    }
    events.clear();
    InCall([&] { s.Close(); });
    EXPECT_EQ(events, (c.error == 0 ? std::vector<Event>{{"in:closed", 0}} : std::vector<Event>{}));
}

constexpr size_t kNone = static_cast<size_t>(-1);

INSTANTIATE_TEST_SUITE_P(
    Addresses, RaceOutcomeTest,
    ::testing::Values(
        RaceCase{"Ipv4RefusesIpv6Answers",
                 {{"127.0.0.2", kRefuses}, {"::1", kAnswers}},
                 {"Connecting to 127.0.0.2 port PORT", "127.0.0.2: Connection refused; trying ::1",
                  "Connected to ::1 port PORT"},
                 0, "::1", "", kNone},
        RaceCase{"Ipv6RefusesIpv4Answers",
                 {{"::1", kRefuses}, {"127.0.0.1", kAnswers}},
                 {"Connecting to ::1 port PORT", "::1: Connection refused; trying 127.0.0.1",
                  "Connected to 127.0.0.1 port PORT"},
                 0, "127.0.0.1", "", kNone},
        RaceCase{"FirstAnswersTheOthersAreNotTried",
                 {{"127.0.0.1", kAnswers}, {"::1", kAnswers}},
                 {"Connecting to 127.0.0.1 port PORT", "Connected to 127.0.0.1 port PORT"},
                 0, "127.0.0.1", "", 1},
        RaceCase{"UnreachableIsNextAtOnce",
                 {{"192.0.2.1", std::nullopt}, {"127.0.0.2", kAnswers}},
                 {"Connecting to 192.0.2.1 port PORT", "192.0.2.1: Network is unreachable; trying 127.0.0.2",
                  "Connected to 127.0.0.2 port PORT"},
                 0, "127.0.0.2", "", kNone},
        RaceCase{"AllFailRefusedTellsMostThoughNotFirst",
                 {{"192.0.2.1", std::nullopt}, {"127.0.0.2", kRefuses}, {"::1", kRefuses}},
                 {"Connecting to 192.0.2.1 port PORT", "192.0.2.1: Network is unreachable; trying 127.0.0.2",
                  "127.0.0.2: Connection refused; trying ::1", "::1: Connection refused"},
                 10061, "192.0.2.1", "Connection refused, 3 addresses tried", kNone},
        RaceCase{"OneAddressIsTracedByNobody", {{"127.0.0.2", kRefuses}}, {}, 10061, "127.0.0.2", "", kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// Catches an attempt that cannot start ending the whole Connect while other
// addresses remain, and a Connect that raises with something left open.
TEST_F(RaceTest, RaisesOnlyWhenNoAddressCanBeTried) {
    TAsyncSocket s(loop);
    Prepare(s, {{"192.0.2.1", std::nullopt}, {"198.51.100.1", std::nullopt}});
    try {
        InCall([&] { s.Connect(); });
        ADD_FAILURE() << "Connect did not raise";
    } catch (const ESocketException& e) {
        EXPECT_STREQ(e.what(), "Connect: Network is unreachable (error #10051), 2 addresses tried");
    }
    EXPECT_EQ(s.LastError(), 10051);
    EXPECT_EQ(s.State(), platform::wsClosed);
    EXPECT_EQ(events, (std::vector<Event>{Progress("Connecting to 192.0.2.1 port PORT", true),
                                          Progress("192.0.2.1: Network is unreachable; trying 198.51.100.1", true),
                                          Progress("198.51.100.1: Network is unreachable", true)}));
    Settle();
    EXPECT_EQ(events.size(), 3u);
    // And the socket connects again as ever.
    events.clear();
    places.emplace_back("127.0.0.1", port, kAnswers);
    s.SetAddr("127.0.0.1");
    s.Connect();
    ASSERT_TRUE(Run([&] { return Count("connected") > 0; }));
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 0}}));
    s.Close();
}

// The next address starts after the attempt delay while the one before is
// still unanswered, not before; whichever connects first then wins.
struct DelayCase {
    const char* name;
    std::chrono::milliseconds set;   // 0: the default
    std::chrono::milliseconds delay;  // in force
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class AttemptDelayTest : public RaceTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(AttemptDelayTest, NextAddressStartsOnceTheDelayHasPassed) {
    const DelayCase& c = GetParam();
    TAsyncSocket s(loop);
    if (c.set.count() != 0) s.SetConnectAttemptDelay(c.set);
    EXPECT_EQ(s.ConnectAttemptDelay(), c.delay);
    Prepare(s, {{"127.0.0.2", kSilent}, {"::1", kRefuses}, {"127.0.0.3", kSilent}, {"127.0.0.1", kAnswers}});
    InCall([&] { s.Connect(); });
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{Progress("Connecting to 127.0.0.2 port PORT", true)}));
    Advance(c.delay - std::chrono::milliseconds(1));
    Settle();
    EXPECT_EQ(events.size(), 1u) << "the next address was tried before the delay had passed";

    // The second refuses at once: the third starts without waiting, and the
    // delay counts from its start.
    Advance(std::chrono::milliseconds(1));
    const std::string ms = std::to_string(c.delay.count());
    ASSERT_TRUE(Run([&] { return events.size() == 3; }));
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{Progress("Connecting to 127.0.0.2 port PORT", true),
                                          Progress("127.0.0.2: no answer after " + ms + " ms; trying ::1 as well"),
                                          Progress("::1: Connection refused; trying 127.0.0.3")}));
    Advance(c.delay - std::chrono::milliseconds(1));
    Settle();
    EXPECT_EQ(events.size(), 3u);
    Advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(Run([&] { return Count("connected") > 0; }));
    Settle();
    EXPECT_EQ(std::vector<Event>(events.begin() + 3, events.end()),
              (std::vector<Event>{Progress("127.0.0.3: no answer after " + ms + " ms; trying 127.0.0.1 as well"),
                                  Progress("Connected to 127.0.0.1 port PORT"), {"connected", 0}}));
    EXPECT_EQ(s.Addr(), "127.0.0.1");
    s.Close();
}

INSTANTIATE_TEST_SUITE_P(Delays, AttemptDelayTest,
                         ::testing::Values(DelayCase{"Default", {}, std::chrono::milliseconds(250)},
                                           DelayCase{"Set", std::chrono::milliseconds(100),
                                                     std::chrono::milliseconds(100)},
                                           DelayCase{"NeverBelowTenMilliseconds", std::chrono::milliseconds(1),
                                                     std::chrono::milliseconds(10)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches an attempt, its descriptor, its timer or a late report outliving
// an Abort, a Close or the socket, or a second session-closed report.
TEST_F(RaceTest, EndingWhileTheSecondAttemptIsPendingLeavesNothing) {
    const struct {
        const char* what;
        std::function<void(std::unique_ptr<TAsyncSocket>&)> end;
    } ends[] = {
        {"Abort", [](std::unique_ptr<TAsyncSocket>& s) { s->Abort(); }},
        {"Close", [](std::unique_ptr<TAsyncSocket>& s) { s->Close(); }},
        {"destruction", [](std::unique_ptr<TAsyncSocket>& s) { s.reset(); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.what);
        events.clear();
        places.clear();
        auto s = std::make_unique<TAsyncSocket>(loop);
        Prepare(*s, {{"127.0.0.2", kSilent}, {"::1", kSilent}, {"127.0.0.1", kAnswers}});
        s->Connect();
        Advance(s->ConnectAttemptDelay());
        ASSERT_TRUE(Run([&] { return events.size() == 2; }));
        EXPECT_EQ(events[1], Progress("127.0.0.2: no answer after 250 ms; trying ::1 as well"));
        EXPECT_EQ(loop.WatchCount(), 2u);
        events.clear();
        InCall([&] { end.end(s); });
        EXPECT_EQ(events, (std::vector<Event>{{"in:closed", 0}}));
        EXPECT_EQ(loop.WatchCount(), 0u);
        EXPECT_EQ(loop.ArmedTimers(), 0u);
        if (s) {
            EXPECT_EQ(s->Descriptor(), -1);
            EXPECT_EQ(s->State(), platform::wsClosed);
        }
        Advance(std::chrono::seconds(10));
        Settle();
        EXPECT_EQ(events.size(), 1u);
        EXPECT_FALSE(places[2].ConnectionWaiting()) << "the third address was tried after the end";
        s.reset();
        places.clear();
        EXPECT_EQ(testsupport::OpenDescriptors(), descriptorsBefore);
    }
}

// A progress handler may raise: inside Connect the caller gets it and
// nothing stays under way; from the loop it aborts the connection, as an
// exception from OnSessionConnected does.
TEST_F(RaceTest, ExceptionFromAProgressHandler) {
    TAsyncSocket s(loop);
    Prepare(s, {{"127.0.0.2", kRefuses}, {"127.0.0.1", kAnswers}});
    s.OnConnectProgress = [](TObject*, const std::string&) { throw std::runtime_error("trace fault"); };
    EXPECT_THROW(s.Connect(), std::runtime_error);
    EXPECT_EQ(s.State(), platform::wsClosed);
    EXPECT_EQ(loop.WatchCount(), 0u);
    Settle();
    EXPECT_TRUE(events.empty());

    s.OnConnectProgress = [](TObject*, const std::string& text) {
        if (text.find("refused") != std::string::npos) throw std::runtime_error("trace fault");
    };
    ASSERT_NO_THROW(s.Connect());
    ASSERT_NO_THROW(Run([&] { return Count("closed") > 0; }));
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"closed", 0}}));
    EXPECT_EQ(s.State(), platform::wsClosed);
    EXPECT_FALSE(places[1].ConnectionWaiting());
}

// The failed Connect's handler may close the socket inside its call and is
// told of the close there, as with one address; and may connect again.
TEST_F(RaceTest, HandlerOfTheFailureMayCloseAndConnectAgain) {
    TAsyncSocket s(loop);
    Prepare(s, {{"127.0.0.2", kRefuses}, {"::1", kRefuses}});
    s.OnConnectProgress = nullptr;
    int round = 0;
    s.OnSessionConnected = [&](TObject*, uint16_t e) {
        events.push_back({"connected", e});
        if (++round == 1) {
            InCall([&] { s.Close(); });
            s.Connect();
        }
    };
    s.Connect();
    ASSERT_TRUE(Run([&] { return round == 2; }));
    Settle();
    EXPECT_EQ(events, (std::vector<Event>{{"connected", 10061}, {"in:closed", 0}, {"connected", 10061}}));
    EXPECT_EQ(s.State(), platform::wsClosed);
}

}  // namespace
