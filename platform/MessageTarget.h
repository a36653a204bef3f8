// Stands in for a hidden message window: messages posted to it are handed
// to its window procedure from the event loop, in posting order, never
// inside the posting call. Messages still queued when the target is
// destroyed are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/EventLoop.h"

namespace platform {

struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

enum : uint32_t { WM_USER = 0x0400 };

// The platform's default handling: nothing to do, result 0.
intptr_t DefWindowProc(TMessage& msg);

class MessageTarget {
public:
    using WindowProc = std::function<void(TMessage&)>;

    explicit MessageTarget(WindowProc proc, EventLoop* loop = nullptr);
    ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    void PostMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    // Hands the message to the window procedure at once.
    intptr_t SendMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

private:
    WindowProc proc_;
    EventLoop* loop_;
    std::shared_ptr<bool> alive_;
};

}  // namespace platform
