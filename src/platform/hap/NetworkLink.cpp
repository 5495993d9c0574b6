/*
 * Represents one accessory on the session that a device shares among its links. When a session
 * opens, the link indexes its part of the database into slots that tie a platform identifier to an
 * instance id and a format, then reports reachability and the current values. Reads and writes
 * look up the slot, go out over the device's connection and convert values on the way, while
 * events come back by instance id through the same slots. Requests need reachable_ to be set, so
 * they fail until a session has opened, and failures found before sending are posted to the main
 * loop.
 */
#include "platform/hap/NetworkLink.h"

#include "platform/hap/NetworkDevice.h"
#include "platform/hap/Status.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/ServiceTypes.h"

#include <algorithm>

namespace hap {

namespace {

// The first failed status of a multi-status answer, as an error.
OptionalError firstFailure(const std::vector<CharacteristicValue>& entries) {
    for (const auto& e : entries) {
        // An entry without a status counts as a success, just like one with status 0.
        if (e.status && *e.status != 0) return statusError(*e.status);
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<NetworkLink> NetworkLink::make(const hk::AccessoryRecord& record, NetworkAccessoryState where,
                                               std::shared_ptr<NetworkDevice> device) {
    auto link = std::shared_ptr<NetworkLink>(new NetworkLink(record, std::move(where), std::move(device)));
    // Attaching needs the finished shared_ptr, so it cannot happen in the constructor. If the
    // session is already up, this also starts a read of the database for the link.
    link->device_->attach(link, link->where_.aid);
    return link;
}

NetworkLink::NetworkLink(const hk::AccessoryRecord& record, NetworkAccessoryState where, std::shared_ptr<NetworkDevice> device)
    : hk::AccessoryLink(record.uniqueIdentifier), where_(std::move(where)), device_(std::move(device)) {}

NetworkLink::~NetworkLink() {
    // The link owns the device while the device holds its links weakly, so there is no ownership
    // cycle, and the entry left behind is taken out here.
    if (device_) device_->detach(where_.aid);
}

bool NetworkLink::isReachable() const { return reachable_; }

void NetworkLink::fail(Completion done, hk::Error error) {
    // Posted, so that a caller never sees its completion run before the request has returned.
    runloop::RunLoop::main().post([done = std::move(done), error = std::move(error)] { done(error); });
}

const NetworkLink::Slot* NetworkLink::slotFor(const hk::Uuid& characteristic) const {
    // A linear search, as slots_ is ordered by instance id and not by identifier. The pointer
    // returned holds only until index() or a null sessionDidOpen() changes the slots.
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.characteristic == characteristic; });
    return it == slots_.end() ? nullptr : &*it;
}

const NetworkLink::Slot* NetworkLink::slotFor(std::uint64_t iid) const {
    // Relies on the order that index() sets up. With ids 2, 5 and 9, a search for 7 stops at 9,
    // which differs, so the result is null.
    auto it = std::lower_bound(slots_.begin(), slots_.end(), iid, [](const Slot& s, std::uint64_t i) { return s.iid < i; });
    return it == slots_.end() || it->iid != iid ? nullptr : &*it;
}

void NetworkLink::readCharacteristic(const hk::Uuid& characteristic, ReadCompletion done) {
    const Slot* slot = slotFor(characteristic);
    auto connection = device_->connection();
    if (!reachable_ || !slot || !connection) {
        runloop::RunLoop::main().post([done = std::move(done)] { done(hk::Value(), hk::errors::accessoryNotReachable()); });
        return;
    }
    // Copied, because the slots may be rebuilt before the answer arrives and the pointer would
    // then dangle.
    Slot s = *slot;
    connection->readCharacteristics({{where_.aid, s.iid}}, [s, done = std::move(done)](auto answer) {
        if (!answer) return done(hk::Value(), platformError(answer.error()));
        // A request can succeed as a whole and still carry a failed status for the characteristic,
        // so both are checked.
        if (auto failure = firstFailure(*answer)) return done(hk::Value(), platformError(*failure));
        for (const auto& entry : *answer) {
            // The answer is matched by instance id rather than by position, and the value is
            // converted with the format known when the read was sent.
            if (entry.iid == s.iid) return done(platformValue(entry.value, s.format), std::nullopt);
        }
        done(hk::Value(), platformError(Error::make(ErrorKind::protocol, "the answer did not hold the value asked for")));
    });
}

// The common path for values, names and identify. The callback does not refer to the link, so
// `done` is still called if the link goes away first.
void NetworkLink::write(std::uint64_t iid, Value value, Completion done) {
    auto connection = device_->connection();
    if (!reachable_ || !connection) return fail(std::move(done), hk::errors::accessoryNotReachable());
    connection->writeCharacteristics({{where_.aid, iid, std::move(value), std::nullopt}}, [done = std::move(done)](auto answer) {
        if (!answer) return done(platformError(answer.error()));
        if (auto failure = firstFailure(*answer)) return done(platformError(*failure));
        done(std::nullopt);
    });
}

void NetworkLink::writeCharacteristic(const hk::Uuid& characteristic, const hk::Value& value, Completion done) {
    const Slot* slot = slotFor(characteristic);
    if (!reachable_ || !slot) return fail(std::move(done), hk::errors::accessoryNotReachable());
    // Converted before anything is sent, so a value that does not fit the format is refused here
    // with an error that names both.
    auto wire = networkValue(value, slot->format);
    if (!wire) {
        return fail(std::move(done), hk::errors::invalidParameter("The value " + value.description() + " does not fit the " +
                                                                  formatName(slot->format) + " format of this characteristic."));
    }
    write(slot->iid, std::move(*wire), std::move(done));
}

void NetworkLink::enableNotification(const hk::Uuid& characteristic, bool enable, Completion done) {
    const Slot* slot = slotFor(characteristic);
    auto connection = device_->connection();
    if (!reachable_ || !slot || !connection) return fail(std::move(done), hk::errors::accessoryNotReachable());
    std::uint64_t iid = slot->iid;
    std::weak_ptr<NetworkLink> weak = weak_from_this();
    // The entry carries no value, only the notification flag.
    connection->writeCharacteristics({{where_.aid, iid, std::nullopt, enable}}, [weak, iid, enable, done = std::move(done)](auto answer) {
        if (!answer) return done(platformError(answer.error()));
        if (auto failure = firstFailure(*answer)) return done(platformError(*failure));
        // The set changes only after the accessory has accepted, so it lists what has to be turned
        // on again in the next session. The link may be gone by now, but `done` is called
        // regardless.
        if (auto self = weak.lock()) {
            if (enable) {
                self->notifying_.insert(iid);
            } else {
                self->notifying_.erase(iid);
            }
        }
        done(std::nullopt);
    });
}

void NetworkLink::identify(Completion done) {
    // Checked first, as identifyIid_ keeps its value after a session has closed.
    if (!reachable_) return fail(std::move(done), hk::errors::accessoryNotReachable());
    if (!identifyIid_) return fail(std::move(done), hk::errors::identifyNotSupported());
    write(*identifyIid_, Value(true), std::move(done));
}

void NetworkLink::updateName(const std::string& name, Completion done) {
    // Without a writable name on the accessory, the name is the home's own.
    if (!nameIid_) {
        runloop::RunLoop::main().post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    // write() does the reachability check, so a rename on the accessory fails while there is no
    // session.
    write(*nameIid_, Value(name), std::move(done));
}

void NetworkLink::updateServiceName(const hk::Uuid& service, const std::string& name, Completion done) {
    auto it = std::find_if(serviceNameIids_.begin(), serviceNameIids_.end(), [&](const auto& s) { return s.first == service; });
    // Only services with a writable name are in this list. For the others nothing is sent and the
    // rename counts as done.
    if (it == serviceNameIids_.end()) {
        runloop::RunLoop::main().post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    write(it->second, Value(name), std::move(done));
}

void NetworkLink::didRemoveFromHome() {
    if (removed_) removed_(*this);
}

// Rebuilds the whole index from the database, so nothing of an earlier one remains. Slots end up
// sorted by instance id with no id twice, as the binary search in slotFor() requires.
void NetworkLink::index(const AccessoryInfo& accessory) {
    slots_.clear();
    identifyIid_.reset();
    nameIid_.reset();
    serviceNameIids_.clear();
    std::size_t count = 0;
    for (const auto& s : accessory.services) count += s.characteristics.size();
    slots_.reserve(count);
    for (const auto& s : accessory.services) {
        for (const auto& c : s.characteristics) {
            slots_.push_back(Slot{characteristicIdentifier(where_.pairingId, where_.aid, c.iid), c.iid, c.format});
        }
        const CharacteristicInfo* name = s.characteristic(hk::CharacteristicType::name);
        if (name && name->writable) serviceNameIids_.emplace_back(serviceIdentifier(where_.pairingId, where_.aid, s.iid), name->iid);
    }
    if (const ServiceInfo* information = accessory.service(hk::ServiceType::accessoryInformation)) {
        if (const CharacteristicInfo* identify = information->characteristic(hk::CharacteristicType::identify)) identifyIid_ = identify->iid;
        if (const CharacteristicInfo* name = information->characteristic(hk::CharacteristicType::name); name && name->writable) nameIid_ = name->iid;
    }
    // A later one of the same instance id stands, as the accessory's answers name it once.
    std::stable_sort(slots_.begin(), slots_.end(), [](const Slot& x, const Slot& y) { return x.iid < y.iid; });
    // Running backwards makes unique() keep the last of each group and gather the kept ones at the
    // end. For ids 3a, 3b, 5a, 5b it keeps 5b and 3b in the last two places, last.base() points at
    // the third, and the erase drops the first two.
    auto last = std::unique(slots_.rbegin(), slots_.rend(), [](const Slot& x, const Slot& y) { return x.iid == y.iid; });
    slots_.erase(slots_.begin(), last.base());
    slots_.shrink_to_fit();
}

// Also called during a session, for a link that attached late or a database that changed, so it
// has to cope with a link that is already reachable.
void NetworkLink::sessionDidOpen(const AccessoryInfo* accessory) {
    if (!accessory) {
        // The device no longer has this accessory behind it.
        slots_.clear();
        sessionDidClose();
        return;
    }
    index(*accessory);
    // Where the accessory was found this time is kept with its record.
    const auto& now = device_->where();
    if (now.host != where_.host || now.port != where_.port) {
        where_.host = now.host;
        where_.port = now.port;
        // Hands out the encoded record only when the address differs, so an ordinary reconnect
        // reports no new state.
        reportDeviceState(where_.encode());
    }
    // Set after indexing and before reporting, so whoever reacts to the report can send requests
    // at once.
    reachable_ = true;
    reportReachability(true);
    // The values the accessory holds now.
    for (const auto& s : accessory->services) {
        for (const auto& c : s.characteristics) {
            // A characteristic without a value in the database is skipped, so no empty value is
            // reported for it.
            if (!c.readable || std::holds_alternative<std::monostate>(c.value)) continue;
            if (const Slot* slot = slotFor(c.iid)) reportValue(slot->characteristic, platformValue(c.value, c.format));
        }
    }
    // Notifications that were on stay on in the new session.
    if (!notifying_.empty()) {
        std::vector<CharacteristicWrite> writes;
        for (auto iid : notifying_) writes.push_back({where_.aid, iid, std::nullopt, true});
        // The answer is passed over: an id that is refused stays in notifying_ and is asked for
        // again when the next session opens.
        if (auto connection = device_->connection()) connection->writeCharacteristics(writes, [](auto) {});
    }
}

void NetworkLink::databaseDidChange(const AccessoryInfo* accessory) {
    // The services are reported first, so new ones are announced before sessionDidOpen() reports
    // values for their characteristics.
    if (accessory) reportServices(serviceRecords(*accessory, where_.pairingId));
    sessionDidOpen(accessory);
}

void NetworkLink::sessionDidClose() {
    // Reports the change once, even if the accessory had already gone from the database before the
    // session closed. notifying_ is left as it is for the next session.
    if (!reachable_) return;
    reachable_ = false;
    reportReachability(false);
}

void NetworkLink::didReceiveValue(std::uint64_t iid, const Value& value) {
    // An event for an id outside the index is dropped, as there is neither an identifier nor a
    // format for it.
    if (const Slot* slot = slotFor(iid)) reportValue(slot->characteristic, platformValue(value, slot->format));
}

}  // namespace hap
