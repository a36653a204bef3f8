// SPDX-License-Identifier: MIT
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/DirectoryWait.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/Maildir.h"

#ifndef OV_AIOSMTPD_SERVER
#error "OV_AIOSMTPD_SERVER, the path of aiosmtpd_server.py, comes from the build"
#endif

// posix_spawn takes the environment as an argument, so passing environ gives the Python child the
// same variables as the test process.
extern char** environ;

namespace testsupport {

namespace {

namespace fs = std::filesystem;

}  // namespace

AiosmtpdServer::AiosmtpdServer(Utf8 utf8) {
    char pattern[] = "/tmp/ov-aiosmtpd-XXXXXX";
    // mkdtemp fills in the X characters in place, which is why pattern is a writable array. On
    // failure dir_ stays empty and port_ stays 0, so Started() is false.
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string script = OV_AIOSMTPD_SERVER;
    const std::string portFile = (dir_ / "port").string();
    const std::string outDir = dir_.string();
    const std::string mode = utf8 == Utf8::Enabled ? "smtputf8" : "plain";
    const char* argv[] = {"/usr/bin/python3", script.c_str(), portFile.c_str(), outDir.c_str(), mode.c_str(), nullptr};
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        pid_ = -1;
        return;
    }
    const bool listening = WaitForFilesIn(
        {dir_},
        [&] {
            int status = 0;
            // The child's exit also ends the wait, so a server that dies at startup does not use
            // up the 20 seconds.
            return fs::exists(portFile) || ::waitpid(pid_, &status, WNOHANG) == pid_;
        },
        std::chrono::seconds(20));
    if (listening && fs::exists(portFile)) port_ = static_cast<uint16_t>(std::stoi(ReadFile(portFile)));
}

AiosmtpdServer::~AiosmtpdServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Blocks until the child is gone, so that it cannot write into the directory while that is
        // being removed.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::vector<AiosmtpdMessage> AiosmtpdServer::Messages() const {
    std::vector<AiosmtpdMessage> messages;
    // Numbers start at 1 and the first missing envelope ends the list: with msg-1 and msg-2
    // present, n = 3 breaks and two messages are returned.
    for (int n = 1;; ++n) {
        const fs::path envelope = dir_ / ("msg-" + std::to_string(n) + ".envelope");
        if (!fs::exists(envelope)) break;
        AiosmtpdMessage message;
        for (const std::string& line : Split(ReadFile(envelope), '\n')) {
            // Splits at the first tab only, so a value may itself contain tabs; a line without one
            // is skipped.
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string kind = line.substr(0, tab), value = line.substr(tab + 1);
            if (kind == "from") message.from = value;
            else if (kind == "rcpt") message.rcpt.push_back(value);
            else if (kind == "option") message.options.push_back(value);
        }
        message.content = ReadFile(dir_ / ("msg-" + std::to_string(n) + ".eml"));
        messages.push_back(std::move(message));
    }
    return messages;
}

bool AiosmtpdServer::WaitForMessages(size_t n, std::chrono::milliseconds limit) const {
    return WaitForFilesIn({dir_}, [&] { return Messages().size() >= n; }, limit);
}

}  // namespace testsupport
