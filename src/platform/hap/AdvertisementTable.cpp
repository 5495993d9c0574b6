/*
 * Merges the instances seen of each service into one accessory and reports what each sighting
 * changed. resolved and removed edit the instance map of one service, then hand over to update,
 * which rebuilds the accessory from the resolutions left and compares it with reported, the state
 * listeners were last told. An event comes out when an accessory appears, differs or loses its
 * last resolution, so a sighting that changes nothing stays silent.
 */
#include "platform/hap/AdvertisementTable.h"

#include <algorithm>

namespace hap {

AdvertisementTable::Outcome AdvertisementTable::resolved(const ServiceInstance& instance, const std::string& address,
                                                         std::uint16_t port, const std::vector<std::string>& txt) {
    ServiceKey key{instance.name, instance.domain};
    auto found = services_.find(key);
    // Both bounds are checked before services_[key] below, which would otherwise create an entry
    // for a refused service. A service or instance already known passes, so a full table still
    // takes its updates.
    if (found == services_.end() && services_.size() >= maxServices) {
        return {std::nullopt, Error::make(ErrorKind::tooLarge, "more than " + std::to_string(maxServices) +
                                                                  " accessories are advertised; the rest are passed over")};
    }
    if (found != services_.end() && !found->second.instances.contains(instance) &&
        found->second.instances.size() >= maxInstancesPerService) {
        return {std::nullopt, Error::make(ErrorKind::tooLarge, "the service is seen in more than " +
                                                                  std::to_string(maxInstancesPerService) + " places")};
    }
    Service& service = services_[key];
    Outcome outcome;
    auto facts = parseTxtRecord(txt);
    if (!facts) {
        outcome.txtError = facts.error();
        // The instance stays in the map without a resolution: it still counts towards the bound,
        // and its earlier facts no longer feed the accessory.
        service.instances[instance].reset();
    } else {
        Resolution resolution{std::move(facts.value()), address, nextSequence_++};
        resolution.facts.name = instance.name;
        resolution.facts.port = port;
        service.instances[instance] = std::move(resolution);
    }
    outcome.event = update(key);
    return outcome;
}

std::optional<AdvertisementTable::Event> AdvertisementTable::removed(const ServiceInstance& instance) {
    ServiceKey key{instance.name, instance.domain};
    auto it = services_.find(key);
    if (it == services_.end() || it->second.instances.erase(instance) == 0) return std::nullopt;
    return update(key);
}

std::vector<AdvertisementTable::Event> AdvertisementTable::clear() {
    std::vector<Event> events;
    for (auto& [key, service] : services_) {
        if (service.reported) events.push_back(Event{Event::Kind::gone, std::move(*service.reported), {}});
    }
    services_.clear();
    return events;
}

std::vector<DiscoveredAccessory> AdvertisementTable::accessories() const {
    std::vector<DiscoveredAccessory> out;
    for (const auto& [key, service] : services_) {
        if (service.reported) out.push_back(*service.reported);
    }
    return out;
}

std::optional<AdvertisementTable::Event> AdvertisementTable::update(const ServiceKey& key) {
    auto it = services_.find(key);
    Service& service = it->second;

    const Resolution* latest = nullptr;
    std::vector<std::string> addresses;
    for (const auto& [instance, resolution] : service.instances) {
        if (!resolution) continue;
        // With sequences 3 and 5 the facts of 5 win; once that instance is removed, those of 3
        // return and any difference is reported as a change.
        if (!latest || resolution->sequence > latest->sequence) latest = &*resolution;
        if (!resolution->address.empty()) addresses.push_back(resolution->address);
    }

    std::optional<Event> event;
    if (!latest) {
        if (service.reported) event = Event{Event::Kind::gone, std::move(*service.reported), {}};
        // Moving the value out leaves the optional engaged, so it has to be reset or the accessory
        // would be reported gone again.
        service.reported.reset();
        // Unresolved instances keep the entry alive; after this erase the service reference is
        // dead.
        if (service.instances.empty()) services_.erase(it);
        return event;
    }

    DiscoveredAccessory now = latest->facts;
    // Sorted and without duplicates, the addresses compare equal whatever order the instances come
    // in.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    now.addresses = std::move(addresses);

    if (!service.reported) {
        event = Event{Event::Kind::found, now, {}};
    } else if (auto changes = AccessoryChanges::between(*service.reported, now); changes.any()) {
        event = Event{Event::Kind::changed, now, changes};
    }
    service.reported = std::move(now);
    return event;
}

}  // namespace hap
