// SPDX-License-Identifier: MIT
// Literal addresses through inet_pton/inet_ntop, service names through the
// services database (/etc/services), host names through getaddrinfo() on a
// detached helper thread whose result is posted back to the loop, in the
// order of RFC 6724 section 6 with the families interleaved (RFC 8305
// section 4).
#include "platform/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/SocketErrors.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Atomic because loops on different threads may count at once; relaxed order suffices, as no other
// data is published through it.
std::atomic<uint64_t> g_droppedLookupResults{0};

void CountDropped() { g_droppedLookupResults.fetch_add(1, std::memory_order_relaxed); }

std::string AddressText(int family, const void* addr) {
    // INET6_ADDRSTRLEN holds the longest IPv6 text with its terminator, so IPv4 fits as well. A
    // failed conversion yields an empty string, which InterleaveFamilies skips.
    char buf[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, addr, buf, sizeof buf)) return {};
    return buf;
}

std::string AddressText(const sockaddr* addr) {
    if (addr->sa_family == AF_INET)
        return AddressText(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr);
    return AddressText(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
}

bool IsIpv6(const std::string& address) { return address.find(':') != std::string::npos; }

// Runs on the helper thread. getaddrinfo() has sorted the addresses already.
void Resolve(const std::string& host, std::vector<std::string>& addresses, int& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, or getaddrinfo() would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    errno = 0;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    // Saved before another call can overwrite it. Since errno was cleared beforehand, 0 here means
    // the lookup left no system error behind.
    int saved = errno;
    if (rc != 0) {
        error = SocketErrorFromLookup(rc, saved);
        return;
    }
    std::vector<std::string> found;
    for (addrinfo* ai = res; ai; ai = ai->ai_next)
        if (ai->ai_family == AF_INET || ai->ai_family == AF_INET6) found.push_back(AddressText(ai->ai_addr));
    ::freeaddrinfo(res);
    addresses = InterleaveFamilies(found);
    // A lookup can succeed and still leave no usable address; that becomes an error, so Done gets
    // either addresses or a nonzero error.
    error = addresses.empty() ? socket_error::kNoAddress : 0;
}

}  // namespace

// ------------------------------------------------------------- addresses

void SocketAddress::SetPort(uint16_t port) {
    // Any family but AF_INET is written with the IPv6 layout, so the address must be filled in
    // first. ParseNumericAddress leaves the port 0.
    if (family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(port);
}

// Tries IPv4, then IPv6; out is written only on success, so a failed parse leaves it as it was.
bool ParseNumericAddress(const std::string& text, SocketAddress& out) {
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

// Parsing and printing back gives one spelling per address: "0:0:0:0:0:0:0:1" becomes "::1".
std::string LiteralAddress(const std::string& host) {
    SocketAddress numeric;
    if (!ParseNumericAddress(host, numeric)) return {};
    return AddressText(numeric.Get());
}

int ResolveServicePort(const std::string& service) {
    std::string s = Trim(service);
    if (s.empty()) return -1;
    if (std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        // At most five digits keeps std::stoi within int. "00025" gives 25, while "0", "70000" and
        // the six-digit "000025" give -1.
        if (s.size() > 5) return -1;
        int port = std::stoi(s);
        return port >= 1 && port <= 65535 ? port : -1;
    }
    servent entry{};
    servent* found = nullptr;
    char buf[4096];
    // An unknown name can return 0 with found left null, so both are checked. The entry's strings
    // live in buf, and s_port is in network byte order.
    if (::getservbyname_r(s.c_str(), "tcp", &entry, buf, sizeof buf, &found) != 0 || !found) return -1;
    return ntohs(static_cast<uint16_t>(found->s_port));
}

std::vector<std::string> InterleaveFamilies(const std::vector<std::string>& addresses) {
    std::vector<std::string> families[2];  // the first address's family, the other
    for (const std::string& a : addresses) {
        if (a.empty()) continue;
        // The first non-empty address decides which family is list 0. With A and D IPv4, B and C
        // IPv6, the input A, B, C, D splits into {A, D} and {B, C} and comes out as A, B, D, C.
        auto& same = families[families[0].empty() || IsIpv6(a) == IsIpv6(families[0].front()) ? 0 : 1];
        if (std::find(same.begin(), same.end(), a) == same.end()) same.push_back(a);
    }
    std::vector<std::string> out;
    out.reserve(families[0].size() + families[1].size());
    for (size_t i = 0; i < std::max(families[0].size(), families[1].size()); ++i)
        for (const auto& family : families)
            if (i < family.size()) out.push_back(family[i]);
    return out;
}

// ------------------------------------------------------------ host lookup

HostLookup::HostLookup(EventLoop& loop, Done done) : loop_(loop), done_(std::move(done)) {}

HostLookup::~HostLookup() = default;  // alive_ goes: a late result is dropped

void HostLookup::Start(const std::string& host) {
    Forget();
    // Taken after Forget() has raised the counter, so a result from an earlier Start no longer
    // matches in Finished.
    const uint64_t generation = generation_;
    std::weak_ptr<char> alive = alive_;
    HostLookup* self = this;
    std::shared_ptr<LoopLink> link = loop_.Link();
    std::thread([link, host, generation, alive, self]() {
        std::vector<std::string> addresses;
        int error = 0;
        Resolve(host, addresses, error);
        link->Post([alive, self, generation, addresses = std::move(addresses), error] {
            // self is only a copied pointer on the helper thread; it is dereferenced here, in the
            // posted call, once alive shows the object still exists.
            if (alive.expired())
                CountDropped();
            else
                self->Finished(generation, addresses, error);
        });
    }).detach();
    // Set only after the thread has started: if std::thread throws, pending_ keeps the false from
    // Forget().
    pending_ = true;
}

void HostLookup::Forget() {
    pending_ = false;
    ++generation_;
}

void HostLookup::Finished(uint64_t generation, const std::vector<std::string>& addresses, int error) {
    if (!pending_ || generation != generation_) {
        CountDropped();
        return;
    }
    // Cleared before the callback, so that done_ may call Start again without its new pending
    // state being overwritten.
    pending_ = false;
    done_(addresses, error);
}

uint64_t DroppedLookupResults() { return g_droppedLookupResults.load(std::memory_order_relaxed); }

}  // namespace platform
