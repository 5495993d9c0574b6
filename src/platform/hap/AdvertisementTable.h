#pragma once

#include "platform/hap/DiscoveredAccessory.h"
#include "platform/hap/Error.h"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace hap {

// One place a service is seen: DNS-SD reports a service once per network interface and
// protocol it arrives on.
struct ServiceInstance {
    int interfaceIndex = 0;
    int protocol = 0;
    std::string name;
    std::string domain;

    auto operator<=>(const ServiceInstance&) const = default;
};

// What the browser has heard, turned into accessories: the instances of one service name
// (and domain) make one accessory, with the addresses of all of them and the facts of the one
// resolved last. No sockets and no daemon: Discovery feeds it, tests drive it directly.
class AdvertisementTable {
public:
    // Bounds on what strangers on the network can make the table hold.
    static constexpr std::size_t maxServices = 512;
    static constexpr std::size_t maxInstancesPerService = 16;

    struct Event {
        enum class Kind { found, changed, gone };
        Kind kind = Kind::found;
        DiscoveredAccessory accessory;  // gone: as it was last
        AccessoryChanges changes;       // changed: what differs
    };
    struct Outcome {
        std::optional<Event> event;
        OptionalError txtError;  // the instance's TXT record could not be read; it counts as unresolved
    };

    // An instance resolved (again): its address, port and TXT entries. An instance beyond the
    // bounds is refused (txtError of kind tooLarge) and the table stays as it was.
    Outcome resolved(const ServiceInstance& instance, const std::string& address, std::uint16_t port,
                     const std::vector<std::string>& txt);
    // An instance gone from the network, or whose resolution failed.
    std::optional<Event> removed(const ServiceInstance& instance);
    // Everything gone at once (the daemon went away): one event per accessory that was found.
    std::vector<Event> clear();

    // The accessories found, by name.
    std::vector<DiscoveredAccessory> accessories() const;

private:
    struct Resolution {
        DiscoveredAccessory facts;  // TXT facts, address and port of this instance
        std::string address;
        std::uint64_t sequence = 0;  // later resolutions have higher numbers
    };
    using ServiceKey = std::pair<std::string, std::string>;  // name, domain
    struct Service {
        std::map<ServiceInstance, std::optional<Resolution>> instances;
        std::optional<DiscoveredAccessory> reported;  // what listeners were last told
    };

    // Recomputes a service's accessory and tells what changed since it was last reported.
    std::optional<Event> update(const ServiceKey& key);

    std::map<ServiceKey, Service> services_;
    std::uint64_t nextSequence_ = 1;
};

}  // namespace hap
