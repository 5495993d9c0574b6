#include "platform/db/JsonCodec.h"

#include <cmath>
#include <stdexcept>

namespace db {
namespace {

using nlohmann::json;

json encodeDouble(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

double decodeDouble(const json& j) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "nan") return std::nan("");
        if (s == "inf") return HUGE_VAL;
        if (s == "-inf") return -HUGE_VAL;
        throw std::invalid_argument("not a number: " + s);
    }
    return j.get<double>();
}

template <class T>
void put(json& j, const char* key, const std::optional<T>& field) {
    if (field) j[key] = *field;
}

template <class T>
void take(const json& j, const char* key, std::optional<T>& field) {
    if (auto it = j.find(key); it != j.end()) field = it->get<T>();
}

// Every field of DateComponents with its key, so encode and decode cannot drift apart.
template <class Components, class Visit>
void eachField(Components& c, Visit&& visit) {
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
    throw std::invalid_argument("unknown number kind");
}

hk::Number JsonCodec::decodeNumber(const json& j) {
    if (auto it = j.find("bool"); it != j.end()) return hk::Number::fromBool(it->get<bool>());
    if (auto it = j.find("int"); it != j.end()) return hk::Number::fromInt(it->get<std::int64_t>());
    if (auto it = j.find("uint"); it != j.end()) return hk::Number::fromUnsigned(it->get<std::uint64_t>());
    if (auto it = j.find("double"); it != j.end()) return hk::Number::fromDouble(decodeDouble(*it));
    throw std::invalid_argument("not a number: " + j.dump());
}

json JsonCodec::encode(const hk::Value& value) {
    if (value.isAbsent()) return nullptr;
    if (const auto* number = value.number()) return {{"number", encode(*number)}};
    if (const auto* text = value.text()) return {{"text", *text}};
    // Other: the only thing left, and the only thing it carries is its description.
    return {{"other", value.description()}};
}

hk::Value JsonCodec::decodeValue(const json& j) {
    if (j.is_null()) return hk::Value();
    if (auto it = j.find("number"); it != j.end()) return hk::Value(decodeNumber(*it));
    if (auto it = j.find("text"); it != j.end()) return hk::Value(it->get<std::string>());
    if (auto it = j.find("other"); it != j.end()) return hk::Value(hk::Value::Other{it->get<std::string>()});
    throw std::invalid_argument("not a value: " + j.dump());
}

json JsonCodec::encode(const hk::DateComponents& components) {
    json j = json::object();
    eachField(components, [&](const char* key, const auto& field) { put(j, key, field); });
    return j;
}

hk::DateComponents JsonCodec::decodeDateComponents(const json& j) {
    if (!j.is_object()) throw std::invalid_argument("not date components: " + j.dump());
    hk::DateComponents components;
    eachField(components, [&](const char* key, auto& field) { take(j, key, field); });
    return components;
}

json JsonCodec::encode(const hk::NumberRange& range) {
    json j = json::object();
    // A float widens to double exactly, and narrows back to the same float.
    if (range.minValue()) j["min"] = static_cast<double>(*range.minValue());
    if (range.maxValue()) j["max"] = static_cast<double>(*range.maxValue());
    return j;
}

hk::NumberRange JsonCodec::decodeNumberRange(const json& j) {
    if (!j.is_object()) throw std::invalid_argument("not a number range: " + j.dump());
    std::optional<float> min, max;
    if (auto it = j.find("min"); it != j.end()) min = static_cast<float>(it->get<double>());
    if (auto it = j.find("max"); it != j.end()) max = static_cast<float>(it->get<double>());
    return hk::NumberRange(min, max);
}

namespace {

json encodeUuid(const hk::Uuid& id) { return id.toString(); }

hk::Uuid decodeUuid(const json& j) {
    auto id = hk::Uuid::parse(j.get_ref<const std::string&>());
    if (!id) throw std::invalid_argument("not an identifier: " + j.dump());
    return *id;
}

const char* eventKindName(hk::EventRecord::Kind kind) {
    switch (kind) {
    case hk::EventRecord::Kind::characteristicThresholdRange: return "thresholdRange";
    case hk::EventRecord::Kind::calendar: return "calendar";
    case hk::EventRecord::Kind::significantTime: return "significantTime";
    }
    throw std::invalid_argument("unknown event kind");
}

hk::EventRecord::Kind eventKind(const std::string& name) {
    for (auto kind : {hk::EventRecord::Kind::characteristicThresholdRange, hk::EventRecord::Kind::calendar,
                      hk::EventRecord::Kind::significantTime}) {
        if (name == eventKindName(kind)) return kind;
    }
    throw std::invalid_argument("unknown event kind: " + name);
}

}  // namespace

