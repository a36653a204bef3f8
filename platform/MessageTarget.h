// SPDX-License-Identifier: MIT
// A message target defers a notification to the event loop: a message
// posted to it reaches its handler from the loop, in posting order, never
// inside the posting call. Messages still queued when the target is
// destroyed are dropped, so an owner that is gone hears nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/EventLoop.h"

namespace platform {

struct PostedMessage {
    uint32_t Number = 0;
    // Two values the poster attaches; the number says what they mean.
    uintptr_t Detail = 0;
    intptr_t Value = 0;
    // Set by the handler; a number it does not handle keeps 0.
    intptr_t Result = 0;
};

class MessageTarget {
public:
    using Handler = std::function<void(PostedMessage&)>;

    MessageTarget(EventLoop& loop, Handler handler);
    ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    void Post(uint32_t number, uintptr_t detail, intptr_t value);
    // Hands the message to the handler at once and returns its result.
    intptr_t Deliver(uint32_t number, uintptr_t detail, intptr_t value);

private:
    EventLoop& loop_;
    Handler handler_;
    std::shared_ptr<bool> alive_;
};

}  // namespace platform
