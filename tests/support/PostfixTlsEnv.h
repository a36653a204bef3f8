// SPDX-License-Identifier: MIT
// The TLS side of the Postfix fixture, as told by the environment: the
// submission port (STARTTLS required, AUTH after it), the implicit-TLS port,
// the test CA's certificate that both present a certificate from, and the
// test account (OV_SMTP_SUBMISSION_PORT, OV_SMTP_TLS_PORT, OV_SMTP_CA_FILE,
// OV_SMTP_USER, OV_SMTP_PASSWORD).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/PostfixEnv.h"

namespace testsupport {

struct PostfixTlsEnv {
    uint16_t submissionPort = 0;
    uint16_t tlsPort = 0;
    std::string caFile;
    std::string user;
    std::string password;

    // nullopt when any variable is missing or a port is not a number.
    static std::optional<PostfixTlsEnv> Load();
};

// A PostfixTest that also needs the TLS ports; skips or fails as
// PostfixTest does when they are not there.
class PostfixTlsTest : public PostfixTest {
protected:
    void SetUp() override;

    const PostfixTlsEnv& TlsServer() const { return *tls_; }

private:
    std::optional<PostfixTlsEnv> tls_;
};

}  // namespace testsupport
