/*
 * Plays the device side of an accessory link from in-memory maps. Each operation first logs its
 * call, then passes the hang and failure checks, and only then changes state and posts its
 * completion to the main run loop. Completions therefore need the loop to run, while the stored
 * values change during the call itself. Reports such as pushValue go out directly, without waiting
 * for a turn.
 */
#include "platform/hk/testing/FakeLink.h"

#include "platform/hk/DescriptionText.h"
#include "platform/runloop/RunLoop.h"

namespace hk::testing {

namespace {
// Posting keeps a completion from running inside the call that started the operation.
void later(std::function<void()> task) { runloop::RunLoop::main().post(std::move(task)); }
}  // namespace

FakeLink::FakeLink(const AccessoryRecord& record) : AccessoryLink(record.uniqueIdentifier) {
    for (const auto& s : record.services) {
        for (const auto& c : s.characteristics) values_[c.uniqueIdentifier] = c.value;
    }
}

void FakeLink::setReachable(bool reachable) {
    // Setting the same state again reports nothing, so repeated calls cause no duplicate events.
    if (reachable_ == reachable) return;
    reachable_ = reachable;
    reportReachability(reachable);
}

void FakeLink::pushValue(const Uuid& characteristic, Value value) {
    // Stored before it is reported, so a listener that asks for the current value already gets the
    // new one.
    values_[characteristic] = value;
    reportValue(characteristic, value);
}

Value FakeLink::value(const Uuid& characteristic) const {
    auto it = values_.find(characteristic);
    return it == values_.end() ? Value() : it->second;
}

void FakeLink::setFailure(Op op, std::optional<Error> error) {
    if (error) {
        failures_[op] = *error;
    } else {
        failures_.erase(op);
    }
}

void FakeLink::setHang(Op op, bool hang) { hangs_[op] = hang; }

bool FakeLink::notificationsEnabled(const Uuid& characteristic) const {
    auto it = notifications_.find(characteristic);
    return it != notifications_.end() && it->second;
}

bool FakeLink::scripted(Op op, Completion& done) {
    // Hanging is checked before failure, so an operation with both arranged hangs. Turning the
    // hang off affects later calls; completions already held here stay unanswered.
    if (hangs_[op]) {
        hung_.push_back(std::move(done));
        return false;
    }
    auto it = failures_.find(op);
    if (it != failures_.end()) {
        // The error is copied into the task, so changing the failure before the loop turns doesn't
        // alter this answer.
        later([done = std::move(done), error = it->second] { done(error); });
        return false;
    }
    return true;
}

void FakeLink::readCharacteristic(const Uuid& characteristic, ReadCompletion done) {
    calls_.push_back("read " + characteristic.toString());
    // Adapts the read completion to the form scripted() takes, with an empty value beside the
    // error. It copies `done` because the original is still needed below.
    Completion asCompletion = [done](OptionalError error) { done(Value(), error); };
    if (hangs_[Op::read]) {
        hungReads_.push_back(std::move(done));
        return;
    }
    if (!scripted(Op::read, asCompletion)) return;
    // The value is captured at call time: if it is 10 now and setValue(20) runs before the loop
    // turns, this read still answers 10.
    later([done = std::move(done), value = value(characteristic)] { done(value, std::nullopt); });
}

void FakeLink::writeCharacteristic(const Uuid& characteristic, const Value& value, Completion done) {
    calls_.push_back("write " + characteristic.toString() + " " + describe::valueText(value));
    if (!scripted(Op::write, done)) return;
    values_[characteristic] = value;
    // The echo setting is captured with the write, so switching it later affects later writes
    // only. The completion runs before the echoed value is reported.
    later([this, done = std::move(done), characteristic, value, echo = echoWrites_] {
        done(std::nullopt);
        if (echo) reportValue(characteristic, value);
    });
}

void FakeLink::enableNotification(const Uuid& characteristic, bool enable, Completion done) {
    calls_.push_back("notify " + characteristic.toString() + (enable ? " on" : " off"));
    if (!scripted(Op::enableNotification, done)) return;
    // Only remembered for notificationsEnabled(); pushValue reports whether or not it is on.
    notifications_[characteristic] = enable;
    later([done = std::move(done)] { done(std::nullopt); });
}

void FakeLink::identify(Completion done) {
    calls_.push_back("identify");
    if (!scripted(Op::identify, done)) return;
    later([done = std::move(done)] { done(std::nullopt); });
}

void FakeLink::updateName(const std::string& name, Completion done) {
    calls_.push_back("rename " + name);
    if (!scripted(Op::rename, done)) return;
    later([done = std::move(done)] { done(std::nullopt); });
}

void FakeLink::updateServiceName(const Uuid& service, const std::string& name, Completion done) {
    calls_.push_back("renameService " + service.toString() + " " + name);
    if (!scripted(Op::renameService, done)) return;
    later([done = std::move(done)] { done(std::nullopt); });
}

}  // namespace hk::testing
