// SPDX-License-Identifier: MIT
// The message target: posted messages arrive from the loop in order,
// delivered ones at once, and a destroyed target drops what was queued.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/MessageTarget.h"
#include "platform/PollLoop.h"

using namespace std::chrono_literals;
using platform::MessageTarget;
using platform::PollLoop;
using platform::PostedMessage;

namespace {

class MessageTargetTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(loop.WatchCount(), 0u);
        EXPECT_EQ(loop.PendingCalls(), 0u);
    }
    void Drain() { loop.RunUntil([&] { return loop.PendingCalls() == 0; }, 2s); }
    PollLoop loop;
};

TEST_F(MessageTargetTest, PostedMessagesArriveLaterInOrder) {
    std::vector<PostedMessage> got;
    MessageTarget target(loop, [&](PostedMessage& m) { got.push_back(m); });
    target.Post(1025, 0, 10004);
    target.Post(1025, 7, -1);
    EXPECT_TRUE(got.empty());  // never inside Post
    Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Number, 1025u);
    EXPECT_EQ(got[0].Value, 10004);
    EXPECT_EQ(got[1].Detail, 7u);
    EXPECT_EQ(got[1].Value, -1);
}

// A number the handler does not handle keeps the result 0.
TEST_F(MessageTargetTest, DeliverCallsAtOnceAndReturnsResult) {
    MessageTarget target(loop, [](PostedMessage& m) {
        if (m.Number == 1025) m.Result = 42;
    });
    EXPECT_EQ(target.Deliver(1025, 0, 0), 42);
    EXPECT_EQ(target.Deliver(17, 0, 0), 0);
}

// Catches a destroyed client that still fires OnRequestDone.
TEST_F(MessageTargetTest, DestroyedTargetDropsQueuedMessages) {
    int calls = 0;
    auto target = std::make_unique<MessageTarget>(loop, [&](PostedMessage&) { ++calls; });
    target->Post(1025, 0, 0);
    target.reset();
    Drain();
    EXPECT_EQ(calls, 0);
}

// Catches a handler that dies with its target while it runs.
TEST_F(MessageTargetTest, HandlerMayDestroyItsTarget) {
    std::unique_ptr<MessageTarget> target;
    int calls = 0;
    auto big = std::make_shared<std::vector<int>>(1000, 1);  // captured state that must stay valid
    target = std::make_unique<MessageTarget>(loop, [&, big](PostedMessage&) {
        ++calls;
        target.reset();
        EXPECT_EQ(big->size(), 1000u);
    });
    target->Post(1025, 0, 0);
    target->Post(1025, 0, 0);
    Drain();
    EXPECT_EQ(calls, 1);
}

}  // namespace
