#include "platform/web/PendingConnections.h"

#include <algorithm>

namespace web {

PendingConnections::PendingConnections(std::size_t perAddress, std::size_t total)
    : perAddress_(std::max<std::size_t>(perAddress, 1)), total_(std::max<std::size_t>(total, 1)) {}

std::vector<PendingConnections::Eviction> PendingConnections::admit(std::uint64_t id,
                                                                    const boost::asio::ip::address& from) {
    std::vector<Eviction> evicted;
    auto& own = byAddress_[from];
    own.insert(id);
    arrivals_.emplace(id, from);
    while (own.size() > perAddress_) {
        std::uint64_t victim = *own.begin();
        evicted.push_back({victim, from, Over::address});
        own.erase(own.begin());
        arrivals_.erase(victim);
    }
    while (arrivals_.size() > total_) {
        auto victim = arrivals_.begin();
        evicted.push_back({victim->first, victim->second, Over::total});
        release(victim->first);
    }
    return evicted;
}

void PendingConnections::release(std::uint64_t id) {
    auto it = arrivals_.find(id);
    if (it == arrivals_.end()) return;
    auto own = byAddress_.find(it->second);
    own->second.erase(id);
    if (own->second.empty()) byAddress_.erase(own);
    arrivals_.erase(it);
}

std::optional<std::pair<std::uint64_t, boost::asio::ip::address>> PendingConnections::oldest() const {
    if (arrivals_.empty()) return std::nullopt;
    return *arrivals_.begin();
}

std::size_t PendingConnections::countFrom(const boost::asio::ip::address& from) const {
    auto it = byAddress_.find(from);
    return it == byAddress_.end() ? 0 : it->second.size();
}

}  // namespace web
