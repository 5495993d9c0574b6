#pragma once

#include "platform/hap/Error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hap {

// A network accessory as its DNS-SD advertisement describes it: the service's name, where it
// listens, and the facts of its TXT record.
struct DiscoveredAccessory {
    std::string name;                        // the service instance name ("Hall Bridge 2142")
    std::string deviceId;                    // id: the accessory's pairing id, "1A:2B:3C:4D:5E:6F"
    std::string model;                       // md
    std::uint32_t configurationNumber = 0;   // c#: changes when the accessory database changes
    std::uint32_t stateNumber = 1;           // s#
    std::uint8_t statusFlags = 0;            // sf
    bool paired = false;                     // sf bit 0x01 clear
    std::uint16_t categoryIdentifier = 0;    // ci (2 bridge, 5 lightbulb, 7 outlet, ...)
    std::string protocolVersion = "1.0";     // pv
    std::uint32_t featureFlags = 0;          // ff
    std::string setupHash;                   // sh, base64 text; empty when not advertised
    std::vector<std::string> addresses;      // sorted; an IPv6 link-local one carries "%interface"
    std::uint16_t port = 0;

    bool operator==(const DiscoveredAccessory&) const = default;
};

// What differs between two advertisements of one accessory.
struct AccessoryChanges {
    bool configurationNumber = false;
    bool statusFlags = false;
    bool addresses = false;
    bool port = false;
    bool otherFacts = false;  // model, state number, category, protocol version, feature flags, id, set-up hash

    bool any() const { return configurationNumber || statusFlags || addresses || port || otherFacts; }
    static AccessoryChanges between(const DiscoveredAccessory& before, const DiscoveredAccessory& after);
    bool operator==(const AccessoryChanges&) const = default;
};

// Limits on a TXT record, whose contents come from anyone on the network.
inline constexpr std::size_t maxTxtEntries = 64;
inline constexpr std::size_t maxTxtEntrySize = 255;  // a DNS character-string cannot be longer
inline constexpr std::size_t maxModelSize = 64;

// Reads the accessory's facts from its TXT record entries ("key=value" each). Keys match
// without regard to case; of a key given twice the first counts and the rest are passed
// over; unknown keys are passed over. Required: id, md, c#, sf and ci; s# defaults to 1, pv
// to "1.0", ff to 0, sh to none. A value that is out of range or not in its form fails the
// whole record (malformed), as does an entry or record over the limits (tooLarge). Only
// the TXT facts are set: name, addresses and port are the caller's.
Result<DiscoveredAccessory> parseTxtRecord(const std::vector<std::string>& entries);

}  // namespace hap
