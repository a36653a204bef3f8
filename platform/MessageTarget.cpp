// The hidden message window's stand-in: posted messages travel through the
// event loop's queue, guarded by a liveness token so that a destroyed target
// drops what was still queued for it.
#include "platform/MessageTarget.h"

#include <utility>

namespace platform {

intptr_t DefWindowProc(TMessage&) { return 0; }

MessageTarget::MessageTarget(WindowProc proc, EventLoop* loop)
    : proc_(std::move(proc)), loop_(loop ? loop : &EventLoop::Current()), alive_(std::make_shared<bool>(true)) {}

MessageTarget::~MessageTarget() {
    *alive_ = false;
    alive_.reset();
}

void MessageTarget::PostMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    std::weak_ptr<bool> alive = alive_;
    loop_->Post([this, alive = std::move(alive), msg, wparam, lparam] {
        if (!alive.expired()) SendMessage(msg, wparam, lparam);
    });
}

intptr_t MessageTarget::SendMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    TMessage m;
    m.Msg = msg;
    m.WParam = wparam;
    m.LParam = lparam;
    // A copy: the procedure may destroy the target while it runs.
    WindowProc proc = proc_;
    if (proc) proc(m);
    return m.Result;
}

}  // namespace platform
