/*
 * Turns every delegate callback into one line of text appended to a shared event list, which a
 * test compares as plain strings. Objects are reduced to their names as the callback arrives, so a
 * later rename leaves the recorded lines as they were. The home or home manager argument is
 * ignored, so lines from two homes look the same. A test usually acts, lets the run loop deliver
 * the callbacks, then drains the list with take() so the next step starts empty.
 */
#include "platform/hk/testing/DelegateRecorder.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/DescriptionText.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"

namespace hk::testing {

namespace {
// One overload per object type lets the callbacks below build their text the same way. A null
// pointer becomes "(null)" in the line, so a wrong callback shows up as a text mismatch and not as
// a crash.
std::string nameOf(const std::shared_ptr<Accessory>& a) { return a ? a->name() : "(null)"; }
std::string nameOf(const std::shared_ptr<Room>& r) { return r ? r->name() : "(null)"; }
std::string nameOf(const std::shared_ptr<Service>& s) { return s ? s->name() : "(null)"; }
}  // namespace

std::vector<std::string> DelegateRecorder::take() {
    auto out = std::move(events_);
    // A moved-from vector is valid but its contents are unspecified, so the explicit clear is what
    // guarantees that the next take() starts from nothing.
    events_.clear();
    return out;
}

void DelegateRecorder::homeManagerDidUpdateHomes(const std::shared_ptr<HomeManager>&) {
    events_.push_back("homeManagerDidUpdateHomes");
}
void DelegateRecorder::homeManagerDidUpdatePrimaryHome(const std::shared_ptr<HomeManager>&) {
    events_.push_back("homeManagerDidUpdatePrimaryHome");
}
void DelegateRecorder::didAddAccessory(const std::shared_ptr<Home>&, const std::shared_ptr<Accessory>& accessory) {
    events_.push_back("didAddAccessory " + nameOf(accessory));
}
void DelegateRecorder::didRemoveAccessory(const std::shared_ptr<Home>&, const std::shared_ptr<Accessory>& accessory) {
    events_.push_back("didRemoveAccessory " + nameOf(accessory));
}
void DelegateRecorder::didAddRoom(const std::shared_ptr<Home>&, const std::shared_ptr<Room>& room) {
    events_.push_back("didAddRoom " + nameOf(room));
}
void DelegateRecorder::didRemoveRoom(const std::shared_ptr<Home>&, const std::shared_ptr<Room>& room) {
    events_.push_back("didRemoveRoom " + nameOf(room));
}
void DelegateRecorder::didUpdateNameForRoom(const std::shared_ptr<Home>&, const std::shared_ptr<Room>& room) {
    events_.push_back("didUpdateNameForRoom " + nameOf(room));
}
void DelegateRecorder::didUpdateRoomForAccessory(const std::shared_ptr<Home>&, const std::shared_ptr<Room>& room,
                                                 const std::shared_ptr<Accessory>& accessory) {
    // Names are joined by a bare space and not quoted, so a name with spaces can't be split out
    // again; compare whole lines.
    events_.push_back("didUpdateRoomForAccessory " + nameOf(room) + " " + nameOf(accessory));
}
void DelegateRecorder::didEncounterErrorForAccessory(const std::shared_ptr<Home>&, const Error& error,
                                                     const std::shared_ptr<Accessory>& accessory) {
    events_.push_back("didEncounterErrorForAccessory " + nameOf(accessory) + " " + error.localizedDescription());
}
void DelegateRecorder::accessoryDidUpdateName(const std::shared_ptr<Accessory>& accessory) {
    events_.push_back("accessoryDidUpdateName " + nameOf(accessory));
}
void DelegateRecorder::didUpdateNameForService(const std::shared_ptr<Accessory>& accessory,
                                               const std::shared_ptr<Service>& service) {
    events_.push_back("didUpdateNameForService " + nameOf(accessory) + " " + nameOf(service));
}
void DelegateRecorder::accessoryDidUpdateReachability(const std::shared_ptr<Accessory>& accessory) {
    // The callback carries no reachability value, so the accessory is asked for it at this moment.
    // A null accessory counts as not reachable.
    events_.push_back("accessoryDidUpdateReachability " + nameOf(accessory) + " " +
                      describe::yesNo(accessory && accessory->isReachable()));
}
void DelegateRecorder::accessoryDidUpdateServices(const std::shared_ptr<Accessory>& accessory) {
    events_.push_back("accessoryDidUpdateServices " + nameOf(accessory));
}
void DelegateRecorder::didUpdateValueForCharacteristic(const std::shared_ptr<Accessory>& accessory,
                                                       const std::shared_ptr<Service>& service,
                                                       const std::shared_ptr<Characteristic>& characteristic) {
    // The value is read from the characteristic now, not passed in, so the line shows what an
    // observer would see during the callback. A null characteristic replaces both description and
    // value with one "(null)", as in "didUpdateValueForCharacteristic Lamp Bulb (null)".
    events_.push_back("didUpdateValueForCharacteristic " + nameOf(accessory) + " " + nameOf(service) + " " +
                      (characteristic ? characteristic->localizedDescription() + " " +
                                            describe::valueText(characteristic->value())
                                      : std::string("(null)")));
}

}  // namespace hk::testing
