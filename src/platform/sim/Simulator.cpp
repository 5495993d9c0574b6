/*
 * Makes simulated devices for the accessories of a home and keeps a list of accessories nearby,
 * which it can save as text and read back. prepareLinks() may make links ahead, partly on a second
 * thread; makeLink() takes such a link or makes one, settles its values against the record and
 * starts the device. links_ holds weak pointers, so it is the platform's reference that keeps a
 * link alive. When an accessory leaves its home, its link calls returnToNearby(), which lists it
 * as nearby or holds it for its bridge. restoreNearbyState() reads the saved text back, once per
 * simulator.
 */
#include "platform/sim/Simulator.h"

#include "platform/oslog/Logger.h"
#include "platform/sim/Records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <thread>

namespace sim {

namespace {

const oslog::Logger& simulatorLog() {
    static const oslog::Logger logger("org.domivo.sim", "simulator");
    return logger;
}

}  // namespace

Simulator::Simulator(std::shared_ptr<const Catalog> catalog, runloop::RunLoop& loop, std::uint64_t seed)
    : catalog_(std::move(catalog)), loop_(loop), seed_(seed) {}

// Ends the timers, which would otherwise stay on the loop until they next fire.
Simulator::~Simulator() {
    for (const auto& [serial, cycle] : cycles_) loop_.cancel(cycle.timer);
}

// A cycle begins with its reachable phase. With on at 30 seconds and off at 10, the device goes
// away at 30, comes back at 40 and goes away again at 70. Starting a cycle does not touch the
// device; the first change comes when the on time has passed.
void Simulator::cycleReachability(const std::string& serialNumber, runloop::Duration on, runloop::Duration off) {
    auto& cycle = cycles_[serialNumber];
    // Without this the old timer would run on beside the new one, and both would flip the same
    // entry.
    if (cycle.timer) loop_.cancel(cycle.timer);
    cycle = ReachabilityCycle{on, off, true, 0};
    scheduleCycle(serialNumber);
}

void Simulator::scheduleCycle(const std::string& serialNumber) {
    auto& cycle = cycles_.at(serialNumber);
    std::weak_ptr<Simulator> weak = weak_from_this();
    // The callback looks the entry up again by serial number instead of holding a reference, so it
    // simply ends when the simulator or the entry is gone.
    cycle.timer = loop_.after(cycle.reachable ? cycle.on : cycle.off, [weak, serialNumber] {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->cycles_.find(serialNumber);
        if (it == self->cycles_.end()) return;
        // The phase flips even when no link is alive. makeLink() reads it, so a device made during
        // the off phase starts unreachable.
        it->second.reachable = !it->second.reachable;
        for (const auto& [id, entry] : self->links_) {
            if (auto l = entry.lock(); l && l->device()->serialNumber() == serialNumber) {
                l->device()->setReachable(it->second.reachable);
            }
        }
        // Each timer stands for one phase, so the next one is set here, with its length chosen by
        // the flag just flipped.
        self->scheduleCycle(serialNumber);
    });
}

bool Simulator::makesDevicesOfKind(const std::string& deviceKind) const { return catalog_->kind(deviceKind) != nullptr; }

std::shared_ptr<SimulatedLink> Simulator::makeDeviceLink(const hk::AccessoryRecord& record,
                                                         std::shared_ptr<const DeviceKind> kind, Restored& restored) const {
    // A record without a serial number goes by the text of its identifier. entryFor() makes the
    // same choice when saving, so both mean the same device.
    const std::string serial = serialNumberOf(record).value_or(record.uniqueIdentifier.toString());
    auto device = Device::make(std::move(kind), record.name, serial, seedFromText(serial) ^ seed_);
    // The state goes in before the link sets its handlers, so restoring it is not reported as a
    // run of changes. Problems are only noted in restored, and makeLink() logs them.
    if (!record.deviceState.empty()) restored.error = device->restoreState(record.deviceState, &restored.passedOver);
    return SimulatedLink::make(record, std::move(device), loop_);
}

// Each thread gathers its links in a vector of its own and takes the mutex once, at the end, to
// hand them over. The records must stay at their addresses until makeLink() is called with them,
// because takePrepared() compares those addresses.
void Simulator::prepareLinks(const std::vector<hk::AccessoryRecord>& accessories) {
    // Restoring the states is most of the work: a long list is shared with a second thread.
    auto prepare = [this, &accessories](std::size_t begin, std::size_t end) {
        std::vector<std::pair<hk::Uuid, PreparedLink>> made;
        made.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            const hk::AccessoryRecord& record = accessories[i];
            auto kind = catalog_->kind(record.deviceKind);
            if (!kind) continue;  // makeLink() says so, on the loop
            // An exception that left the function of the second thread would end the program, so a
            // failure costs only the one link made ahead.
            try {
                PreparedLink prepared{&record, nullptr, {}};
                prepared.link = makeDeviceLink(record, std::move(kind), prepared.restored);
                // The dry run compares without changing the device, so values are set in
                // makeLink() and not on the second thread. Settled means that no difference was
                // found.
                prepared.settled = !settleValues(record, *prepared.link, true);
                made.emplace_back(record.uniqueIdentifier, std::move(prepared));
            } catch (const std::exception&) {
                // Made ahead or not, makeLink() makes it in the end (and fails there as it would).
            }
        }
        std::lock_guard lock(preparedMutex_);
        for (auto& [id, prepared] : made) prepared_.insert_or_assign(id, std::move(prepared));
    };
    constexpr std::size_t shared = 64;  // shorter lists are not worth a thread
    // With 100 accessories the second thread takes 50 to 99 and this one 0 to 49; with 63 this one
    // takes them all.
    const std::size_t half = accessories.size() / 2;
    std::thread second;
    if (accessories.size() >= shared) {
        try {
            second = std::thread(prepare, half, accessories.size());
        } catch (const std::system_error&) {
        }
    }
    // If the thread could not be started, second is not joinable and this call covers the whole
    // list.
    prepare(0, second.joinable() ? half : accessories.size());
    // The second thread uses the caller's list by reference, so it has to end before this returns.
    if (second.joinable()) second.join();
}

