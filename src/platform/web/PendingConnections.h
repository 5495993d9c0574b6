#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace web {

// The connections that have not been let in yet: HTTP connections that have not shown the
// access token (without a token, that have not become a WebSocket). They need nothing to
// open, so they are capped per source address and in all, which keeps a flood of idle or
// half-open connections from taking every file descriptor.
//
// Over a cap the oldest connection goes, not the newest: a browser that has just connected
// is about to show its token, while a flood's connections sit and wait. The cap per address
// is applied first, so one address flooding only ever displaces its own connections.
class PendingConnections {
public:
    enum class Over { address, total };
    struct Eviction {
        std::uint64_t id;
        boost::asio::ip::address from;
        Over over;
    };

    // Caps below 1 count as 1.
    PendingConnections(std::size_t perAddress, std::size_t total);

    // Adds connection `id` (ids grow with arrival) and returns the ones to close now.
    std::vector<Eviction> admit(std::uint64_t id, const boost::asio::ip::address& from);
    // The connection was let in or closed; an unknown id is ignored.
    void release(std::uint64_t id);

    // The connection waiting longest, and its address, if any.
    std::optional<std::pair<std::uint64_t, boost::asio::ip::address>> oldest() const;
    std::size_t size() const { return arrivals_.size(); }
    std::size_t countFrom(const boost::asio::ip::address& from) const;
    std::size_t totalCap() const { return total_; }

private:
    std::size_t perAddress_;
    std::size_t total_;
    std::map<std::uint64_t, boost::asio::ip::address> arrivals_;        // id order is arrival order
    std::map<boost::asio::ip::address, std::set<std::uint64_t>> byAddress_;
};

}  // namespace web
