// SPDX-License-Identifier: MIT
// Posted messages travel through the event loop's queue, guarded by a
// liveness token so that a destroyed target drops what was still queued
// for it.
#include "platform/MessageTarget.h"

#include <utility>

namespace platform {

MessageTarget::MessageTarget(EventLoop& loop, Handler handler)
    : loop_(loop), handler_(std::move(handler)), alive_(std::make_shared<bool>(true)) {}

MessageTarget::~MessageTarget() {
    *alive_ = false;
    alive_.reset();
}

void MessageTarget::Post(uint32_t number, uintptr_t detail, intptr_t value) {
    std::weak_ptr<bool> alive = alive_;
    loop_.Post([this, alive = std::move(alive), number, detail, value] {
        if (!alive.expired()) Deliver(number, detail, value);
    });
}

intptr_t MessageTarget::Deliver(uint32_t number, uintptr_t detail, intptr_t value) {
    PostedMessage m;
    m.Number = number;
    m.Detail = detail;
    m.Value = value;
    // A copy: the handler may destroy the target while it runs.
    Handler handler = handler_;
    if (handler) handler(m);
    return m.Result;
}

}  // namespace platform
