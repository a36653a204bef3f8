// SPDX-License-Identifier: MIT
// unshare(2) of the mount namespace (and of the network one when asked),
// every mount made private first so that nothing bound here reaches the
// system's namespace, then a copy of each file bound over it and the copy's
// name unlinked: the files live as long as the namespace, and are written
// through their system path, which only this namespace sees them at.
#include "tests/support/PrivateHosts.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <utility>

namespace testsupport {

namespace {

constexpr const char* kHosts = "/etc/hosts";
constexpr const char* kGaiConf = "/etc/gai.conf";

// RFC 6724 section 2.1's table with IPv4 (::ffff:0:0/96) on top. A file
// that sets any precedence replaces the whole default table.
constexpr const char* kIpv4First =
    "precedence ::1/128 50\n"
    "precedence ::/0 40\n"
    "precedence 2002::/16 30\n"
    "precedence ::/96 20\n"
    "precedence ::ffff:0:0/96 100\n"
    "precedence fc00::/7 3\n"
    "precedence fec0::/10 1\n"
    "precedence 3ffe::/16 1\n"
    "precedence 2001::/32 5\n";

struct State {
    std::string problem = "PrivateHosts::Enter() was not called";
    std::string systemHosts;
    std::string systemGaiConf;
    std::vector<std::pair<std::string, std::vector<std::string>>> names;
    time_t gaiStamp = 1000000000;
};

State& Private() {
    static State state;
    return state;
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool ReadFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Writes in place: the bound file keeps its inode.
void WriteFile(const char* path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A copy of path bound over it; the copy's own name goes at once.
bool BindCopy(const char* path, std::string& text, std::string& problem) {
    if (!ReadFile(path, text)) {
        problem = Errno(std::string("cannot read ") + path);
        return false;
    }
    char copy[] = "/tmp/ov-private-hosts-XXXXXX";
    const int fd = ::mkstemp(copy);
    if (fd < 0) {
        problem = Errno("mkstemp");
        return false;
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    WriteFile(copy, text);
    const bool bound = ::mount(copy, path, nullptr, MS_BIND, nullptr) == 0;
    if (!bound) problem = Errno(std::string("cannot bind a copy over ") + path);
    ::unlink(copy);
    return bound;
}

bool LoopbackUp(std::string& problem) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!up) problem = Errno("cannot bring the loopback interface up");
    if (fd >= 0) ::close(fd);
    return up;
}

void WriteHosts() {
    State& state = Private();
    std::string text = state.systemHosts;
    if (!text.empty() && text.back() != '\n') text += '\n';
    for (const auto& [name, addresses] : state.names)
        for (const std::string& address : addresses) text += address + " " + name + "\n";
    WriteFile(kHosts, text);
}

// glibc reads gai.conf again when its time stamp changes, once a file has
// said "reload yes"; two writes within the file system's clock tick would
// share a stamp, so each gets its own.
void WriteGaiConf(const std::string& text) {
    State& state = Private();
    WriteFile(kGaiConf, text + "reload yes\n");
    const timespec stamp[2] = {{state.gaiStamp, 0}, {state.gaiStamp, 0}};
    ++state.gaiStamp;
    ::utimensat(AT_FDCWD, kGaiConf, stamp, 0);
}

}  // namespace

bool PrivateHosts::Enter(Network network) {
    State& state = Private();
    const int flags = CLONE_NEWNS | (network == Network::LoopbackOnly ? CLONE_NEWNET : 0);
    if (::unshare(flags) != 0) {
        state.problem = Errno("unshare (the tests of host names need root)");
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        state.problem = Errno("cannot make the mounts private");
        return false;
    }
    if (network == Network::LoopbackOnly && !LoopbackUp(state.problem)) return false;
    if (!BindCopy(kHosts, state.systemHosts, state.problem) ||
        !BindCopy(kGaiConf, state.systemGaiConf, state.problem))
        return false;
    if (!state.systemGaiConf.empty() && state.systemGaiConf.back() != '\n') state.systemGaiConf += '\n';
    state.problem.clear();
    PreferIpv4(false);
    return true;
}

const std::string& PrivateHosts::Problem() { return Private().problem; }

void PrivateHosts::Give(const std::string& name, const std::vector<std::string>& addresses) {
    if (!Problem().empty()) return;
    auto& names = Private().names;
    for (auto& entry : names)
        if (entry.first == name) {
            entry.second = addresses;
            WriteHosts();
            return;
        }
    names.emplace_back(name, addresses);
    WriteHosts();
}

void PrivateHosts::PreferIpv4(bool prefer) {
    if (!Problem().empty()) return;
    WriteGaiConf(prefer ? kIpv4First : Private().systemGaiConf);
}

void PrivateHosts::Reset() {
    if (!Problem().empty()) return;
    Private().names.clear();
    WriteHosts();
    PreferIpv4(false);
}

}  // namespace testsupport
