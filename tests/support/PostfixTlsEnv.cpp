// SPDX-License-Identifier: MIT
// Reads the fixture's TLS environment; see PostfixTlsEnv.h.
#include "tests/support/PostfixTlsEnv.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

// A variable set to the empty string counts as unset. The copy stays valid whatever later happens
// to the environment.
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<uint16_t> PortVariable(const char* name) {
    const auto text = Variable(name);
    if (!text) return std::nullopt;
    uint16_t port = 0;
    const char* end = text->data() + text->size();
    auto [rest, error] = std::from_chars(text->data(), end, port);
    // The whole text must be a number from 1 to 65535: "587x", "70000" and "0" all give nullopt.
    if (error != std::errc() || rest != end || port == 0) return std::nullopt;
    return port;
}

}  // namespace

std::optional<PostfixTlsEnv> PostfixTlsEnv::Load() {
    const auto submission = PortVariable("OV_SMTP_SUBMISSION_PORT");
    const auto tls = PortVariable("OV_SMTP_TLS_PORT");
    auto caFile = Variable("OV_SMTP_CA_FILE");
    auto user = Variable("OV_SMTP_USER");
    auto password = Variable("OV_SMTP_PASSWORD");
    // All five or nothing, so a test never runs with half of the TLS settings.
    if (!submission || !tls || !caFile || !user || !password) return std::nullopt;
    // Filled by position, so the order must follow the fields of PostfixTlsEnv; the two ports
    // share a type, and swapping them would still compile.
    return PostfixTlsEnv{*submission, *tls, std::move(*caFile), std::move(*user), std::move(*password)};
}

void PostfixTlsTest::SetUp() {
    PostfixTest::SetUp();
    // A skip or failure in PostfixTest::SetUp() returns only from that function, so it has to be
    // looked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    tls_ = PostfixTlsEnv::Load();
    if (tls_) return;
    if (PostfixEnv::Required()) {
        FAIL() << "OV_REQUIRE_POSTFIX is set but the TLS variables (OV_SMTP_SUBMISSION_PORT, OV_SMTP_TLS_PORT, "
                  "OV_SMTP_CA_FILE, OV_SMTP_USER, OV_SMTP_PASSWORD) are not: run through ctest";
    }
    GTEST_SKIP() << "no TLS ports of the test SMTP server in the environment; run through ctest";
}

}  // namespace testsupport
