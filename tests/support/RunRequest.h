// SPDX-License-Identifier: MIT
// One request of a client on a poll loop, waited for: success when its
// OnRequestDone came with no error, and otherwise a failure that names the
// request and the server's last reply.
#pragma once

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"
#include "tests/support/SmtpNames.h"

namespace testsupport {

// `done` is where the client's OnRequestDone records its reports.
inline ::testing::AssertionResult RunRequest(platform::PollLoop& loop, smtp::TSmtpCli& client,
                                             void (smtp::TSmtpCli::*request)(), smtp::TSmtpRequest rq,
                                             const std::vector<RequestDoneRecord>& done,
                                             std::chrono::seconds limit) {
    const size_t before = done.size();
    (client.*request)();
    if (!loop.RunUntil([&] { return done.size() > before; }, limit))
        return ::testing::AssertionFailure() << RequestName(rq) << " did not end";
    if (done.back() != RequestDoneRecord{rq, 0})
        return ::testing::AssertionFailure() << "ended " << done.back() << ": " << client.LastResponse();
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
