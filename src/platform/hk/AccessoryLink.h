#pragma once

#include "platform/hk/AccessoryLinkClient.h"
#include "platform/hk/Error.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"

#include <functional>
#include <memory>
#include <string>

namespace hk {

// The device side of one accessory (today: a simulated device). The platform makes one link
// per accessory through the AccessoryLinkProvider and calls it from the main loop only.
//
// Completions: each operation calls its completion exactly once, inside the call or later on
// the main loop (the platform posts what it tells the application, so either works). The
// platform checks properties and reachability before it calls; the device may still refuse
// (out of range, busy ...) with an error, which the application receives unchanged.
class AccessoryLink {
public:
    using Completion = std::function<void(OptionalError)>;
    using ReadCompletion = std::function<void(Value, OptionalError)>;

    virtual ~AccessoryLink() = default;

    const Uuid& accessoryIdentifier() const { return accessory_; }

    // Where the device reports its events; set by the platform once the link is made.
    void setClient(std::weak_ptr<AccessoryLinkClient> client) { client_ = std::move(client); }
    std::shared_ptr<AccessoryLinkClient> client() const { return client_.lock(); }

    virtual bool isReachable() const = 0;
    // The current value of a characteristic as the device knows it without a read (for the
    // model's first value). Absent by default.
    virtual Value currentValue([[maybe_unused]] const Uuid& characteristic) const {return Value(); }

    virtual void readCharacteristic(const Uuid& characteristic, ReadCompletion done) = 0;
    virtual void writeCharacteristic(const Uuid& characteristic, const Value& value, Completion done) = 0;
    virtual void enableNotification(const Uuid& characteristic, bool enable, Completion done) = 0;
    virtual void identify(Completion done) = 0;
    virtual void updateName(const std::string& name, Completion done) = 0;
    virtual void updateServiceName(const Uuid& service, const std::string& name, Completion done) = 0;

    // The accessory left its home; the device goes back to the accessories nearby.
    virtual void didRemoveFromHome() {}

protected:
    explicit AccessoryLink(Uuid accessory) : accessory_(accessory) {}

    // Helpers for implementations: report to the client, if there is one.
    void reportValue(const Uuid& characteristic, const Value& value);
    void reportReachability(bool reachable);
    void reportName(const std::string& name);
    void reportServices(const std::vector<ServiceRecord>& services);
    void reportDeviceState(const std::string& deviceState, const std::vector<CharacteristicValueRecord>& values = {});
    void reportError(const Error& error);

private:
    Uuid accessory_;
    std::weak_ptr<AccessoryLinkClient> client_;
};

}  // namespace hk
