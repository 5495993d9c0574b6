#pragma once

#include "platform/hk/AccessoryLink.h"
#include "platform/hk/Snapshot.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/Device.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sim {

// The link between one accessory of a home and its simulated device.
//
// It finds the device's characteristic for each characteristic of the accessory record (by
// service type and characteristic type, in order), answers the platform's operations from
// the device, always completing later on the run loop, and reports what the device does:
// every value change (writes echoed), reachability, and the device state to keep, at most
// once per turn of the loop.
class SimulatedLink : public hk::AccessoryLink, public std::enable_shared_from_this<SimulatedLink> {
public:
    static std::shared_ptr<SimulatedLink> make(hk::AccessoryRecord record, std::shared_ptr<Device> device,
                                               runloop::RunLoop& loop);
    ~SimulatedLink() override;

    const std::shared_ptr<Device>& device() const { return device_; }
    const hk::AccessoryRecord& record() const { return record_; }
    // The record as it stands now: current values, name and device state.
    hk::AccessoryRecord currentRecord() const;

    // The characteristic of the record that stands for a key of the device's kind, and back.
    std::optional<hk::Uuid> characteristicFor(std::string_view key) const;
    std::optional<std::string> keyFor(const hk::Uuid& characteristic) const;

    // Told when the platform takes the accessory out of its home.
    void setRemovedHandler(std::function<void(SimulatedLink&)> handler) { removed_ = std::move(handler); }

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
    SimulatedLink(hk::AccessoryRecord record, std::shared_ptr<Device> device, runloop::RunLoop& loop);
    void connect();
    void complete(Completion done, std::optional<DeviceError> error);
    hk::Error unknownCharacteristic() const;
    void deviceValueChanged(const std::string& key, const DeviceValue& value);
    void scheduleStateReport();

    hk::AccessoryRecord record_;
    std::shared_ptr<Device> device_;
    runloop::RunLoop& loop_;
    std::map<hk::Uuid, std::string> keys_;
    std::map<std::string, hk::Uuid, std::less<>> identifiers_;
    std::string name_;
    bool stateReportPending_ = false;
    std::function<void(SimulatedLink&)> removed_;
};

// The platform's error for a device's refusal: same code, the message as its description.
hk::Error platformError(const DeviceError& error);

}  // namespace sim
