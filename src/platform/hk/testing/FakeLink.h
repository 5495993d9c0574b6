#pragma once

#include "platform/hk/AccessoryLink.h"
#include "platform/hk/Snapshot.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hk::testing {

// A scriptable device behind one accessory. It keeps a value per characteristic (seeded from
// the accessory record), answers every operation on the next turn of the loop, and records
// what it was asked. A test can switch its reachability, make an operation fail or hang, and
// make the device report events (values, names, services, errors) as a real one would.
class FakeLink : public AccessoryLink {
public:
    enum class Op { read, write, enableNotification, identify, rename, renameService };

    explicit FakeLink(const AccessoryRecord& record);

    // --- Scripting ---
    // Switches reachability and reports the change (when it is one) to the platform.
    void setReachable(bool reachable);
    // Changes a value on the device and reports it, as a sensor reading would.
    void pushValue(const Uuid& characteristic, Value value);
    // Changes a value on the device silently (a later read returns it).
    void setValue(const Uuid& characteristic, Value value) { values_[characteristic] = std::move(value); }
    Value value(const Uuid& characteristic) const;
    // The device renames itself / changes its services / reports a fault.
    void deviceRenamed(const std::string& name) { reportName(name); }
    void deviceServicesChanged(const std::vector<ServiceRecord>& services) { reportServices(services); }
    void deviceError(const Error& error) { reportError(error); }
    void deviceStateChanged(const std::string& state) { reportDeviceState(state); }
    // Every later `op` fails with `error` (none: succeeds again).
    void setFailure(Op op, std::optional<Error> error);
    // Every later `op` never completes.
    void setHang(Op op, bool hang);
    // After a successful write the device reports the new value (off by default).
    void setEchoWrites(bool echo) { echoWrites_ = echo; }

    // --- What happened ---
    // "read <id>", "write <id> <value>", "notify <id> on|off", "identify", "rename <name>",
    // "renameService <id> <name>", in call order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    bool removedFromHome() const { return removed_; }
    bool notificationsEnabled(const Uuid& characteristic) const;

    // --- AccessoryLink ---
    bool isReachable() const override { return reachable_; }
    Value currentValue(const Uuid& characteristic) const override { return value(characteristic); }
    void readCharacteristic(const Uuid& characteristic, ReadCompletion done) override;
    void writeCharacteristic(const Uuid& characteristic, const Value& value, Completion done) override;
    void enableNotification(const Uuid& characteristic, bool enable, Completion done) override;
    void identify(Completion done) override;
    void updateName(const std::string& name, Completion done) override;
    void updateServiceName(const Uuid& service, const std::string& name, Completion done) override;
    void didRemoveFromHome() override { removed_ = true; }

private:
    // True when the operation goes on; otherwise its failure was arranged.
    bool scripted(Op op, Completion& done);

    bool reachable_ = true;
    bool echoWrites_ = false;
    bool removed_ = false;
    std::map<Uuid, Value> values_;
    std::map<Uuid, bool> notifications_;
    std::map<Op, Error> failures_;
    std::map<Op, bool> hangs_;
    std::vector<Completion> hung_;
    std::vector<ReadCompletion> hungReads_;
    std::vector<std::string> calls_;
};

}  // namespace hk::testing
