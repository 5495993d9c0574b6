#pragma once

#include "platform/runloop/RunLoop.h"

namespace web {

// A token bucket: `ratePerSecond` events a second on average, up to `burst` at once.
// Time comes from the caller (the run loop's clock), so tests drive it with the manual clock.
class RateLimiter {
public:
    RateLimiter(double ratePerSecond, double burst);

    // Takes one token when there is one; false means the event is over the limit.
    bool allow(runloop::TimePoint now);

private:
    double rate_;
    double burst_;
    double tokens_;
    runloop::TimePoint last_{};
    bool started_ = false;
};

}  // namespace web
