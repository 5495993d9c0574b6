#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/GeoLocation.h"
#include "platform/hk/Metadata.h"
#include "platform/hk/NumberRange.h"
#include "platform/hk/Predicate.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"

#include <optional>
#include <string>
#include <vector>

// Plain records of everything the platform keeps between runs. A storage (HomeStorage)
// loads them as one Snapshot and then applies one StorageChange at a time; the object
// model is built from them. Identifiers are unique across all homes.
namespace hk {

struct CharacteristicRecord {
    Uuid uniqueIdentifier;
    std::string characteristicType;                   // CharacteristicTypes.h
    std::optional<std::string> localizedDescription;  // absent: looked up from the type
    std::vector<std::string> properties;              // hk::Property constants
    std::optional<Metadata> metadata;
    Value value;                                      // the last known value

    bool operator==(const CharacteristicRecord&) const = default;
};

// A characteristic's value as the device side reports it along with its state.
struct CharacteristicValueRecord {
    Uuid characteristicIdentifier;
    Value value;

    bool operator==(const CharacteristicValueRecord&) const = default;
};

struct ServiceRecord {
    Uuid uniqueIdentifier;
    std::string serviceType;  // ServiceTypes.h
    std::string name;
    std::optional<std::string> associatedServiceType;
    std::optional<std::string> localizedDescription;  // absent: looked up from the type
    bool isPrimaryService = false;
    bool isUserInteractive = true;
    std::vector<CharacteristicRecord> characteristics;

    bool operator==(const ServiceRecord&) const = default;
};

struct AccessoryRecord {
    Uuid uniqueIdentifier;
    std::string name;
    std::optional<Uuid> roomIdentifier;  // absent: the room for the entire home
    std::string categoryType;            // hk::CategoryType constants
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<std::string> firmwareVersion;
    bool isBridged = false;                                      // stands behind a bridge
    std::optional<std::vector<Uuid>> bridgedAccessoryIdentifiers;  // present: this is a bridge
    bool isBlocked = false;
    bool supportsIdentify = true;
    // Owned by the device side (the link provider): which kind of device, and its state
    // (current values, reachability ...) as the device side writes it. Opaque to hk.
    std::string deviceKind;
    std::string deviceState;
    std::vector<ServiceRecord> services;

    bool operator==(const AccessoryRecord&) const = default;
};

struct RoomRecord {
    Uuid uniqueIdentifier;
    std::string name;

    bool operator==(const RoomRecord&) const = default;
};

struct ActionRecord {
    Uuid uniqueIdentifier;
    Uuid characteristicIdentifier;
    Value targetValue;

    bool operator==(const ActionRecord&) const = default;
};

struct ActionSetRecord {
    Uuid uniqueIdentifier;
    std::string name;
    std::vector<ActionRecord> actions;

    bool operator==(const ActionSetRecord&) const = default;
};

struct EventRecord {
    enum class Kind { characteristicThresholdRange, calendar, significantTime, characteristic };
    Kind kind = Kind::calendar;
    Uuid uniqueIdentifier;
    std::optional<Uuid> characteristicIdentifier;  // threshold range, characteristic
    NumberRange thresholdRange;                    // threshold range
    Value triggerValue;                            // characteristic: absent = any change
    DateComponents fireDateComponents;             // calendar
    std::string significantEvent;                  // significant time: hk::SignificantEvent
    DateComponents offset;                         // significant time

    bool operator==(const EventRecord&) const = default;
};

struct PredicateRecord {
    Predicate::Kind kind = Predicate::Kind::characteristicComparison;
    std::optional<Uuid> characteristicIdentifier;  // comparison
    PredicateOperator operatorType = PredicateOperator::equalTo;
    Value value;                                   // comparison
    DateComponents start;                          // time window
    DateComponents end;                            // time window

    bool operator==(const PredicateRecord&) const = default;
};

struct TriggerRecord {
    enum class Kind { event, timer };
    Kind kind = Kind::event;
    Uuid uniqueIdentifier;
    std::string name;
    bool isEnabled = false;
    std::vector<Uuid> actionSetIdentifiers;
    // Event triggers.
    std::vector<EventRecord> events;
    std::vector<EventRecord> endEvents;
    std::vector<DateComponents> recurrences;
    std::optional<PredicateRecord> predicate;
    // Timer triggers.
    std::optional<Date> fireDate;
    std::optional<DateComponents> recurrence;
    // When the trigger last fired; none: never.
    std::optional<Date> lastFireDate;

    bool operator==(const TriggerRecord&) const = default;
};

struct HomeRecord {
    Uuid uniqueIdentifier;
    std::string name;
    RoomRecord roomForEntireHome;
    std::vector<RoomRecord> rooms;
    std::vector<AccessoryRecord> accessories;  // bridged accessories stand after their bridge
    std::vector<ActionSetRecord> actionSets;
    std::vector<TriggerRecord> triggers;
    // The home's time zone by name (none: the machine's zone) and its place (none: unknown),
    // for its timed triggers.
    std::optional<std::string> timeZone;
    std::optional<GeoLocation> location;

    bool operator==(const HomeRecord&) const = default;
};

struct Snapshot {
    std::vector<HomeRecord> homes;
    std::optional<Uuid> primaryHomeIdentifier;
    // Owned by the device side (the link provider): what it keeps between runs of the
    // accessories nearby that belong to no home (AccessoryLinkProvider::restoreNearbyState).
    // Opaque to hk; empty when nothing was kept.
    std::string nearbyState;

    bool operator==(const Snapshot&) const = default;
};

// The name of the room for the entire home of a new home.
inline constexpr const char* roomForEntireHomeName = "Default Room";

}  // namespace hk
