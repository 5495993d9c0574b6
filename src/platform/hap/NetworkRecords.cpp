/*
 * Translates between what a network accessory describes and what the platform stores. An accessory
 * database becomes a list of records, with services, characteristics and values converted on the
 * way down. Identifiers are computed from the pairing id and instance numbers, so reading the same
 * accessory again gives the same ones. Each record also carries the pairing, address and aid as
 * text, which is decoded later to reach the accessory. In the other direction platform values
 * become network values by format, and errors of the network layer become platform errors with a
 * text for the user. The functions keep no state between calls.
 */
#include "platform/hap/NetworkRecords.h"

#include "platform/hap/Crypto.h"
#include "platform/hap/Json.h"
#include "platform/hap/Status.h"
#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/ServiceTypes.h"

#include <cmath>
#include <limits>

namespace hap {

namespace {

// A name-based identifier: the first 16 bytes of SHA-512 over the parts, marked as version 5
// of the variant in use, so it never collides with the random (version 4) ones.
hk::Uuid derivedIdentifier(const std::string& text) {
    Bytes digest = crypto::sha512({asBytes(text)});
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < digest.size(); ++i) bytes[i] = digest[i];
    // The high four bits of byte 6 hold the version and the top two bits of byte 8 the variant;
    // the rest stays from the digest. A digest byte of C7 would become 57 in byte 6 and 87 in byte
    // 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return hk::Uuid(bytes);
}

std::optional<hk::Number> number(std::optional<double> v) {
    if (!v) return std::nullopt;
    if (std::floor(*v) == *v && std::fabs(*v) < 9.0e15) return hk::Number::fromInt(static_cast<std::int64_t>(*v));
    return hk::Number::fromDouble(*v);
}

// Defined by exclusion, so boolean counts as numeric, and so would a format added later.
bool isNumeric(Format f) { return f != Format::string && f != Format::tlv8 && f != Format::data; }

hk::CharacteristicRecord characteristicRecord(const CharacteristicInfo& c, const std::string& pairingId,
                                              std::uint64_t aid) {
    hk::CharacteristicRecord r;
    r.uniqueIdentifier = characteristicIdentifier(pairingId, aid, c.iid);
    r.characteristicType = c.type;
    if (c.readable) r.properties.push_back(hk::Property::readable);
    if (c.writable) r.properties.push_back(hk::Property::writable);
    if (c.events) r.properties.push_back(hk::Property::supportsEventNotification);
    if (c.hidden) r.properties.push_back(hk::Property::hidden);
    hk::Metadata m;
    m.format = formatName(c.format);
    m.units = c.unit;
    // Limits that come with a text or data format are left out of the record.
    if (isNumeric(c.format)) {
        m.minimumValue = number(c.minValue);
        m.maximumValue = number(c.maxValue);
        m.stepValue = number(c.minStep);
    }
    // A length beyond the range of int is left out, because the cast would give a wrong number.
    if (c.maxLength && *c.maxLength <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        m.maxLength = static_cast<int>(*c.maxLength);
    m.manufacturerDescription = c.description;
    r.metadata = std::move(m);
    // The format takes part in the conversion, so a boolean characteristic that reports 1 is
    // stored as true.
    r.value = platformValue(c.value, c.format);
    return r;
}

// Looks only in the accessory-information service. A missing service or characteristic, a value
// that is not text and an empty text all give none, so the caller gets no blank entries.
std::optional<std::string> textOf(const AccessoryInfo& a, const char* type) {
    const ServiceInfo* info = a.service(hk::ServiceType::accessoryInformation);
    const CharacteristicInfo* c = info ? info->characteristic(type) : nullptr;
    if (!c) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&c->value); text && !text->empty()) return *text;
    return std::nullopt;
}

