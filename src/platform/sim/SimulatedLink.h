#pragma once

#include "platform/hk/AccessoryLink.h"
#include "platform/hk/Snapshot.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/Device.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The link between one accessory of a home and its simulated device.
//
// It finds the device's characteristic for each characteristic of the accessory record (by
// service type and characteristic type, in order), answers the platform's operations from
// the device, always completing later on the run loop, and reports what the device does:
// every value change (writes echoed), reachability, and the device state to keep, at most
// once per turn of the loop.
//
// A home keeps thousands of links, so a link keeps little of its record: the identifiers
// of its services and characteristics, with the definition of the kind each stands for, and
// the service names. The rest is made again from the kind when the record is asked for. Only
// a service that does not follow its kind's definition (another type, other metadata ...)
// is kept whole.
class SimulatedLink : public hk::AccessoryLink, public std::enable_shared_from_this<SimulatedLink> {
public:
    static std::shared_ptr<SimulatedLink> make(const hk::AccessoryRecord& record, std::shared_ptr<Device> device,
                                               runloop::RunLoop& loop);
    ~SimulatedLink() override;

    const std::shared_ptr<Device>& device() const { return device_; }
    // Present when the accessory is a bridge: the accessories behind it.
    const std::optional<std::vector<hk::Uuid>>& bridgedAccessoryIdentifiers() const {
        return header_.bridgedAccessoryIdentifiers;
    }
    // The record the link was made from as it stands now: current values, name and device state.
    hk::AccessoryRecord currentRecord() const;

    // The characteristic of the record that stands for a key of the device's kind, and back.
    std::optional<hk::Uuid> characteristicFor(std::string_view key) const;
    std::optional<std::string> keyFor(const hk::Uuid& characteristic) const;
    // The definition a characteristic of the record stands for; none for one the kind lacks.
    const CharacteristicDefinition* definitionFor(const hk::Uuid& characteristic) const;

    // Told when the platform takes the accessory out of its home.
    void setRemovedHandler(std::function<void(SimulatedLink&)> handler) { removed_ = std::move(handler); }

    // How long the device takes to answer each operation (none by default: the next turn of
    // the loop), as a slow or distant device would.
    void setResponseDelay(runloop::Duration delay) { responseDelay_ = delay; }
    runloop::Duration responseDelay() const { return responseDelay_; }

    bool isReachable() const override;
    hk::Value currentValue(const hk::Uuid& characteristic) const override;
    void readCharacteristic(const hk::Uuid& characteristic, ReadCompletion done) override;
    void writeCharacteristic(const hk::Uuid& characteristic, const hk::Value& value, Completion done) override;
    void enableNotification(const hk::Uuid& characteristic, bool enable, Completion done) override;
    void identify(Completion done) override;
    void updateName(const std::string& name, Completion done) override;
    void updateServiceName(const hk::Uuid& service, const std::string& name, Completion done) override;
    void didRemoveFromHome() override;

private:
    SimulatedLink(const hk::AccessoryRecord& record, std::shared_ptr<Device> device, runloop::RunLoop& loop);
    void connect();
    void complete(Completion done, std::optional<DeviceError> error);
    // Runs an operation's answer later: on the next turn, or after the response delay.
    void answer(std::function<void()> task);
    hk::Error unknownCharacteristic() const;
    void deviceValueChanged(const std::string& key, const DeviceValue& value);
    void scheduleStateReport();

    // A characteristic of the record that the device has (in record order).
    struct Slot {
        hk::Uuid identifier;
        const CharacteristicDefinition* definition;
    };
    // A service of the record: made again from its definition (its characteristics are the
    // slots from `firstSlot` on, one per characteristic of the definition), or kept whole.
    struct ServiceShape {
        hk::Uuid identifier;
        std::string name;
        const ServiceDefinition* definition = nullptr;
        std::size_t firstSlot = 0;
        std::unique_ptr<hk::ServiceRecord> whole;
    };

    hk::AccessoryRecord header_;  // the record without its services, name and device state
    std::shared_ptr<Device> device_;  // holds the kind the definitions belong to
    runloop::RunLoop& loop_;
    std::vector<Slot> slots_;
    std::vector<ServiceShape> services_;
    std::string name_;
    bool stateReportPending_ = false;
    runloop::Duration responseDelay_{};
    // The values that changed since the last state report, the newest of each: they go with it.
    std::vector<hk::CharacteristicValueRecord> changedValues_;
    std::function<void(SimulatedLink&)> removed_;
};

// The platform's error for a device's refusal: same code, the message as its description.
hk::Error platformError(const DeviceError& error);

}  // namespace sim
