#include "platform/hap/AccessoryDatabase.h"

#include "platform/hap/Json.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <limits>

namespace hap {

namespace {

using nlohmann::json;

const std::string_view baseSuffix = "-0000-1000-8000-0026BB765291";

// Thrown inside the mapping only, caught at its entry points.
struct MappingFailure {
    std::string message;
};

[[noreturn]] void failAt(const std::string& path, const std::string& message) {
    throw MappingFailure{path + ": " + message};
}

const json& member(const json& object, const char* name, const std::string& path) {
    auto it = object.find(name);
    if (it == object.end()) failAt(path, std::string("missing \"") + name + "\"");
    return *it;
}

const json* optionalMember(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const json& arrayMember(const json& object, const char* name, const std::string& path) {
    const json& v = member(object, name, path);
    if (!v.is_array()) failAt(path + "." + name, "not an array");
    return v;
}

std::uint64_t instanceId(const json& v, const std::string& path) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    failAt(path, "not an instance id (a whole number from 0)");
}

double number(const json& v, const std::string& path) {
    if (!v.is_number()) failAt(path, "not a number");
    return v.get<double>();
}

std::string text(const json& v, const std::string& path) {
    if (!v.is_string()) failAt(path, "not a text");
    return v.get<std::string>();
}

// true/false, and 0/1 as some accessories send them.
bool flag(const json& v, const std::string& path) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) {
        auto n = v.get<std::int64_t>();
        if (n == 0 || n == 1) return n == 1;
    }
    failAt(path, "not a boolean");
}

std::string type(const json& v, const std::string& path) {
    auto full = expandType(text(v, path));
    if (!full) failAt(path, "not a type identifier: \"" + v.get<std::string>() + "\"");
    return *full;
}

std::optional<Format> formatNamed(std::string_view name) {
    static const std::pair<std::string_view, Format> names[] = {
        {"bool", Format::boolean}, {"uint8", Format::uint8}, {"uint16", Format::uint16},
        {"uint32", Format::uint32}, {"uint64", Format::uint64}, {"int", Format::int32},
        {"float", Format::float32}, {"string", Format::string}, {"tlv8", Format::tlv8},
        {"data", Format::data},
    };
    for (const auto& [n, f] : names) {
        if (n == name) return f;
    }
    return std::nullopt;
}

// A value of unknown format, as JSON has it: whole numbers are signed unless too large.
Value plainValue(const json& v, const std::string& path) {
    if (v.is_null()) return std::monostate{};
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
        return n;
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return v.get<double>();
    if (v.is_string()) return v.get<std::string>();
    failAt(path, "not a value (a boolean, number or text)");
}

// A whole number within [low, high]; a float with no fraction counts.
Value wholeValue(const json& v, const std::string& path, long double low, long double high, bool isSigned) {
    if (!v.is_number()) failAt(path, "not a number");
    long double n;
    if (v.is_number_unsigned()) n = static_cast<long double>(v.get<std::uint64_t>());
    else if (v.is_number_integer()) n = static_cast<long double>(v.get<std::int64_t>());
    else {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) failAt(path, "not a whole number");
        n = d;
    }
    if (n < low || n > high) failAt(path, "out of the format's range");
    if (isSigned) return static_cast<std::int64_t>(n);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    return static_cast<std::uint64_t>(n);
}

Value formattedValue(const json& v, Format format, const std::string& path) {
    if (v.is_null()) return std::monostate{};
    switch (format) {
    case Format::boolean: return flag(v, path);
    case Format::uint8: return wholeValue(v, path, 0, 255, false);
    case Format::uint16: return wholeValue(v, path, 0, 65535, false);
    case Format::uint32: return wholeValue(v, path, 0, 4294967295.0L, false);
    case Format::uint64: return wholeValue(v, path, 0, 18446744073709551615.0L, false);
    case Format::int32: return wholeValue(v, path, -2147483648.0L, 2147483647.0L, true);
    case Format::float32: return number(v, path);
    case Format::string:
    case Format::tlv8:
    case Format::data: return text(v, path);
    }
    return std::monostate{};
}

