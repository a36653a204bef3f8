// SPDX-License-Identifier: MIT
// Waiting for files that another process writes (a server's Maildir, its
// port file): inotify on the directories wakes the wait as soon as a file
// appears, with a bounded poll for what no event reports (a directory made
// after the watch was set, a process that ended).
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

namespace testsupport {

// Runs done until it holds or limit passes; true when it held.
template <class Done>
bool WaitForFilesIn(const std::vector<std::filesystem::path>& dirs, Done done, std::chrono::milliseconds limit) {
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0) {
        for (const auto& dir : dirs) inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool met = false;
    for (;;) {
        if ((met = done())) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, fd >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left.count(), 200)));
        char events[4096];
        while (fd >= 0 && read(fd, events, sizeof events) > 0) {
        }
    }
    if (fd >= 0) close(fd);
    return met;
}

}  // namespace testsupport
