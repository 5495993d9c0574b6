#pragma once

#include "platform/hap/AccessoryDatabase.h"
#include "platform/hap/NetworkRecords.h"
#include "platform/hk/AccessoryLink.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hap {

class NetworkDevice;

// The link of one accessory reached over the network: an accessory instance (aid) of a
// paired device, whose session it shares with the other accessories behind the same address.
//
// Operations go over the device's session as reads and writes of characteristics; each
// status the accessory gives becomes a platform error with a clear text. Notifications turned
// on are turned on again whenever a new session opens, and every session opens with the
// values the accessory holds then. Renames write the accessory's Name characteristic when it
// is writable; otherwise the name is the home's own.
//
// Of the database the link keeps only what its operations need: each characteristic's
// identifier, instance id and format, and the instance ids to identify and rename with. A
// bridge's characteristics are many, and the platform's records hold the rest.
class NetworkLink : public hk::AccessoryLink, public std::enable_shared_from_this<NetworkLink> {
public:
    static std::shared_ptr<NetworkLink> make(const hk::AccessoryRecord& record, NetworkAccessoryState where,
                                             std::shared_ptr<NetworkDevice> device);
    ~NetworkLink() override;

    const std::shared_ptr<NetworkDevice>& device() const { return device_; }
    std::uint64_t aid() const { return where_.aid; }

    // Told when the platform takes the accessory out of its home.
    void setRemovedHandler(std::function<void(NetworkLink&)> handler) { removed_ = std::move(handler); }

    bool isReachable() const override;
    void readCharacteristic(const hk::Uuid& characteristic, ReadCompletion done) override;
    void writeCharacteristic(const hk::Uuid& characteristic, const hk::Value& value, Completion done) override;
    void enableNotification(const hk::Uuid& characteristic, bool enable, Completion done) override;
    void identify(Completion done) override;
    void updateName(const std::string& name, Completion done) override;
    void updateServiceName(const hk::Uuid& service, const std::string& name, Completion done) override;
    void didRemoveFromHome() override;

    // --- From the device. ---
    // A session opened; `accessory` is this link's accessory as the database read over it
    // describes it (none: the device no longer has it).
    void sessionDidOpen(const AccessoryInfo* accessory);
    void sessionDidClose();
    // The device's database was read again: the accessory's services as it describes them now.
    void databaseDidChange(const AccessoryInfo* accessory);
    void didReceiveValue(std::uint64_t iid, const Value& value);

private:
    NetworkLink(const hk::AccessoryRecord& record, NetworkAccessoryState where, std::shared_ptr<NetworkDevice> device);

    struct Slot {
        hk::Uuid characteristic;
        std::uint64_t iid = 0;
        Format format = Format::string;
    };
    const Slot* slotFor(const hk::Uuid& characteristic) const;
    const Slot* slotFor(std::uint64_t iid) const;
    // Takes what the operations need from the accessory's description.
    void index(const AccessoryInfo& accessory);
    void write(std::uint64_t iid, Value value, Completion done);
    void fail(Completion done, hk::Error error);

    NetworkAccessoryState where_;
    std::shared_ptr<NetworkDevice> device_;
    // Every characteristic of the accessory, in the order of their instance ids.
    std::vector<Slot> slots_;
    std::optional<std::uint64_t> identifyIid_;
    // The writable Name of the accessory-information service, and of the other services that
    // have one (none: the name stays the home's).
    std::optional<std::uint64_t> nameIid_;
    std::vector<std::pair<hk::Uuid, std::uint64_t>> serviceNameIids_;
    std::set<std::uint64_t> notifying_;
    bool reachable_ = false;
    std::function<void(NetworkLink&)> removed_;
};

}  // namespace hap
