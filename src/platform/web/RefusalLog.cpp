#include "platform/web/RefusalLog.h"

#include <algorithm>

namespace web {

namespace {

// "minute", "30 s", "250 ms": how the summary lines name the interval.
std::string intervalText(std::chrono::milliseconds interval) {
    if (interval == std::chrono::minutes(1)) return "minute";
    if (interval % std::chrono::seconds(1) == std::chrono::milliseconds(0))
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(interval).count()) + " s";
    return std::to_string(interval.count()) + " ms";
}

}  // namespace

RefusalLog::RefusalLog(runloop::RunLoop& loop, std::chrono::milliseconds interval, std::size_t maxTracked,
                       Writer write)
    : loop_(loop),
      interval_(std::max(interval, std::chrono::milliseconds(1))),
      maxTracked_(maxTracked),
      write_(std::move(write)) {}

RefusalLog::~RefusalLog() {
    if (timer_) loop_.cancel(*timer_);
}

std::string RefusalLog::addressText(const boost::asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

void RefusalLog::refused(const boost::asio::ip::address& from, std::string_view reason) {
    auto key = std::make_pair(addressText(from), std::string(reason));
    if (auto it = counts_.find(key); it != counts_.end()) {
        ++it->second;
    } else if (counts_.size() < maxTracked_) {
        counts_.emplace(std::move(key), 0);
        write_(std::string(reason));
    } else {
        ++others_[std::string(reason)];
    }
    if (!timer_) timer_ = loop_.every(interval_, [this] { onInterval(false); });
}

void RefusalLog::flush() { onInterval(true); }

void RefusalLog::onInterval(bool forget) {
    for (auto it = counts_.begin(); it != counts_.end();) {
        const auto& [address, reason] = it->first;
        if (it->second > 0) writeSummary(reason, it->second, "from " + address);
        if (it->second == 0 || forget) {
            it = counts_.erase(it);
        } else {
            it->second = 0;
            ++it;
        }
    }
    for (const auto& [reason, more] : others_) writeSummary(reason, more, "from other addresses");
    others_.clear();
    if (counts_.empty() && timer_) {
        loop_.cancel(*timer_);
        timer_.reset();
    }
}

void RefusalLog::writeSummary(const std::string& reason, std::uint64_t more, const std::string& from) {
    write_(reason + ": " + std::to_string(more) + " more " + from + " in the last " + intervalText(interval_));
}

}  // namespace web
