/*
 * Fills in a missing value history from live events. installIfNone puts an in-memory history on
 * the platform and subscribes a recorder to the home store; from then on
 * didUpdateValueForCharacteristic filters the reported values and writes them to the platform's
 * history as doubles.
 */
#include "core/LiveValueRecorder.h"

#include "characteristic/ValueFormatting.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/MemoryValueHistory.h"
#include "platform/hk/Number.h"
#include "platform/hk/Platform.h"
#include "shared/HomeStore.h"

#include <chrono>

namespace Domivo {

std::shared_ptr<LiveValueRecorder> LiveValueRecorder::installIfNone(hk::Platform& platform) {
    if (platform.valueHistory()) return nullptr;
    // The history goes in before the subscription, so the first event has somewhere to land. The
    // platform must be owned by a shared_ptr: otherwise weak_from_this is empty and every event is
    // dropped.
    platform.setValueHistory(std::make_shared<hk::MemoryValueHistory>());
    std::shared_ptr<LiveValueRecorder> recorder(new LiveValueRecorder(platform.weak_from_this()));
    recorder->subscription_ = HomeStore::shared()->subscribe(*recorder);
    return recorder;
}

void LiveValueRecorder::didUpdateValueForCharacteristic([[maybe_unused]] const std::shared_ptr<hk::Accessory>& accessory,
                                                        [[maybe_unused]] const std::shared_ptr<hk::Service>& service,
                                                        const std::shared_ptr<hk::Characteristic>& characteristic) {
    auto platform = platform_.lock();
    // The history is looked up at each event, so a value goes to whichever one the platform has
    // then.
    if (!platform || !characteristic || !platform->valueHistory()) return;
    const hk::Characteristic& c = *characteristic;
    if (!isReadable(c) || (!isNumericFormat(c) && !isBoolFormat(c))) return;
    const hk::Number* number = c.value().number();
    // The format alone does not promise a number, so a value without one is passed over.
    if (!number) return;
    const auto now = platform->wallClock() ? platform->wallClock()() : std::chrono::system_clock::now();
    platform->valueHistory()->record(c.uniqueIdentifier(), now, number->doubleValue());
}

}  // namespace Domivo