CharacteristicInfo mapCharacteristic(const json& c, const std::string& path) {
    if (!c.is_object()) failAt(path, "not an object");
    CharacteristicInfo out;
    out.iid = instanceId(member(c, "iid", path), path + ".iid");
    out.type = type(member(c, "type", path), path + ".type");
    std::string formatText = text(member(c, "format", path), path + ".format");
    auto format = formatNamed(formatText);
    if (!format) failAt(path + ".format", "unknown format \"" + formatText + "\"");
    out.format = *format;
    const json& perms = arrayMember(c, "perms", path);
    for (std::size_t i = 0; i < perms.size(); ++i) {
        std::string p = text(perms[i], path + ".perms[" + std::to_string(i) + "]");
        if (p == "pr") out.readable = true;
        else if (p == "pw") out.writable = true;
        else if (p == "ev") out.events = true;
        else if (p == "hd") out.hidden = true;
        else if (p == "tw") out.timedWrite = true;
        else if (p == "aa") out.additionalAuthorization = true;
        else if (p == "wr") out.writeResponse = true;
        out.perms.push_back(std::move(p));
    }
    if (const json* v = optionalMember(c, "unit")) out.unit = text(*v, path + ".unit");
    if (const json* v = optionalMember(c, "minValue")) out.minValue = number(*v, path + ".minValue");
    if (const json* v = optionalMember(c, "maxValue")) out.maxValue = number(*v, path + ".maxValue");
    if (const json* v = optionalMember(c, "minStep")) out.minStep = number(*v, path + ".minStep");
    if (const json* v = optionalMember(c, "maxLen")) out.maxLength = instanceId(*v, path + ".maxLen");
    if (const json* v = optionalMember(c, "maxDataLen")) out.maxLength = instanceId(*v, path + ".maxDataLen");
    if (const json* v = optionalMember(c, "description")) out.description = text(*v, path + ".description");
    if (const json* v = optionalMember(c, "valid-values")) {
        if (!v->is_array()) failAt(path + ".valid-values", "not an array");
        for (std::size_t i = 0; i < v->size(); ++i) {
            out.validValues.push_back(number((*v)[i], path + ".valid-values[" + std::to_string(i) + "]"));
        }
    }
    if (auto it = c.find("value"); it != c.end()) out.value = formattedValue(*it, out.format, path + ".value");
    return out;
}

ServiceInfo mapService(const json& s, const std::string& path) {
    if (!s.is_object()) failAt(path, "not an object");
    ServiceInfo out;
    out.iid = instanceId(member(s, "iid", path), path + ".iid");
    out.type = type(member(s, "type", path), path + ".type");
    if (const json* v = optionalMember(s, "primary")) out.primary = flag(*v, path + ".primary");
    if (const json* v = optionalMember(s, "hidden")) out.hidden = flag(*v, path + ".hidden");
    if (const json* v = optionalMember(s, "linked")) {
        if (!v->is_array()) failAt(path + ".linked", "not an array");
        for (std::size_t i = 0; i < v->size(); ++i) {
            out.linked.push_back(instanceId((*v)[i], path + ".linked[" + std::to_string(i) + "]"));
        }
    }
    const json& characteristics = arrayMember(s, "characteristics", path);
    for (std::size_t i = 0; i < characteristics.size(); ++i) {
        out.characteristics.push_back(
            mapCharacteristic(characteristics[i], path + ".characteristics[" + std::to_string(i) + "]"));
    }
    return out;
}

template <typename Map>
auto mapped(std::string_view text, Map map) -> Result<decltype(map(std::declval<const json&>()))> {
    auto doc = parseJson(text);
    if (!doc) return doc.error();
    try {
        if (!doc->is_object()) failAt("(top)", "not an object");
        return map(*doc);
    } catch (const MappingFailure& failure) {
        return Error::make(ErrorKind::malformed, failure.message);
    }
}

}  // namespace

const char* formatName(Format format) {
    switch (format) {
    case Format::boolean: return "bool";
    case Format::uint8: return "uint8";
    case Format::uint16: return "uint16";
    case Format::uint32: return "uint32";
    case Format::uint64: return "uint64";
    case Format::int32: return "int";
    case Format::float32: return "float";
    case Format::string: return "string";
    case Format::tlv8: return "tlv8";
    case Format::data: return "data";
    }
    return "string";
}

