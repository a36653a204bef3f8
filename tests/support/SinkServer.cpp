// SPDX-License-Identifier: MIT
#include "tests/support/SinkServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/support/DirectoryWait.h"

// Runs smtp-sink as a child process whose standard output goes to a counters file in a temporary
// directory, and learns what the server has done by reading that file. The constructor makes the
// directory, picks a port, spawns the child, probes the port, then waits until the counters show
// an ended session. Only then is port_ set, so a failure at an earlier step leaves Started()
// false. Read parses the file afresh on each call, and WaitForSessions builds on it. The
// destructor ends the child before it removes the directory.
extern char** environ;

namespace testsupport {

namespace {

namespace fs = std::filesystem;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port nobody listens on now: the kernel's choice for a socket bound to 0.
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // Stays 0 if bind or getsockname fails, which the constructor takes as a failed start.
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Listens(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in address = Loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

SinkServer::SinkServer() {
    char pattern[] = "/tmp/ov-sink-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    const uint16_t port = FreePort();
    if (port == 0) return;
    const std::string counters = (dir_ / "counters").string();
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the file itself before it runs smtp-sink, so the parent has no descriptor to
    // close.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, counters.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // It must drop root's rights; it opens nothing after that.
    const char* argv[] = {"/usr/sbin/smtp-sink", "-u", "nobody", "-c", endpoint.c_str(), "100", nullptr};
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        return;
    }
    // The probe's own session is one the counters will count.
    const bool listening = WaitForFilesIn(
        {dir_},
        [&] {
            int status = 0;
            return Listens(port) || ::waitpid(pid_, &status, WNOHANG) == pid_;
        },
        std::chrono::seconds(20));
    // Sessions is thus at least 1 before a test makes its own connection.
    if (listening && WaitForSessions(1)) port_ = port;
}

SinkServer::~SinkServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

SinkServer::Counters SinkServer::Read() const {
    std::ifstream in(dir_ / "counters", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each report ends with CR; the last complete one counts.
    Counters last;
    // If the file holds "sess=1 quit=1 mesg=0", a CR and then "sess=2 qu", only the first part is
    // parsed: no CR follows the tail, so find gives npos and Sessions is 1.
    size_t begin = 0;
    for (size_t end = text.find('\r'); end != std::string::npos; begin = end + 1, end = text.find('\r', begin)) {
        Counters c;
        int quits = 0;
        // A report that does not yield three numbers leaves last as it was; an empty or absent
        // file gives zeros.
        if (std::sscanf(text.substr(begin, end - begin).c_str(), "sess=%d quit=%d mesg=%d", &c.Sessions, &quits,
                        &c.Messages) == 3)
            last = c;
    }
    return last;
}

bool SinkServer::WaitForSessions(int sessions, std::chrono::milliseconds limit) const {
    return WaitForFilesIn({dir_}, [&] { return Read().Sessions >= sessions; }, limit);
}

}  // namespace testsupport