json JsonCodec::encode(const hk::EventRecord& event) {
    json j = {{"kind", eventKindName(event.kind)}, {"id", encodeUuid(event.uniqueIdentifier)}};
    if (event.characteristicIdentifier) j["characteristic"] = encodeUuid(*event.characteristicIdentifier);
    if (event.thresholdRange != hk::NumberRange()) j["range"] = encode(event.thresholdRange);
    if (!event.fireDateComponents.isEmpty()) j["fire"] = encode(event.fireDateComponents);
    if (!event.significantEvent.empty()) j["event"] = event.significantEvent;
    if (!event.offset.isEmpty()) j["offset"] = encode(event.offset);
    return j;
}

hk::EventRecord JsonCodec::decodeEvent(const json& j) {
    hk::EventRecord event;
    event.kind = eventKind(j.at("kind").get<std::string>());
    event.uniqueIdentifier = decodeUuid(j.at("id"));
    if (auto it = j.find("characteristic"); it != j.end()) event.characteristicIdentifier = decodeUuid(*it);
    if (auto it = j.find("range"); it != j.end()) event.thresholdRange = decodeNumberRange(*it);
    if (auto it = j.find("fire"); it != j.end()) event.fireDateComponents = decodeDateComponents(*it);
    if (auto it = j.find("event"); it != j.end()) event.significantEvent = it->get<std::string>();
    if (auto it = j.find("offset"); it != j.end()) event.offset = decodeDateComponents(*it);
    return event;
}

json JsonCodec::encode(const hk::PredicateRecord& predicate) {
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

hk::PredicateRecord JsonCodec::decodePredicate(const json& j) {
    hk::PredicateRecord predicate;
    std::string kind = j.at("kind").get<std::string>();
    if (kind == "timeWindow") {
        predicate.kind = hk::Predicate::Kind::timeWindow;
    } else if (kind == "characteristicComparison") {
        predicate.kind = hk::Predicate::Kind::characteristicComparison;
    } else {
        throw std::invalid_argument("unknown predicate kind: " + kind);
    }
    predicate.operatorType = static_cast<hk::PredicateOperator>(j.at("operator").get<int>());
    if (auto it = j.find("characteristic"); it != j.end()) predicate.characteristicIdentifier = decodeUuid(*it);
    if (auto it = j.find("value"); it != j.end()) predicate.value = decodeValue(*it);
    if (auto it = j.find("start"); it != j.end()) predicate.start = decodeDateComponents(*it);
    if (auto it = j.find("end"); it != j.end()) predicate.end = decodeDateComponents(*it);
    return predicate;
}

json JsonCodec::encodeDetails(const hk::TriggerRecord& trigger) {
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
    if (trigger.fireDate) j["fireDate"] = trigger.fireDate->time_since_epoch().count();
    if (trigger.recurrence) j["recurrence"] = encode(*trigger.recurrence);
    return j;
}

void JsonCodec::decodeDetails(const json& j, hk::TriggerRecord& trigger) {
    if (!j.is_object()) throw std::invalid_argument("trigger details are not an object");
    auto list = [](const json& items) {
        std::vector<hk::EventRecord> events;
        for (const auto& item : items) events.push_back(decodeEvent(item));
        return events;
    };
    if (auto it = j.find("events"); it != j.end()) trigger.events = list(*it);
    if (auto it = j.find("endEvents"); it != j.end()) trigger.endEvents = list(*it);
    if (auto it = j.find("recurrences"); it != j.end()) {
        for (const auto& item : *it) trigger.recurrences.push_back(decodeDateComponents(item));
    }
    if (auto it = j.find("predicate"); it != j.end()) trigger.predicate = decodePredicate(*it);
    if (auto it = j.find("fireDate"); it != j.end()) {
        trigger.fireDate = hk::Date(std::chrono::seconds(it->get<std::int64_t>()));
    }
    if (auto it = j.find("recurrence"); it != j.end()) trigger.recurrence = decodeDateComponents(*it);
}

}  // namespace db
