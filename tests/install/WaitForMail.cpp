// SPDX-License-Identifier: MIT
// wait-for-mail MAILDIR NEEDLE: waits for the first delivered message whose
// stored text holds NEEDLE and prints it as stored; exits 1 when none has
// come within the Maildir reader's limit. For the shell checks of installed
// programs, which cannot wait on inotify themselves.
#include <cstdio>

#include "tests/support/Maildir.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MAILDIR NEEDLE\n", argv[0]);
        return 2;
    }
    const auto message = testsupport::Maildir(argv[1]).WaitForMessage(argv[2]);
    if (!message) {
        std::fprintf(stderr, "no message holding '%s' in %s\n", argv[2], argv[1]);
        return 1;
    }
    std::fwrite(message->text.data(), 1, message->text.size(), stdout);
    return 0;
}