void Simulator::dropPreparedLinks() {
    // Declared before the lock, so it is destroyed after the lock is released: the links and their
    // devices are torn down without holding the mutex.
    std::unordered_map<hk::Uuid, PreparedLink> dropped;
    std::lock_guard lock(preparedMutex_);
    dropped.swap(prepared_);
}

std::optional<Simulator::PreparedLink> Simulator::takePrepared(const hk::AccessoryRecord& record) {
    std::lock_guard lock(preparedMutex_);
    auto it = prepared_.find(record.uniqueIdentifier);
    if (it == prepared_.end()) return std::nullopt;
    PreparedLink prepared = std::move(it->second);
    // Taken out whether it fits or not, since makeLink() makes a new link when this one is turned
    // down. The source is compared by address and not followed.
    prepared_.erase(it);
    // Made from another record of the same accessory (one that left and came back since, say):
    // made again from this one.
    if (prepared.source != &record || prepared.link->device()->kind().id != record.deviceKind) return std::nullopt;
    return prepared;
}

// Returns whether the record and the device differ. A dry run stops at the first difference and
// changes nothing; otherwise the record's value is set on the device wherever the two differ.
bool Simulator::settleValues(const hk::AccessoryRecord& record, const SimulatedLink& link, bool dryRun) {
    Device& device = *link.device();
    bool differs = false;
    for (const hk::ServiceRecord& s : record.services) {
        for (const hk::CharacteristicRecord& c : s.characteristics) {
            const CharacteristicDefinition* definition = link.definitionFor(c.uniqueIdentifier);
            // The serial number was given to the device when it was made and identifies it, so the
            // recorded value is not set over it.
            if (!definition || definition->key == info::serialNumber) continue;
            auto value = fromPlatformValue(c.value);
            if (!value) continue;
            // A value the device does not have at all counts as a difference too.
            if (const DeviceValue* current = device.value(definition->key); current && *current == *value) continue;
            if (dryRun) return true;
            differs = true;
            (void)device.setValue(definition->key, *value);
        }
    }
    return differs;
}

