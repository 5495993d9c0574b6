#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/Number.h"
#include "platform/hk/NumberRange.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/Value.h"

#include <nlohmann/json.hpp>

namespace db {

// The JSON form of a trigger's details (its events, end events, recurrences, predicate,
// fire date and recurrence) and of the small value types inside them, as the database
// keeps them in the triggers table. Each encoding keeps exactly what the value holds: a
// number's kind, which date component fields are set, which range bounds exist. Decoding
// JSON that does not hold what it should throws base::JsonError naming the field at fault
// ("events[0].kind: expected a text, found a number"); the database turns that into a
// damaged-file error.
class JsonCodec {
public:
    // {"bool":true} | {"int":-5} | {"uint":18446744073709551615} | {"double":21.5}
    // A double that is not finite is kept as text: {"double":"nan"}, "inf", "-inf".
    static nlohmann::json encode(const hk::Number& number);
    static hk::Number decodeNumber(const nlohmann::json& json);

    // null (absent) | {"number":{...}} | {"text":"..."} | {"other":"..."}
    static nlohmann::json encode(const hk::Value& value);
    static hk::Value decodeValue(const nlohmann::json& json);

    // Only the fields that are set: {"hour":8,"minute":30}
    static nlohmann::json encode(const hk::DateComponents& components);
    static hk::DateComponents decodeDateComponents(const nlohmann::json& json);

    // Only the bounds that exist: {"min":850}
    static nlohmann::json encode(const hk::NumberRange& range);
    static hk::NumberRange decodeNumberRange(const nlohmann::json& json);

    // Every field that differs from a default-made record, whatever the kind, so a record
    // reads back equal to what was written.
    static nlohmann::json encode(const hk::EventRecord& event);
    static hk::EventRecord decodeEvent(const nlohmann::json& json);
    static nlohmann::json encode(const hk::PredicateRecord& predicate);
    static hk::PredicateRecord decodePredicate(const nlohmann::json& json);

    // The trigger's details, without its identity, name, kind, enabled flag and action sets
    // (those have columns of their own).
    static nlohmann::json encodeDetails(const hk::TriggerRecord& trigger);
    static void decodeDetails(const nlohmann::json& json, hk::TriggerRecord& trigger);
};

}  // namespace db