std::optional<std::string> expandType(std::string_view type) {
    auto hex = [](std::string_view s) {
        for (char c : s) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        }
        return true;
    };
    std::string out;
    if (!type.empty() && type.size() <= 8 && hex(type)) {
        out = std::string(8 - type.size(), '0') + std::string(type) + std::string(baseSuffix);
    } else if (type.size() == 36 && type[8] == '-' && type[13] == '-' && type[18] == '-' && type[23] == '-' &&
               hex(type.substr(0, 8)) && hex(type.substr(9, 4)) && hex(type.substr(14, 4)) &&
               hex(type.substr(19, 4)) && hex(type.substr(24))) {
        out = std::string(type);
    } else {
        return std::nullopt;
    }
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const CharacteristicInfo* ServiceInfo::characteristic(std::string_view t) const {
    auto full = expandType(t);
    for (const auto& c : characteristics) {
        if (full && c.type == *full) return &c;
    }
    return nullptr;
}

const ServiceInfo* AccessoryInfo::service(std::string_view t) const {
    auto full = expandType(t);
    for (const auto& s : services) {
        if (full && s.type == *full) return &s;
    }
    return nullptr;
}

std::optional<std::string> AccessoryInfo::name() const {
    const ServiceInfo* info = service("3E");
    const CharacteristicInfo* name = info ? info->characteristic("23") : nullptr;
    if (!name || !std::holds_alternative<std::string>(name->value)) return std::nullopt;
    return std::get<std::string>(name->value);
}

const AccessoryInfo* AccessoryDatabase::accessory(std::uint64_t aid) const {
    for (const auto& a : accessories) {
        if (a.aid == aid) return &a;
    }
    return nullptr;
}

Result<AccessoryDatabase> AccessoryDatabase::parse(std::string_view text) {
    return mapped(text, [](const json& doc) {
        AccessoryDatabase out;
        const json& accessories = arrayMember(doc, "accessories", "(top)");
        for (std::size_t i = 0; i < accessories.size(); ++i) {
            std::string path = "accessories[" + std::to_string(i) + "]";
            const json& a = accessories[i];
            if (!a.is_object()) failAt(path, "not an object");
            AccessoryInfo info;
            info.aid = instanceId(member(a, "aid", path), path + ".aid");
            if (out.accessory(info.aid)) failAt(path + ".aid", "a second accessory " + std::to_string(info.aid));
            const json& services = arrayMember(a, "services", path);
            for (std::size_t j = 0; j < services.size(); ++j) {
                info.services.push_back(mapService(services[j], path + ".services[" + std::to_string(j) + "]"));
            }
            out.accessories.push_back(std::move(info));
        }
        return out;
    });
}

Result<std::vector<CharacteristicValue>> parseCharacteristicValues(std::string_view text) {
    return mapped(text, [](const json& doc) {
        std::vector<CharacteristicValue> out;
        const json& list = arrayMember(doc, "characteristics", "(top)");
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string path = "characteristics[" + std::to_string(i) + "]";
            const json& c = list[i];
            if (!c.is_object()) failAt(path, "not an object");
            CharacteristicValue v;
            v.aid = instanceId(member(c, "aid", path), path + ".aid");
            v.iid = instanceId(member(c, "iid", path), path + ".iid");
            if (auto it = c.find("value"); it != c.end()) v.value = plainValue(*it, path + ".value");
            if (const json* s = optionalMember(c, "status")) {
                if (!s->is_number_integer() || s->get<std::int64_t>() < std::numeric_limits<int>::min() ||
                    s->get<std::int64_t>() > std::numeric_limits<int>::max()) {
                    failAt(path + ".status", "not a status code");
                }
                v.status = static_cast<int>(s->get<std::int64_t>());
            }
            out.push_back(std::move(v));
        }
        return out;
    });
}

nlohmann::json valueToJson(const Value& value) {
    return std::visit(
        [](const auto& v) -> json {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) return nullptr;
            else return v;
        },
        value);
}

}  // namespace hap