std::shared_ptr<hk::AccessoryLink> Simulator::makeLink(const hk::AccessoryRecord& record) {
    std::shared_ptr<SimulatedLink> link;
    Restored restored;
    bool settled = false;
    if (auto prepared = takePrepared(record)) {
        link = std::move(prepared->link);
        restored = std::move(prepared->restored);
        settled = prepared->settled;
    } else {
        auto kind = catalog_->kind(record.deviceKind);
        if (!kind) {
            // A record that names no kind is turned down without a message; one that names an
            // unknown kind is logged. Both get a null link.
            if (!record.deviceKind.empty()) {
                simulatorLog().info("No device of kind %{public}s for accessory %{public}s", record.deviceKind, record.name);
            }
            return nullptr;
        }
        link = makeDeviceLink(record, std::move(kind), restored);
    }
    const std::shared_ptr<Device>& device = link->device();
    if (restored.error) {
        simulatorLog().info("Accessory %{public}s: %{public}s; it starts afresh", record.name, *restored.error);
    } else if (!restored.passedOver.empty()) {
        std::string why;
        for (const std::string& sentence : restored.passedOver) why += (why.empty() ? "" : " ") + sentence;
        simulatorLog().info("Accessory %{public}s: parts of its stored device state were passed over: %{public}s",
                            record.name, why);
    }
    // The record's values are the ones the home keeps (and shows); the state brings back the
    // rest (reachability, values the record has no characteristic for). Where both have a
    // value the record's wins, so that the device never starts from a value the home does not
    // show, whatever a crash left between the two.
    // Mostly the state says the same (both are stored together): nothing to settle then,
    // which a link made ahead already knows.
    if (!settled) settleValues(record, *link, false);
    // The home's name for the accessory wins over whatever the device remembered.
    device->setName(record.name);
    // The link keeps this handler and may outlive the simulator, so the handler holds a weak
    // pointer.
    std::weak_ptr<Simulator> weak = weak_from_this();
    link->setRemovedHandler([weak](SimulatedLink& removed) {
        if (auto self = weak.lock()) self->returnToNearby(removed);
    });
    // Links the platform dropped are pruned when the map has doubled since the last pruning,
    // so making a home's links costs one walk of the map per doubling, not one per link.
    if (links_.size() >= pruneAt_) {
        std::erase_if(links_, [](const auto& entry) { return entry.second.expired(); });
        // With 500 links left the next pruning comes at 1000; with 10 left it comes at 64, so a
        // small map is not walked again and again.
        pruneAt_ = std::max<std::size_t>(64, 2 * links_.size());
    }
    link->setResponseDelay(responseDelay_);
    links_[record.uniqueIdentifier] = link;
    if (auto cycle = cycles_.find(device->serialNumber()); cycle != cycles_.end() && !cycle->second.reachable) {
        device->setReachable(false);
    }
    // Started last, so that the behaviours begin from the settled values, the home's name and the
    // reachability of the current phase.
    if (behaviours_) device->start(loop_);
    return link;
}

std::vector<hk::NearbyAccessory> Simulator::nearbyAccessories() { return nearby_; }

// An accessory is listed at most once by this method: a newer entry replaces the old one and keeps
// its position in the list.
void Simulator::addNearby(hk::NearbyAccessory accessory) {
    auto same = [&](const hk::NearbyAccessory& n) {
        return n.accessory.uniqueIdentifier == accessory.accessory.uniqueIdentifier;
    };
    auto it = std::find_if(nearby_.begin(), nearby_.end(), same);
    if (it != nearby_.end()) {
        *it = std::move(accessory);
    } else {
        nearby_.push_back(std::move(accessory));
    }
}

