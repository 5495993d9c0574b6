#pragma once

#include "platform/hap/AccessoryDatabase.h"
#include "platform/hap/Bytes.h"
#include "platform/hap/Error.h"
#include "platform/hk/Error.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How network accessories become the platform's records and back: identifiers, values,
// categories and errors.
namespace hap {

// AccessoryRecord::deviceKind of every accessory reached over the network.
inline constexpr const char* networkDeviceKind = "network";

// Who a paired accessory is and where it was last seen, kept as its record's device state:
// the accessory's pairing id and long-term public key (for pair-verify), its last host and
// port, and its instance id behind that address (1 for the bridge itself or a lone accessory).
struct NetworkAccessoryState {
    std::string pairingId;
    Bytes longTermPublicKey;
    std::string host;
    std::uint16_t port = 0;
    std::uint64_t aid = 1;

    std::string encode() const;
    // Absent for a text that is not such a state (a damaged file, another device kind's).
    static std::optional<NetworkAccessoryState> decode(std::string_view text);
    bool operator==(const NetworkAccessoryState&) const = default;
};

// Lower-case hexadecimal text of bytes, and back (absent for text that is not such).
std::string hexText(ByteView bytes);
std::optional<Bytes> bytesFromHex(std::string_view text);

// Identifiers made from the accessory's pairing id and instance ids, so that the records of
// one device get the same identifiers every time its database is read.
hk::Uuid accessoryIdentifier(const std::string& pairingId, std::uint64_t aid);
hk::Uuid serviceIdentifier(const std::string& pairingId, std::uint64_t aid, std::uint64_t iid);
hk::Uuid characteristicIdentifier(const std::string& pairingId, std::uint64_t aid, std::uint64_t iid);

// The platform's category type for an advertised category identifier (ci).
std::string categoryTypeFor(std::uint16_t categoryIdentifier);

// The services of one accessory of a database as records.
std::vector<hk::ServiceRecord> serviceRecords(const AccessoryInfo& accessory, const std::string& pairingId);

// Every accessory of a database as records: the first (aid 1) with the bridged accessories
// behind it when there are more, each with its device state. `name` is used when the
// accessory has no Name characteristic.
std::vector<hk::AccessoryRecord> accessoryRecords(const AccessoryDatabase& database, const NetworkAccessoryState& where,
                                                  std::uint16_t categoryIdentifier, const std::string& fallbackName);

// A value as the platform holds it, and back for a write in the characteristic's format
// (absent when the platform value does not fit the format).
hk::Value platformValue(const Value& value, Format format);
std::optional<Value> networkValue(const hk::Value& value, Format format);

// The platform's error for one of the network side: a clear text a person reads, the
// accessory's status code kept in the details.
hk::Error platformError(const Error& error);

}  // namespace hap
