// The hidden message window's stand-in: posted messages arrive from the loop
// in order, sent ones at once, and a destroyed target drops what was queued.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/MessageTarget.h"

using namespace std::chrono_literals;
using platform::MessageTarget;
using platform::PollLoop;
using platform::TMessage;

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
    std::vector<TMessage> got;
    MessageTarget target([&](TMessage& m) { got.push_back(m); }, &loop);
    target.PostMessage(platform::WM_USER + 1, 0, 10004);
    target.PostMessage(platform::WM_USER + 1, 7, -1);
    EXPECT_TRUE(got.empty());  // never inside PostMessage
    Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Msg, 1025u);
    EXPECT_EQ(got[0].LParam, 10004);
    EXPECT_EQ(got[1].WParam, 7u);
    EXPECT_EQ(got[1].LParam, -1);
}

TEST_F(MessageTargetTest, SendMessageCallsAtOnceAndReturnsResult) {
    MessageTarget target(
        [](TMessage& m) {
            if (m.Msg == 1025)
                m.Result = 42;
            else
                m.Result = platform::DefWindowProc(m);
        },
        &loop);
    EXPECT_EQ(target.SendMessage(1025, 0, 0), 42);
    EXPECT_EQ(target.SendMessage(17, 0, 0), 0);
    TMessage m;
    EXPECT_EQ(platform::DefWindowProc(m), 0);
}

// Catches a destroyed client that still fires OnRequestDone.
TEST_F(MessageTargetTest, DestroyedTargetDropsQueuedMessages) {
    int calls = 0;
    auto target = std::make_unique<MessageTarget>([&](TMessage&) { ++calls; }, &loop);
    target->PostMessage(1025, 0, 0);
    target.reset();
    Drain();
    EXPECT_EQ(calls, 0);
}

// Catches a procedure that dies with its target while it runs.
TEST_F(MessageTargetTest, ProcedureMayDestroyItsTarget) {
    std::unique_ptr<MessageTarget> target;
    int calls = 0;
    auto big = std::make_shared<std::vector<int>>(1000, 1);  // captured state that must stay valid
    target = std::make_unique<MessageTarget>(
        [&, big](TMessage&) {
            ++calls;
            target.reset();
            EXPECT_EQ(big->size(), 1000u);
        },
        &loop);
    target->PostMessage(1025, 0, 0);
    target->PostMessage(1025, 0, 0);
    Drain();
    EXPECT_EQ(calls, 1);
}

}  // namespace
