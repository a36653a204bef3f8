// SPDX-License-Identifier: MIT
// Reads the fixture's environment; see PostfixEnv.h.
#include "tests/support/PostfixEnv.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace testsupport {

std::optional<PostfixEnv> PostfixEnv::Load() {
    const char* port = std::getenv("OV_SMTP_PORT");
    const char* maildir = std::getenv("OV_MAILDIR");
    if (!port || !maildir || !*maildir) return std::nullopt;
    PostfixEnv env;
    const char* end = port + std::strlen(port);
    auto [rest, error] = std::from_chars(port, end, env.port);
    // from_chars reports an empty text or a value above 65535 as an error, while "25x" parses as
    // 25 and is caught by rest != end.
    if (error != std::errc() || rest != end || env.port == 0) return std::nullopt;
    env.maildir = maildir;
    return env;
}

bool PostfixEnv::Required() {
    const char* value = std::getenv("OV_REQUIRE_POSTFIX");
    return value && *value && std::strcmp(value, "0") != 0;
}

// FAIL and GTEST_SKIP return from this function, leaving mailbox_ empty. googletest then does not
// run the test body, which is why Server() and Mailbox() can dereference without a check.
void PostfixTest::SetUp() {
    server_ = PostfixEnv::Load();
    if (!server_) {
        if (PostfixEnv::Required()) {
            FAIL() << "OV_REQUIRE_POSTFIX is set but OV_SMTP_PORT/OV_MAILDIR are not: "
                      "run through ctest, whose postfix fixture starts the server";
        }
        GTEST_SKIP() << "no test SMTP server (OV_SMTP_PORT/OV_MAILDIR unset); run through ctest";
    }
    // Built here because Maildir has no default constructor and its path is known only now.
    mailbox_.emplace(server_->maildir);
}

}  // namespace testsupport