// The category of a bridged accessory, guessed from its primary (or first non-information) service.
std::string categoryFromServices(const AccessoryInfo& a) {
    // Services are tried in the order the accessory lists them, and the first whose type appears
    // below decides; other types are passed over. An outlet listed before a lightbulb therefore
    // gives outlet.
    for (const auto& s : a.services) {
        if (s.type == hk::ServiceType::accessoryInformation) continue;
        if (s.type == hk::ServiceType::lightbulb) return hk::CategoryType::lightbulb;
        if (s.type == hk::ServiceType::outlet) return hk::CategoryType::outlet;
        if (s.type == hk::ServiceType::switchService) return hk::CategoryType::switchCategory;
        if (s.type == hk::ServiceType::thermostat) return hk::CategoryType::thermostat;
        if (s.type == hk::ServiceType::fan) return hk::CategoryType::fan;
        if (s.type == hk::ServiceType::lockMechanism) return hk::CategoryType::doorLock;
        if (s.type == hk::ServiceType::window) return hk::CategoryType::window;
        if (s.type == hk::ServiceType::door) return hk::CategoryType::door;
        if (s.type == hk::ServiceType::lightSensor || s.type == hk::ServiceType::temperatureSensor ||
             s.type == hk::ServiceType::humiditySensor || s.type == hk::ServiceType::motionSensor ||
             s.type == hk::ServiceType::contactSensor || s.type == hk::ServiceType::leakSensor ||
             s.type == hk::ServiceType::smokeSensor || s.type == hk::ServiceType::occupancySensor ||
             s.type == hk::ServiceType::carbonMonoxideSensor || s.type == "00000097-0000-1000-8000-0026BB765291")
            return hk::CategoryType::sensor;
    }
    return hk::CategoryType::other;
}

}  // namespace

