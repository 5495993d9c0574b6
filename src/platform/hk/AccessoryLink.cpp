/*
 * Forwards what a device implementation reports to the link's client, adding the link itself so
 * that the client can tell which accessory speaks. The client is held weakly: each report locks it
 * for the length of the call, and a report made while there is no client is dropped, not kept for
 * later.
 */
#include "platform/hk/AccessoryLink.h"

namespace hk {

void AccessoryLink::reportValue(const Uuid& characteristic, const Value& value) {
    if (auto c = client()) c->linkDidUpdateValue(*this, characteristic, value);
}

void AccessoryLink::reportReachability(bool reachable) {
    if (auto c = client()) c->linkDidUpdateReachability(*this, reachable);
}

void AccessoryLink::reportName(const std::string& name) {
    if (auto c = client()) c->linkDidUpdateName(*this, name);
}

void AccessoryLink::reportServices(const std::vector<ServiceRecord>& services) {
    if (auto c = client()) c->linkDidUpdateServices(*this, services);
}

void AccessoryLink::reportDeviceState(const std::string& deviceState, const std::vector<CharacteristicValueRecord>& values) {
    if (auto c = client()) c->linkDidUpdateDeviceState(*this, deviceState, values);
}

void AccessoryLink::reportError(const Error& error) {
    if (auto c = client()) c->linkDidEncounterError(*this, error);
}

}  // namespace hk
