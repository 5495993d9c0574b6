#include "platform/web/RateLimiter.h"

#include <algorithm>

namespace web {

RateLimiter::RateLimiter(double ratePerSecond, double burst)
    : rate_(std::max(0.0, ratePerSecond)), burst_(std::max(1.0, burst)), tokens_(burst_) {}

bool RateLimiter::allow(runloop::TimePoint now) {
    if (!started_) {
        started_ = true;
        last_ = now;
    }
    if (now > last_) {
        double seconds = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min(burst_, tokens_ + seconds * rate_);
        last_ = now;
    }
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
}

}  // namespace web