std::string hexText(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Two digits for each byte, high half first: 0x4F gives 4f. bytesFromHex reads this form back.
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Takes digits of either case. An odd length or one wrong character refuses the whole text, with
// no partial result. Empty text is valid and gives no bytes, so a caller that needs a certain
// length must check it, as decode does. The pair 4f is 4 * 16 + 15 = 79.
std::optional<Bytes> bytesFromHex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// This text is a record's deviceState and also an element of the remembered removals. decode looks
// up the same five keys, so renaming one makes states stored earlier unreadable, and their
// accessories then get no link.
std::string NetworkAccessoryState::encode() const {
    nlohmann::json j{{"pairingId", pairingId}, {"publicKey", hexText(longTermPublicKey)}, {"host", host},
                     {"port", port}, {"aid", aid}};
    return j.dump();
}

std::optional<NetworkAccessoryState> NetworkAccessoryState::decode(std::string_view text) {
    auto doc = parseJson(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    const auto& j = *doc;
    // The pointer leads into doc and is good only while doc lives; the strings are copied into the
    // result at the end.
    auto str = [&](const char* key) -> const std::string* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    auto whole = [&](const char* key) -> std::optional<std::uint64_t> {
        auto it = j.find(key);
        // The JSON library counts only integers without a minus sign as unsigned, so -1 and 80.5
        // are refused here, as is a number written as a string.
        if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
        return it->get<std::uint64_t>();
    };
    const std::string* id = str("pairingId");
    const std::string* key = str("publicKey");
    const std::string* host = str("host");
    auto port = whole("port");
    auto aid = whole("aid");
    // All five fields must be there. The port is checked before it is narrowed to 16 bits, which
    // would turn 65616 into 80. An empty host and port 0 pass this check.
    if (!id || id->empty() || !key || !host || !port || *port > 65535 || !aid) return std::nullopt;
    auto keyBytes = bytesFromHex(*key);
    // A decoded state thus has a public key of the full length, and its users need not check that
    // again.
    if (!keyBytes || keyBytes->size() != crypto::keySize) return std::nullopt;
    return NetworkAccessoryState{*id, std::move(*keyBytes), *host, static_cast<std::uint16_t>(*port), *aid};
}

// In this and the next two functions the leading word and the separators keep the texts apart:
// service 8 and characteristic 8 of one accessory differ in the word, and aid 1 with iid 12
// differs from aid 11 with iid 2. Changing these texts gives known accessories new identifiers,
// which no longer match the stored records.
hk::Uuid accessoryIdentifier(const std::string& pairingId, std::uint64_t aid) {
    return derivedIdentifier("accessory|" + pairingId + "|" + std::to_string(aid));
}
hk::Uuid serviceIdentifier(const std::string& pairingId, std::uint64_t aid, std::uint64_t iid) {
    return derivedIdentifier("service|" + pairingId + "|" + std::to_string(aid) + "|" + std::to_string(iid));
}
hk::Uuid characteristicIdentifier(const std::string& pairingId, std::uint64_t aid, std::uint64_t iid) {
    return derivedIdentifier("characteristic|" + pairingId + "|" + std::to_string(aid) + "|" + std::to_string(iid));
}

// Maps the category number an accessory announces. Numbers without a case, 0 among them, become
// other, so an accessory of an unlisted kind still gets a category.
std::string categoryTypeFor(std::uint16_t ci) {
    switch (ci) {
    case 2: return hk::CategoryType::bridge;
    case 3: return hk::CategoryType::fan;
    case 4: return hk::CategoryType::garageDoorOpener;
    case 5: return hk::CategoryType::lightbulb;
    case 6: return hk::CategoryType::doorLock;
    case 7: return hk::CategoryType::outlet;
    case 8: return hk::CategoryType::switchCategory;
    case 9: return hk::CategoryType::thermostat;
    case 10: return hk::CategoryType::sensor;
    case 11: return hk::CategoryType::securitySystem;
    case 12: return hk::CategoryType::door;
    case 13: return hk::CategoryType::window;
    case 14: return hk::CategoryType::windowCovering;
    case 15: return hk::CategoryType::programmableSwitch;
    case 19: return hk::CategoryType::airPurifier;
    case 20: return hk::CategoryType::airHeater;
    case 21: return hk::CategoryType::airConditioner;
    case 22: return hk::CategoryType::airHumidifier;
    case 23: return hk::CategoryType::airDehumidifier;
    case 28: return hk::CategoryType::sprinkler;
    default: return hk::CategoryType::other;
    }
}

std::vector<hk::ServiceRecord> serviceRecords(const AccessoryInfo& accessory, const std::string& pairingId) {
    std::vector<hk::ServiceRecord> out;
    out.reserve(accessory.services.size());
    for (const auto& s : accessory.services) {
        hk::ServiceRecord r;
        r.uniqueIdentifier = serviceIdentifier(pairingId, accessory.aid, s.iid);
        r.serviceType = s.type;
        r.isPrimaryService = s.primary;
        // The accessory-information service stays in the list but is not offered for interaction,
        // even when the accessory does not mark it as hidden.
        r.isUserInteractive = !s.hidden && s.type != hk::ServiceType::accessoryInformation;
        if (const auto* name = s.characteristic(hk::CharacteristicType::name)) {
            // A name whose value is missing or not text leaves the record's name at its default.
            if (const auto* text = std::get_if<std::string>(&name->value)) r.name = *text;
        }
        for (const auto& c : s.characteristics) r.characteristics.push_back(characteristicRecord(c, pairingId, accessory.aid));
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<hk::AccessoryRecord> accessoryRecords(const AccessoryDatabase& database, const NetworkAccessoryState& where,
                                                  std::uint16_t categoryIdentifier, const std::string& fallbackName) {
    std::vector<hk::AccessoryRecord> out;
    for (const auto& a : database.accessories) {
        hk::AccessoryRecord r;
        r.uniqueIdentifier = accessoryIdentifier(where.pairingId, a.aid);
        // The fallback serves each accessory that gives no name, bridged ones included, so several
        // records can end up with the same name.
        r.name = a.name().value_or(fallbackName.empty() ? "Accessory" : fallbackName);
        // Taken before the push at the end of the loop, so it is true for the first accessory
        // alone. That one gets the announced category when there is one; the others are judged by
        // their own services, since the announcement speaks for the device as a whole.
        bool first = out.empty();
        r.categoryType = first && categoryIdentifier != 0 ? categoryTypeFor(categoryIdentifier) : categoryFromServices(a);
        r.manufacturer = textOf(a, hk::CharacteristicType::manufacturer);
        r.model = textOf(a, hk::CharacteristicType::model);
        r.firmwareVersion = textOf(a, hk::CharacteristicType::firmwareRevision);
        r.isBridged = !first;
        const ServiceInfo* info = a.service(hk::ServiceType::accessoryInformation);
        r.supportsIdentify = info && info->characteristic(hk::CharacteristicType::identify);
        r.deviceKind = networkDeviceKind;
        // Each record gets the shared pairing and address with its own aid, so a link can be made
        // from one record without the others.
        NetworkAccessoryState state = where;
        state.aid = a.aid;
        r.deviceState = state.encode();
        r.services = serviceRecords(a, where.pairingId);
        out.push_back(std::move(r));
    }
    // The list is created only when there is something to put in it, so a lone accessory's record
    // has it unset instead of empty. With three records the first names the second and third.
    if (out.size() > 1) {
        out.front().bridgedAccessoryIdentifiers.emplace();
        for (std::size_t i = 1; i < out.size(); ++i) out.front().bridgedAccessoryIdentifiers->push_back(out[i].uniqueIdentifier);
    }
    return out;
}

hk::Value platformValue(const Value& value, Format format) {
    // The type the value arrived in and the declared format decide together, because an accessory
    // may send a boolean as a number or the reverse.
    return std::visit(
        [format](const auto& v) -> hk::Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return hk::Value();
            } else if constexpr (std::is_same_v<T, std::string>) {
                return hk::Value(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                // A boolean sent for a numeric format is kept as a boolean number; for a text or
                // data format it gives an empty value.
                return format == Format::boolean || isNumeric(format) ? hk::Value(hk::Number::fromBool(v)) : hk::Value();
            } else {
                double d = static_cast<double>(v);
                // Any number other than 0 means true.
                if (format == Format::boolean) return hk::Value(hk::Number::fromBool(d != 0));
                // This comes before the test for whole numbers, so a float characteristic at 20
                // stays a double and does not change kind when it moves to 20.5.
                if (format == Format::float32) return hk::Value(hk::Number::fromDouble(d));
                if constexpr (std::is_same_v<T, double>) {
                    // The same rule as in number(): 3.0 becomes the integer 3, and 3.5 stays a
                    // double.
                    if (std::floor(v) == v && std::fabs(v) < 9.0e15) return hk::Value(hk::Number::fromInt(static_cast<std::int64_t>(v)));
                    return hk::Value(hk::Number::fromDouble(v));
                } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                    // Unsigned values keep their own kind, as those above the int64 maximum would
                    // not fit the signed one.
                    return hk::Value(hk::Number::fromUnsigned(v));
                } else {
                    return hk::Value(hk::Number::fromInt(v));
                }
            }
        },
        value);
}

// The way back for writes. None means that the value does not suit the format, and the caller has
// to refuse the write. Text, TLV and data formats take text only, and the others take a number
// only.
std::optional<Value> networkValue(const hk::Value& value, Format format) {
    if (format == Format::string || format == Format::tlv8 || format == Format::data) {
        if (const auto* text = value.text()) return Value(*text);
        return std::nullopt;
    }
    const hk::Number* n = value.number();
    if (!n) return std::nullopt;
    switch (format) {
    case Format::boolean: {
        auto b = n->asBoolean();
        if (!b) return std::nullopt;
        return Value(*b);
    }
    case Format::float32: return Value(n->doubleValue());
    case Format::uint64:
        // An unsigned number that has a whole-number reading goes on to the signed case below;
        // only one without it is sent as uint64.
        if (n->kind() == hk::Number::Kind::unsignedInteger) {
            auto w = n->asWholeNumber();
            if (!w) return Value(static_cast<std::uint64_t>(n->doubleValue()));
        }
        [[fallthrough]];
    default: {
        auto w = n->asWholeNumber();
        // A number without a whole-number reading is refused, not rounded, for the integer
        // formats.
        if (!w) return std::nullopt;
        return Value(static_cast<std::int64_t>(*w));
    }
    }
}

hk::Error platformError(const Error& error) {
    using hk::ErrorCode;
    auto make = [&](ErrorCode code, std::string text) {
        hk::Error e = hk::Error::make(code, std::move(text));
        // Several statuses share one platform code, so the accessory's own number is kept beside
        // it as text.
        if (error.kind == ErrorKind::accessoryStatus) e.userInfo["AccessoryStatus"] = std::to_string(error.status);
        return e;
    };
    // Many kinds end in the same platform code, and then only the text tells the user what to do.
    // Both set-up code cases do this: one code was refused by the accessory, the other was not
    // well formed.
    switch (error.kind) {
    case ErrorKind::authentication:
        return make(ErrorCode::incorrectSetupCode, "The set-up code is not right for this accessory. Check the code on its label and try again.");
    case ErrorKind::invalidSetupCode:
        return make(ErrorCode::incorrectSetupCode, "A set-up code has eight digits, typed as 123-45-678.");
    case ErrorKind::unavailable:
        return make(ErrorCode::communicationFailure,
                    "The accessory is already paired with another controller. Remove it from that controller's home, "
                    "or reset the accessory to its factory settings, then add it again.");
    case ErrorKind::maxTries:
        return make(ErrorCode::communicationFailure,
                    "The accessory refuses further attempts after too many wrong set-up codes. Switch it off and on "
                    "again, then try once more.");
    case ErrorKind::backoff:
        // With a delay of 30 the text names 30 seconds; without one it only asks to wait.
        return make(ErrorCode::communicationFailure,
                    error.retryDelaySeconds ? "The accessory asks to wait " + std::to_string(*error.retryDelaySeconds) +
                                                  " seconds before the next attempt."
                                            : std::string("The accessory asks to wait before the next attempt."));
    case ErrorKind::busy:
        return make(ErrorCode::communicationFailure, "The accessory is pairing with another controller. Try again in a moment.");
    case ErrorKind::maxPeers:
        return make(ErrorCode::communicationFailure,
                    "The accessory has no room for another controller. Remove one from it, or reset it.");
    case ErrorKind::timedOut: return make(ErrorCode::timedOut, "The accessory did not answer in time.");
    case ErrorKind::connection:
    case ErrorKind::cancelled:
        // The error's own message completes the sentence, so messages of this kind are written to
        // follow a colon, as in: The accessory cannot be reached: no address to reach it at.
        return make(ErrorCode::accessoryNotReachable, "The accessory cannot be reached: " + error.message);
    case ErrorKind::accessoryStatus:
        // The status is a plain number from the accessory. One that matches no case falls to the
        // default, which still gives its text.
        switch (static_cast<Status>(error.status)) {
        case Status::readOnly: return make(ErrorCode::readOnlyCharacteristic, statusText(error.status));
        case Status::writeOnly: return make(ErrorCode::writeOnlyCharacteristic, statusText(error.status));
        case Status::notificationNotSupported: return make(ErrorCode::notificationNotSupported, statusText(error.status));
        case Status::timedOut: return make(ErrorCode::timedOut, statusText(error.status));
        case Status::invalidValue: return make(ErrorCode::invalidParameter, statusText(error.status));
        case Status::noSuchResource: return make(ErrorCode::objectNotFound, statusText(error.status));
        default: return make(ErrorCode::communicationFailure, statusText(error.status));
        }
    // Takes the kinds without a case above, protocol errors among them, such as a database that
    // describes no accessories.
    default:
        return make(ErrorCode::communicationFailure, "The accessory's answer could not be used: " + error.message);
    }
}

}  // namespace hap