// A link that the platform has dropped but that is not pruned yet gives null, just as an unknown
// accessory does.
std::shared_ptr<SimulatedLink> Simulator::link(const hk::Uuid& accessory) const {
    auto it = links_.find(accessory);
    return it == links_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Device> Simulator::device(const hk::Uuid& accessory) const {
    auto l = link(accessory);
    return l ? l->device() : nullptr;
}

bool Simulator::setReachable(const hk::Uuid& accessory, bool reachable) {
    auto l = link(accessory);
    if (!l) return false;
    l->device()->setReachable(reachable);
    // A bridge takes the accessories behind it along. Those without a live link are skipped and do
    // not change the result, which tells only whether the accessory itself had a link.
    if (const auto& bridged = l->bridgedAccessoryIdentifiers()) {
        for (const hk::Uuid& id : *bridged) {
            if (auto b = link(id)) b->device()->setReachable(reachable);
        }
    }
    return true;
}

// The delay is kept for links made later and passed on to those alive now; answers already
// scheduled keep their old delay.
void Simulator::setResponseDelay(runloop::Duration delay) {
    responseDelay_ = delay;
    for (const auto& [id, entry] : links_) {
        if (auto l = entry.lock()) l->setResponseDelay(delay);
    }
}

void Simulator::returnToNearby(SimulatedLink& removed) {
    // A copy with the current values, name and state, which stays good after the link is gone.
    const hk::AccessoryRecord record = removed.currentRecord();
    if (record.isBridged) {
        // It comes back with its bridge, which may leave after it.
        departedBridged_[record.uniqueIdentifier] = record;
        departedBridged_[record.uniqueIdentifier].roomIdentifier.reset();
        return;
    }
    hk::NearbyAccessory nearby;
    // One that came from the nearby list keeps its label.
    for (const hk::NearbyAccessory& n : nearby_) {
        if (n.accessory.uniqueIdentifier == record.uniqueIdentifier) nearby = n;
    }
    nearby.displayName = record.name;
    nearby.category = hk::AccessoryCategory(record.categoryType);
    // A code is made from the serial number only when no earlier entry brought one, so a known
    // code stays as it was.
    if (nearby.setupCode.empty()) nearby.setupCode = setupCodeFor(removed.device()->serialNumber());
    nearby.accessory = record;
    nearby.accessory.roomIdentifier.reset();
    if (record.bridgedAccessoryIdentifiers) {
        std::vector<hk::AccessoryRecord> bridged;
        // Three sources are tried in order: a live link, whose record is the most current; the
        // record kept when the accessory left before its bridge; and the earlier nearby entry of
        // the bridge. One found in none of them is left out of the list.
        for (const hk::Uuid& id : *record.bridgedAccessoryIdentifiers) {
            if (auto b = link(id)) {
                bridged.push_back(b->currentRecord());
                bridged.back().roomIdentifier.reset();
            } else if (auto d = departedBridged_.find(id); d != departedBridged_.end()) {
                bridged.push_back(d->second);
            } else {
                for (const hk::AccessoryRecord& old : nearby.bridgedAccessories) {
                    if (old.uniqueIdentifier == id) bridged.push_back(old);
                }
            }
        }
        nearby.bridgedAccessories = std::move(bridged);
    }
    // Marked before nearbyState() runs below, which skips accessories that are not in returned_,
    // and before nearby is moved from.
    returned_.insert(nearby.accessory.uniqueIdentifier);
    addNearby(std::move(nearby));
    reportNearbyState(nearbyState());
}

// ---------------------------------------------------------------------------------------------
// The accessories nearby between runs.

namespace {

constexpr int nearbyStateVersion = 1;

// What makes an accessory's record again: the rest follows from its kind.
nlohmann::json entryFor(const hk::AccessoryRecord& record) {
    nlohmann::json services = nlohmann::json::object();
    // The names are stored under the service identifiers, so rebuiltRecord() can put each back
    // without relying on the order of the services.
    for (const hk::ServiceRecord& s : record.services) services[s.uniqueIdentifier.toString()] = s.name;
    return {{"id", record.uniqueIdentifier.toString()},
            {"kind", record.deviceKind},
            {"serial", serialNumberOf(record).value_or(record.uniqueIdentifier.toString())},
            {"name", record.name},
            {"state", record.deviceState},
            {"services", std::move(services)}};
}

}  // namespace

std::string Simulator::nearbyState() const {
    nlohmann::json accessories = nlohmann::json::array();
    for (const hk::NearbyAccessory& n : nearby_) {
        // Accessories that were merely added with addNearby() are not saved; those that came back
        // from a home or from an earlier saved state are.
        if (!returned_.count(n.accessory.uniqueIdentifier)) continue;
        nlohmann::json entry = entryFor(n.accessory);
        entry["code"] = n.setupCode;
        // The member is written for a bridge even when the list is empty, because
        // restoreNearbyState() tells a bridge from other accessories by its presence.
        if (n.accessory.bridgedAccessoryIdentifiers) {
            nlohmann::json bridged = nlohmann::json::array();
            for (const hk::AccessoryRecord& b : n.bridgedAccessories) bridged.push_back(entryFor(b));
            entry["bridged"] = std::move(bridged);
        }
        accessories.push_back(std::move(entry));
    }
    return nlohmann::json{{"version", nearbyStateVersion}, {"accessories", std::move(accessories)}}.dump();
}

// An unknown kind or an unreadable identifier gives no record and skips just this entry. A missing
// member or one of the wrong type throws instead, which ends the reading in restoreNearbyState().
// A state that cannot be restored is logged and the record is still made.
std::optional<hk::AccessoryRecord> Simulator::rebuiltRecord(const nlohmann::json& entry) const {
    auto kind = catalog_->kind(entry.at("kind").get<std::string>());
    auto id = hk::Uuid::parse(entry.at("id").get<std::string>());
    const auto& name = entry.at("name").get_ref<const std::string&>();
    if (!kind || !id) {
        simulatorLog().info("Accessory %{public}s nearby is of no known kind of device; it is left out", name);
        return std::nullopt;
    }
    // The device serves only to build the record and is dropped on return; it is not started, and
    // makeLink() makes another with its own seed.
    auto device = Device::make(kind, name, entry.at("serial").get<std::string>(), 0);
    if (auto error = device->restoreState(entry.at("state").get<std::string>())) {
        simulatorLog().info("Accessory %{public}s nearby: %{public}s; it starts afresh", name, *error);
    }
    hk::AccessoryRecord record = accessoryRecord(*device);
    // The stored identifier replaces the one in the built record, so the accessory stays the same
    // one between runs.
    record.uniqueIdentifier = *id;
    const auto& names = entry.at("services");
    for (hk::ServiceRecord& s : record.services) {
        // A service without a stored name, or with one that is not a text, keeps the name that
        // accessoryRecord() gave it.
        auto kept = names.find(s.uniqueIdentifier.toString());
        if (kept != names.end() && kept->is_string()) s.name = kept->get<std::string>();
    }
    return record;
}

void Simulator::restoreNearbyState(const std::string& state) {
    if (nearbyRestored_) return;
    // Set before anything is read, so an empty or unreadable state also counts as the one restore
    // and a second call does nothing.
    nearbyRestored_ = true;
    if (state.empty()) return;
    try {
        auto root = nlohmann::json::parse(state);
        // The exception is caught below, so a state of another version is logged and left out like
        // a damaged one. Entries added before a later failure stay on the list.
        if (root.at("version").get<int>() != nearbyStateVersion) throw std::runtime_error("an unknown version");
        for (const auto& entry : root.at("accessories")) {
            auto record = rebuiltRecord(entry);
            if (!record) continue;
            hk::NearbyAccessory nearby;
            nearby.displayName = record->name;
            nearby.category = hk::AccessoryCategory(record->categoryType);
            nearby.setupCode = entry.at("code").get<std::string>();
            if (auto bridged = entry.find("bridged"); bridged != entry.end()) {
                // Creates an empty list first, so a bridge stays a bridge even if none of the
                // accessories behind it can be made again.
                record->bridgedAccessoryIdentifiers.emplace();
                for (const auto& b : *bridged) {
                    if (auto r = rebuiltRecord(b)) {
                        // Only accessories that could be made again are listed, so the identifiers
                        // match the records. The identifier is copied before the record is moved
                        // away on the next line.
                        record->bridgedAccessoryIdentifiers->push_back(r->uniqueIdentifier);
                        nearby.bridgedAccessories.push_back(std::move(*r));
                    }
                }
            }
            nearby.accessory = std::move(*record);
            // Without this mark the accessory would be missing from the next saved state and lost
            // after one more run.
            returned_.insert(nearby.accessory.uniqueIdentifier);
            addNearby(std::move(nearby));
        }
    } catch (const std::exception& e) {
        simulatorLog().info("The accessories nearby from the last run could not be read (%{public}s); they are left out",
                            std::string(e.what()));
    }
}

}  // namespace sim
