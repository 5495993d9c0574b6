/*
 * Turns numbers, values, date components, number ranges, events, predicates and trigger details
 * into nlohmann JSON and back. The encoders build on one another from the small types up to
 * encodeDetails. The public decoders wrap their JSON in a JsonReader and leave the work to read
 * functions in the unnamed namespaces, which pass child readers to each other. Optional parts that
 * are unset or empty are left out when writing, and the readers start from default-made records,
 * so an absent key and a default mean the same.
 */
#include "platform/db/JsonCodec.h"

#include "platform/base/JsonReader.h"

#include <cmath>
#include <stdexcept>

namespace db {
namespace {

using base::JsonReader;
using nlohmann::json;

// JSON has no literal for NaN or the infinities, and nlohmann dumps them as null, which would lose
// which of the three it was.
json encodeDouble(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

// Accepts a JSON number or exactly one of the three texts encodeDouble writes. Any other text
// fails, so 21.5 is read but "21.5" in quotes is refused.
double decodeDouble(const JsonReader& r) {
    if (r.node().is_string()) {
        const auto& s = r.node().get_ref<const std::string&>();
        // Only the fact of being NaN survives the round trip; its sign and payload do not.
        if (s == "nan") return std::nan("");
        if (s == "inf") return HUGE_VAL;
        if (s == "-inf") return -HUGE_VAL;
        r.fail("not a number: " + s);
    }
    r.expect(base::JsonKind::number);
    return r.node().get<double>();
}

// An unset field writes no key at all rather than null, so take finds nothing and the field stays
// unset on the way back.
template <class T>
void put(json& j, const char* key, const std::optional<T>& field) {
    if (field) j[key] = *field;
}

// The date components' fields are whole numbers, their calendar and time zone texts.
void take(const JsonReader& r, const char* key, std::optional<long>& field) {
    if (auto f = r.optionalField(key)) field = static_cast<long>(f->asInteger());
}
void take(const JsonReader& r, const char* key, std::optional<std::string>& field) {
    if (auto f = r.optionalField(key)) field = f->asText();
}

// Every field of DateComponents with its key, so encode and decode cannot drift apart.
template <class Components, class Visit>
void eachField(Components& c, Visit&& visit) {
    // Components is deduced const when encoding and non-const when decoding, so one list serves
    // both. The keys are the stored form: after renaming one, rows already written would lose that
    // field without an error, since an absent key is allowed.
    visit("era", c.era);
    visit("year", c.year);
    visit("month", c.month);
    visit("day", c.day);
    visit("hour", c.hour);
    visit("minute", c.minute);
    visit("second", c.second);
    visit("nanosecond", c.nanosecond);
    visit("weekday", c.weekday);
    visit("weekdayOrdinal", c.weekdayOrdinal);
    visit("quarter", c.quarter);
    visit("weekOfMonth", c.weekOfMonth);
    visit("weekOfYear", c.weekOfYear);
    visit("yearForWeekOfYear", c.yearForWeekOfYear);
    visit("calendar", c.calendar);
    visit("timeZone", c.timeZone);
}

// The readers behind the decoders: each names the place of what it cannot read.
hk::Number readNumber(const JsonReader& r) {
    // The key carries the kind, so a 5 under "int" and a 5 under "uint" come back as different
    // kinds. The keys are tried in this order and the first one present decides.
    if (auto f = r.optionalField("bool")) return hk::Number::fromBool(f->asBool());
    if (auto f = r.optionalField("int")) return hk::Number::fromInt(f->asInteger());
    if (auto f = r.optionalField("uint")) {
        // Read as std::uint64_t because the upper half of the range, such as 18446744073709551615,
        // does not fit a signed 64-bit integer.
        f->expect(base::JsonKind::wholeNumber);
        return hk::Number::fromUnsigned(f->node().get<std::uint64_t>());
    }
    if (auto f = r.optionalField("double")) return hk::Number::fromDouble(decodeDouble(*f));
    r.fail("not a number: " + r.node().dump());
}

hk::Value readValue(const JsonReader& r) {
    // An absent value is written as null, not as an object, so this is settled before any key is
    // looked up.
    if (r.node().is_null()) return hk::Value();
    if (auto f = r.optionalField("number")) return hk::Value(readNumber(*f));
    if (auto f = r.optionalField("text")) return hk::Value(f->asText());
    if (auto f = r.optionalField("other")) return hk::Value(hk::Value::Other{f->asText()});
    r.fail("not a value: " + r.node().dump());
}

hk::DateComponents readDateComponents(const JsonReader& r) {
    r.expectObject();
    hk::DateComponents components;
    // The auto& parameter keeps the field's real type, and overload resolution then picks the
    // whole-number or the text take. With {"hour":8,"minute":30}, sixteen visits find two keys and
    // leave the other fourteen fields unset.
    eachField(components, [&](const char* key, auto& field) { take(r, key, field); });
    return components;
}

hk::NumberRange readNumberRange(const JsonReader& r) {
    r.expectObject();
    std::optional<float> min, max;
    // A missing key leaves the bound as nullopt, which is not the same as a bound of 0.
    auto bound = [&](const char* key, std::optional<float>& value) {
        if (auto f = r.optionalField(key)) {
            f->expect(base::JsonKind::number);
            value = static_cast<float>(f->node().get<double>());
        }
    };
    bound("min", min);
    bound("max", max);
    return hk::NumberRange(min, max);
}

}  // namespace

json JsonCodec::encode(const hk::Number& number) {
    switch (number.kind()) {
    case hk::Number::Kind::boolean: return {{"bool", number.boolValue()}};
    case hk::Number::Kind::signedInteger: return {{"int", number.integerValue()}};
    case hk::Number::Kind::unsignedInteger: {
        // integerValue() saturates; the exact unsigned value comes from the decimal form.
        return {{"uint", std::stoull(number.stringValue())}};
    }
    case hk::Number::Kind::floating: return {{"double", encodeDouble(number.doubleValue())}};
    }
    // Reached only by a kind that no case above names. With no default label, a compiler that
    // checks enum switches can point out a kind added later.
    throw std::invalid_argument("unknown number kind");
}

hk::Number JsonCodec::decodeNumber(const json& j) { return readNumber(JsonReader(j)); }

json JsonCodec::encode(const hk::Value& value) {
    if (value.isAbsent()) return nullptr;
    // number() and text() give a null pointer when the value is of another sort, so one key at
    // most is written. A floating 21.5 becomes {"number":{"double":21.5}}.
    if (const auto* number = value.number()) return {{"number", encode(*number)}};
    if (const auto* text = value.text()) return {{"text", *text}};
    // Other: the only thing left, and the only thing it carries is its description.
    return {{"other", value.description()}};
}

hk::Value JsonCodec::decodeValue(const json& j) { return readValue(JsonReader(j)); }

json JsonCodec::encode(const hk::DateComponents& components) {
    // Made an object explicitly: a default json is null, so components with no field set would be
    // written as null, which readDateComponents refuses.
    json j = json::object();
    eachField(components, [&](const char* key, const auto& field) { put(j, key, field); });
    return j;
}

hk::DateComponents JsonCodec::decodeDateComponents(const json& j) { return readDateComponents(JsonReader(j)); }

json JsonCodec::encode(const hk::NumberRange& range) {
    // A range without bounds has to come out as {} to pass expectObject in readNumberRange.
    json j = json::object();
    // A float widens to double exactly, and narrows back to the same float.
    if (range.minValue()) j["min"] = static_cast<double>(*range.minValue());
    if (range.maxValue()) j["max"] = static_cast<double>(*range.maxValue());
    return j;
}

hk::NumberRange JsonCodec::decodeNumberRange(const json& j) { return readNumberRange(JsonReader(j)); }

namespace {

json encodeUuid(const hk::Uuid& id) { return id.toString(); }

// Text that Uuid::parse rejects becomes a failure at this reader's own place, such as the "id" or
// "characteristic" field.
hk::Uuid readUuid(const JsonReader& r) {
    auto id = hk::Uuid::parse(r.asText());
    if (!id) r.fail("not an identifier: " + r.node().dump());
    return *id;
}

// These names are stored, and readEventKind compares against them, so changing one makes events
// already written with it unreadable.
const char* eventKindName(hk::EventRecord::Kind kind) {
    switch (kind) {
    case hk::EventRecord::Kind::characteristicThresholdRange: return "thresholdRange";
    case hk::EventRecord::Kind::calendar: return "calendar";
    case hk::EventRecord::Kind::significantTime: return "significantTime";
    case hk::EventRecord::Kind::characteristic: return "characteristic";
    }
    throw std::invalid_argument("unknown event kind");
}

hk::EventRecord::Kind readEventKind(const JsonReader& r) {
    const std::string name = r.asText();
    // The spelling lives in eventKindName alone: "calendar" is compared with "thresholdRange"
    // first and matches on the second pass. A new kind has to join this list as well as that
    // switch, or it could be written but not read back.
    for (auto kind : {hk::EventRecord::Kind::characteristicThresholdRange, hk::EventRecord::Kind::calendar,
                      hk::EventRecord::Kind::significantTime, hk::EventRecord::Kind::characteristic}) {
        if (name == eventKindName(kind)) return kind;
    }
    r.fail("unknown event kind: " + name);
}

hk::EventRecord readEvent(const JsonReader& r) {
    hk::EventRecord event;
    // Kind and id are asked for with field because encode writes them for every event. The keys
    // below are optional whatever the kind is, and nothing here ties a key to a kind.
    event.kind = readEventKind(r.field("kind"));
    event.uniqueIdentifier = readUuid(r.field("id"));
    if (auto f = r.optionalField("characteristic")) event.characteristicIdentifier = readUuid(*f);
    if (auto f = r.optionalField("range")) event.thresholdRange = readNumberRange(*f);
    if (auto f = r.optionalField("triggerValue")) event.triggerValue = readValue(*f);
    if (auto f = r.optionalField("fire")) event.fireDateComponents = readDateComponents(*f);
    if (auto f = r.optionalField("event")) event.significantEvent = f->asText();
    if (auto f = r.optionalField("offset")) event.offset = readDateComponents(*f);
    return event;
}

hk::PredicateRecord readPredicate(const JsonReader& r) {
    hk::PredicateRecord predicate;
    // Kept as a reader of its own so that an unknown name is reported at the kind field and not at
    // the predicate as a whole.
    const auto kindField = r.field("kind");
    const std::string kind = kindField.asText();
    if (kind == "timeWindow") {
        predicate.kind = hk::Predicate::Kind::timeWindow;
    } else if (kind == "characteristicComparison") {
        predicate.kind = hk::Predicate::Kind::characteristicComparison;
    } else {
        kindField.fail("unknown predicate kind: " + kind);
    }
    predicate.operatorType = static_cast<hk::PredicateOperator>(r.field("operator").asInteger());
    if (auto f = r.optionalField("characteristic")) predicate.characteristicIdentifier = readUuid(*f);
    if (auto f = r.optionalField("value")) predicate.value = readValue(*f);
    if (auto f = r.optionalField("start")) predicate.start = readDateComponents(*f);
    if (auto f = r.optionalField("end")) predicate.end = readDateComponents(*f);
    return predicate;
}

}  // namespace

json JsonCodec::encode(const hk::EventRecord& event) {
    json j = {{"kind", eventKindName(event.kind)}, {"id", encodeUuid(event.uniqueIdentifier)}};
    if (event.characteristicIdentifier) j["characteristic"] = encodeUuid(*event.characteristicIdentifier);
    // What is skipped here is what readEvent's fresh record already holds. A range with only a
    // minimum of 850 adds "range":{"min":850} and nothing for the other fields.
    if (event.thresholdRange != hk::NumberRange()) j["range"] = encode(event.thresholdRange);
    if (!event.triggerValue.isAbsent()) j["triggerValue"] = encode(event.triggerValue);
    if (!event.fireDateComponents.isEmpty()) j["fire"] = encode(event.fireDateComponents);
    if (!event.significantEvent.empty()) j["event"] = event.significantEvent;
    if (!event.offset.isEmpty()) j["offset"] = encode(event.offset);
    return j;
}

hk::EventRecord JsonCodec::decodeEvent(const json& j) { return readEvent(JsonReader(j)); }

json JsonCodec::encode(const hk::PredicateRecord& predicate) {
    // Both go in unconditionally because readPredicate requires them. The operator is stored as
    // its enumerator's number, so renumbering PredicateOperator would change what stored
    // predicates mean.
    json j = {
        {"kind", predicate.kind == hk::Predicate::Kind::timeWindow ? "timeWindow" : "characteristicComparison"},
        {"operator", static_cast<int>(predicate.operatorType)},
    };
    if (predicate.characteristicIdentifier) j["characteristic"] = encodeUuid(*predicate.characteristicIdentifier);
    if (!predicate.value.isAbsent()) j["value"] = encode(predicate.value);
    if (!predicate.start.isEmpty()) j["start"] = encode(predicate.start);
    if (!predicate.end.isEmpty()) j["end"] = encode(predicate.end);
    return j;
}

hk::PredicateRecord JsonCodec::decodePredicate(const json& j) { return readPredicate(JsonReader(j)); }

json JsonCodec::encodeDetails(const hk::TriggerRecord& trigger) {
    // A trigger with none of these details gives {}, which decodeDetails accepts.
    json j = json::object();
    auto list = [](const std::vector<hk::EventRecord>& events) {
        json items = json::array();
        for (const auto& event : events) items.push_back(encode(event));
        return items;
    };
    if (!trigger.events.empty()) j["events"] = list(trigger.events);
    if (!trigger.endEvents.empty()) j["endEvents"] = list(trigger.endEvents);
    if (!trigger.recurrences.empty()) {
        json items = json::array();
        for (const auto& components : trigger.recurrences) items.push_back(encode(components));
        j["recurrences"] = std::move(items);
    }
    if (trigger.predicate) j["predicate"] = encode(*trigger.predicate);
    // The count is written without a unit. decodeDetails reads it as seconds, so hk::Date has to
    // count in seconds for the two to agree.
    if (trigger.fireDate) j["fireDate"] = trigger.fireDate->time_since_epoch().count();
    if (trigger.recurrence) j["recurrence"] = encode(*trigger.recurrence);
    return j;
}

// Fills in a trigger the caller already has. Only keys that are present touch it, so its details
// should still be empty when it is passed in. A failure part way leaves the fields read so far in
// place.
void JsonCodec::decodeDetails(const json& j, hk::TriggerRecord& trigger) {
    const JsonReader r(j);
    r.expectObject();
    // Calls readEvent on each element's reader instead of decodeEvent, which would start a new
    // JsonReader at the element and lose the path that leads to it, the "events[0]" of an error
    // message.
    auto events = [](const JsonReader& list) {
        std::vector<hk::EventRecord> out;
        for (const auto& item : list.elements()) out.push_back(readEvent(item));
        return out;
    };
    if (auto f = r.optionalField("events")) trigger.events = events(*f);
    if (auto f = r.optionalField("endEvents")) trigger.endEvents = events(*f);
    if (auto f = r.optionalField("recurrences")) {
        for (const auto& item : f->elements()) trigger.recurrences.push_back(readDateComponents(item));
    }
    if (auto f = r.optionalField("predicate")) trigger.predicate = readPredicate(*f);
    if (auto f = r.optionalField("fireDate")) trigger.fireDate = hk::Date(std::chrono::seconds(f->asInteger()));
    if (auto f = r.optionalField("recurrence")) trigger.recurrence = readDateComponents(*f);
}

}  // namespace db
