// SPDX-License-Identifier: MIT
// Where the private Postfix of the ctest fixture listens and delivers, as
// told by the environment (OV_SMTP_PORT, OV_MAILDIR), and the gtest fixture
// that skips a test when there is no server, or fails it when the run
// demands one (OV_REQUIRE_POSTFIX).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/Maildir.h"

namespace testsupport {

struct PostfixEnv {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    std::filesystem::path maildir;

    std::string PortText() const { return std::to_string(port); }

    // nullopt when either variable is missing or the port is not a number.
    static std::optional<PostfixEnv> Load();
    // OV_REQUIRE_POSTFIX is set to something other than "" or "0".
    static bool Required();
};

// Derived fixtures that override SetUp() call PostfixTest::SetUp() first and
// return when IsSkipped() or HasFatalFailure().
class PostfixTest : public ::testing::Test {
protected:
    void SetUp() override;

    const PostfixEnv& Server() const { return *server_; }
    const Maildir& Mailbox() const { return *mailbox_; }

private:
    std::optional<PostfixEnv> server_;
    std::optional<Maildir> mailbox_;
};

}  // namespace testsupport
