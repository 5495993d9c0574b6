#pragma once

#include "platform/runloop/RunLoop.h"

#include <functional>
#include <memory>

namespace hk {

// The extent of a call into a layer that may answer inside the call or later (a link, the
// storage). The platform never runs a completion inside the call that started the work, but
// it posts only once per operation: an answer that comes inside the call is posted to the
// loop, one that comes later is already on a turn of its own and is passed on at once.
//
//   CallScope call;
//   storage->apply(change, [inside = call.inside(), done](OptionalError e) {
//       passOn(inside, [done, e] { done(e); });
//   });
class CallScope {
public:
    CallScope() = default;
    ~CallScope() { *inside_ = false; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // True until the scope ends; for the answer to hold.
    std::shared_ptr<const bool> inside() const { return inside_; }

private:
    std::shared_ptr<bool> inside_ = std::make_shared<bool>(true);
};

// Runs `task` now when the call it answers has returned, and posts it while the call is under way.
inline void passOn(const std::shared_ptr<const bool>& inside, std::function<void()> task) {
    if (*inside) runloop::RunLoop::main().post(std::move(task));
    else task();
}

}  // namespace hk
