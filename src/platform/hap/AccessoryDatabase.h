#pragma once

#include "platform/hap/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hap {

// A characteristic's value as the accessory sent it: none (a write-only characteristic), a
// boolean, a signed or unsigned integer, a floating-point number or a text (strings, and
// tlv8/data values in base64).
using Value = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string>;

enum class Format { boolean, uint8, uint16, uint32, uint64, int32, float32, string, tlv8, data };

// "bool", "uint8", ... "int", "float", "string", "tlv8", "data".
const char* formatName(Format format);

struct CharacteristicInfo {
    std::uint64_t iid = 0;
    std::string type;  // the full UUID, upper case: "00000025-0000-1000-8000-0026BB765291"
    Format format = Format::string;
    bool readable = false;     // "pr"
    bool writable = false;     // "pw"
    bool events = false;       // "ev"
    bool hidden = false;       // "hd"
    bool timedWrite = false;   // "tw"
    bool additionalAuthorization = false;  // "aa"
    bool writeResponse = false;  // "wr"
    std::vector<std::string> perms;  // as sent
    std::optional<std::string> unit;
    std::optional<double> minValue, maxValue, minStep;
    std::vector<double> validValues;
    std::optional<std::uint64_t> maxLength;  // maxLen (strings) or maxDataLen (data)
    std::optional<std::string> description;
    Value value;
};

struct ServiceInfo {
    std::uint64_t iid = 0;
    std::string type;  // full UUID
    bool primary = false;
    bool hidden = false;
    std::vector<std::uint64_t> linked;
    std::vector<CharacteristicInfo> characteristics;

    const CharacteristicInfo* characteristic(std::string_view type) const;
};

struct AccessoryInfo {
    std::uint64_t aid = 0;
    std::vector<ServiceInfo> services;

    const ServiceInfo* service(std::string_view type) const;
    // The Name characteristic of the accessory-information service, when it has one.
    std::optional<std::string> name() const;
};

// What `GET /accessories` describes: every accessory behind one network device (a bridge is
// aid 1, its bridged accessories follow).
struct AccessoryDatabase {
    std::vector<AccessoryInfo> accessories;

    // Errors name the place: "accessories[1].services[0].characteristics[2].format: unknown
    // format "matrix"".
    static Result<AccessoryDatabase> parse(std::string_view json);
    const AccessoryInfo* accessory(std::uint64_t aid) const;
};

// One entry of a characteristics answer (GET /characteristics, a 207 multi-status, or an
// event body): which characteristic, its value if sent, its status if sent. Without the
// format at hand, whole numbers come as signed integers unless they exceed its range.
struct CharacteristicValue {
    std::uint64_t aid = 0;
    std::uint64_t iid = 0;
    Value value;
    std::optional<int> status;
};

Result<std::vector<CharacteristicValue>> parseCharacteristicValues(std::string_view json);

// "0000XXXX-0000-1000-8000-0026BB765291" from a short type ("25", "3E") or a full UUID in any
// case; absent for anything else.
std::optional<std::string> expandType(std::string_view type);

// A value as JSON, for PUT /characteristics.
nlohmann::json valueToJson(const Value& value);

}  // namespace hap
