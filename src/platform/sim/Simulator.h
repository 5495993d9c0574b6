#pragma once

#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/Catalog.h"
#include "platform/sim/Device.h"
#include "platform/sim/SimulatedLink.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sim {

// Today's device side of the home platform: it makes a simulated device for each accessory
// whose record names a catalog kind, and offers the accessories nearby for set-up.
//
// Devices run their behaviours on the given run loop (the main loop in the application, a
// manual-clock loop in tests). An accessory taken out of its home goes back to the
// accessories nearby, with its state and a set-up code of its own; the platform keeps those
// between runs (the nearby state: for each, its kind, serial number, names, device state and
// code, from which its record is made again).
class Simulator : public hk::AccessoryLinkProvider, public std::enable_shared_from_this<Simulator> {
public:
    // `seed` is mixed into every device's seed: 0 in the application, any value in tests.
    Simulator(std::shared_ptr<const Catalog> catalog, runloop::RunLoop& loop, std::uint64_t seed = 0);
    ~Simulator() override;

    const Catalog& catalog() const { return *catalog_; }

    std::shared_ptr<hk::AccessoryLink> makeLink(const hk::AccessoryRecord& accessory) override;
    // Makes the devices of those accessories of a catalog kind, their stored states restored,
    // and their links, for makeLink() to finish on the loop (any one thread; see the base).
    void prepareLinks(const std::vector<hk::AccessoryRecord>& accessories) override;
    void dropPreparedLinks() override;
    // The kinds of the catalog.
    bool makesDevicesOfKind(const std::string& deviceKind) const override;
    std::vector<hk::NearbyAccessory> nearbyAccessories() override;
    // The accessories that went back nearby in an earlier run, as nearbyState() wrote them.
    // Only the first call counts: later loads of the homes find what this run reported.
    void restoreNearbyState(const std::string& state) override;

    // Puts an accessory nearby (the demo's, or a test's). One already there is replaced.
    void addNearby(hk::NearbyAccessory accessory);

    // Devices behind the links made so far (none once the platform dropped the link).
    std::shared_ptr<SimulatedLink> link(const hk::Uuid& accessory) const;
    std::shared_ptr<Device> device(const hk::Uuid& accessory) const;

    // Switches an accessory's reachability; a bridge takes its bridged accessories with it.
    // False when no device of that accessory is live.
    bool setReachable(const hk::Uuid& accessory, bool reachable);

    // Makes the accessory with that serial number drop out after `on` and come back after `off`,
    // over and over, on the run loop. A device made while it is out starts out unreachable.
    void cycleReachability(const std::string& serialNumber, runloop::Duration on, runloop::Duration off);

    // How long every simulated device takes to answer an operation, from now on (zero: at once,
    // on the next turn of the loop).
    void setResponseDelay(runloop::Duration delay);
    runloop::Duration responseDelay() const { return responseDelay_; }

    // Whether new devices start their behaviours (on by default; tests may keep devices still).
    void setBehavioursEnabled(bool enabled) { behaviours_ = enabled; }

    // The accessories that went back nearby from a home, as a text to keep (JSON).
    std::string nearbyState() const;

private:
    // What restoring a device's stored state said: a refusal, or the parts passed over.
    struct Restored {
        std::optional<std::string> error;
        std::vector<std::string> passedOver;
    };
    // A link made by prepareLinks() from `source`, waiting for makeLink().
    struct PreparedLink {
        const hk::AccessoryRecord* source = nullptr;
        std::shared_ptr<SimulatedLink> link;
        Restored restored;
        // The device already holds every value of the record that it would be given (found
        // when it was made): makeLink() has nothing to settle.
        bool settled = false;
    };

    // The device of `record` with its stored state, and its link: what needs no loop. Touches
    // nothing of the simulator's but what is fixed from its construction.
    std::shared_ptr<SimulatedLink> makeDeviceLink(const hk::AccessoryRecord& record,
                                                  std::shared_ptr<const DeviceKind> kind, Restored& restored) const;
    // The link prepareLinks() made from this very record, if any (it is taken out).
    std::optional<PreparedLink> takePrepared(const hk::AccessoryRecord& record);
    // Gives the device of `link` the record's values where they differ from its own; only
    // says whether there is any such value when `dryRun` is set.
    static bool settleValues(const hk::AccessoryRecord& record, const SimulatedLink& link, bool dryRun);
    void returnToNearby(SimulatedLink& link);
    // An accessory's record made again from its kind, serial number, names and device state.
    std::optional<hk::AccessoryRecord> rebuiltRecord(const nlohmann::json& entry) const;
    void scheduleCycle(const std::string& serialNumber);

    struct ReachabilityCycle {
        runloop::Duration on{}, off{};
        bool reachable = true;
        runloop::TimerId timer = 0;
    };

    std::shared_ptr<const Catalog> catalog_;
    runloop::RunLoop& loop_;
    std::uint64_t seed_;
    bool behaviours_ = true;
    std::unordered_map<hk::Uuid, std::weak_ptr<SimulatedLink>> links_;
    std::size_t pruneAt_ = 64;  // links_ size at which dropped links are pruned next
    std::vector<hk::NearbyAccessory> nearby_;
    std::map<hk::Uuid, hk::AccessoryRecord> departedBridged_;  // bridged accessories that left before their bridge
    std::map<std::string, ReachabilityCycle> cycles_;            // by serial number
    std::set<hk::Uuid> returned_;  // the accessories of nearby_ that came back from a home
    bool nearbyRestored_ = false;
    runloop::Duration responseDelay_{};
    std::mutex preparedMutex_;  // guards prepared_, filled from another thread
    std::unordered_map<hk::Uuid, PreparedLink> prepared_;
};

}  // namespace sim
