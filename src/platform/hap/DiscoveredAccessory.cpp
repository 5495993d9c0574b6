/*
 * Turns the TXT record entries of an advertised accessory into a DiscoveredAccessory, and tells
 * which groups of facts differ between two of them. parseTxtRecord first gathers the entries into
 * a map from lower-case key to first value, then reads each known key through small lookup helpers
 * and checks it with the strict validators above it. The first problem found ends the parse with
 * an error, so a partly filled accessory is never returned. Unknown keys are ignored. The name,
 * addresses and port are not set here, though the comparison looks at them.
 */
#include "platform/hap/DiscoveredAccessory.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>

namespace hap {

namespace {

// Plain ASCII ranges, unlike std::isdigit, do not depend on the locale and accept negative char
// values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lowerAscii(c); });
    return out;
}

// A decimal number of digits only (no sign, no spaces) within [min, max].
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t min, std::uint64_t max) {
    // 20 digits are enough for the largest 64-bit number. Leading zeros are accepted but count
    // towards the length.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit > max without computing it. With max 255, "256" reaches value
        // 25 and digit 6: (255 - 6) / 10 is 24, so it is refused, while for "255" the bound is 25
        // and it passes. `max` must be at least 9, or the subtraction wraps.
        if (value > (max - digit) / 10) return std::nullopt;  // past max, and never wraps
        value = value * 10 + digit;
    }
    if (value < min) return std::nullopt;
    return value;
}

// Six pairs of hexadecimal digits joined by colons.
bool isDeviceId(std::string_view text) {
    // Six pairs and five colons make 17 characters, with the colons at indexes 2, 5, 8, 11 and 14.
    // Both letter cases pass and the text is kept as given.
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % 3 == 2 ? text[i] != ':' : !isHexDigit(text[i])) return false;
    }
    return true;
}

// One to three groups of one to three digits joined by dots ("1.1").
bool isProtocolVersion(std::string_view text) {
    int groups = 0;
    std::size_t at = 0;
    for (;;) {
        // After a trailing dot `at` equals the size, which substr allows; the group is then empty
        // and refused, so "1." fails like ".1" and "1..1". An empty text fails the same way.
        std::size_t end = text.find('.', at);
        std::string_view group = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (group.empty() || group.size() > 3 || !std::all_of(group.begin(), group.end(), isDigit)) return false;
        if (++groups > 3) return false;
        if (end == std::string_view::npos) return true;
        at = end + 1;
    }
}

bool isBase64(std::string_view text) {
    // 24 characters of base64 hold at most 18 bytes.
    if (text.empty() || text.size() % 4 != 0 || text.size() > 24) return false;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return false;  // padding only at the end
        bool ok = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '/';
        if (!ok) return false;
    }
    // Three or more padding characters, as in "A===", get through the loop and are refused here.
    return padding <= 2;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) without
// control characters: a model name is shown to people as text.
bool isPrintableUtf8(std::string_view text) {
    // Reads one code point per round, judging the lead byte first and the decoded number
    // afterwards. An empty text passes, so the caller has to check for that itself.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F) return false;
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        // Lead bytes C0 and C1 could only start overlong forms, and those above F4 only numbers
        // past U+10FFFF, so they are in none of the ranges.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, code = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, code = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, code = b & 0x07u;
        } else {
            return false;
        }
        // Keeps the loop below inside the text when it ends in the middle of a sequence.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = (code << 6) | (c & 0x3Fu);
        }
        // The smallest number that needs this many bytes. E0 80 80 decodes to 0, below 0x800, and
        // is refused as overlong.
        const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        // The byte test above sees only single-byte controls; C2 85 decodes to 0x85 and is caught
        // here.
        if (code >= 0x80 && code < 0xA0) return false;  // C1 controls
        i += length;
    }
    return true;
}

Error badValue(std::string_view key, std::string_view what) {
    return Error::make(ErrorKind::malformed, "TXT key " + std::string(key) + ": " + std::string(what));
}

}  // namespace

// `paired` is not compared: parseTxtRecord derives it from statusFlags, so a change there already
// shows. A field added to DiscoveredAccessory has to be added here too, or its changes go
// unnoticed.
AccessoryChanges AccessoryChanges::between(const DiscoveredAccessory& before, const DiscoveredAccessory& after) {
    AccessoryChanges c;
    c.configurationNumber = before.configurationNumber != after.configurationNumber;
    c.statusFlags = before.statusFlags != after.statusFlags;
    c.addresses = before.addresses != after.addresses;
    c.port = before.port != after.port;
    c.otherFacts = before.name != after.name || before.deviceId != after.deviceId || before.model != after.model ||
                   before.stateNumber != after.stateNumber || before.categoryIdentifier != after.categoryIdentifier ||
                   before.protocolVersion != after.protocolVersion || before.featureFlags != after.featureFlags ||
                   before.setupHash != after.setupHash;
    return c;
}

Result<DiscoveredAccessory> parseTxtRecord(const std::vector<std::string>& entries) {
    // The limits on the count and on each entry's size come before any parsing, so they bound the
    // work and the map.
    if (entries.size() > maxTxtEntries) {
        return Error::make(ErrorKind::tooLarge, "TXT record of " + std::to_string(entries.size()) +
                                                    " entries exceeds the limit of " + std::to_string(maxTxtEntries));
    }
    // The first value of each key (lower case); nullopt for a key given without "=".
    std::map<std::string, std::optional<std::string_view>> values;
    for (const auto& entry : entries) {
        if (entry.size() > maxTxtEntrySize) {
            return Error::make(ErrorKind::tooLarge, "TXT entry of " + std::to_string(entry.size()) +
                                                        " bytes exceeds the limit of " + std::to_string(maxTxtEntrySize));
        }
        // The values in the map are views into `entries`, which outlives them; whatever goes into
        // the result is copied into a string.
        std::string_view text(entry);
        const std::size_t equals = text.find('=');
        // Without "=" the position is npos and the whole entry becomes the key. Only the first "="
        // splits, so "a=b=c" has the value "b=c".
        std::string_view key = text.substr(0, equals);
        if (key.empty()) continue;  // an entry without a key says nothing
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) value = text.substr(equals + 1);
        // The first entry wins even when it has no value: "sf" followed by "sf=1" is an error for
        // "sf".
        values.try_emplace(lowerAscii(key), value);  // a later duplicate is passed over
    }

    // The value of a key, or why there is none to use.
    auto required = [&](std::string_view key) -> Result<std::string_view> {
        // Keys are stored in lower case, so these helpers must be asked with lower-case names.
        auto it = values.find(std::string(key));
        if (it == values.end()) return badValue(key, "missing");
        if (!it->second) return badValue(key, "given without a value");
        return *it->second;
    };
    // Three outcomes: an error, a success holding nothing for a key left out, and a success
    // holding the value. Callers therefore test the Result first and the optional inside it
    // second. "pv=" is present with an empty value, not left out.
    auto optional = [&](std::string_view key) -> Result<std::optional<std::string_view>> {
        auto it = values.find(std::string(key));
        if (it == values.end()) return std::optional<std::string_view>();
        if (!it->second) return badValue(key, "given without a value");
        return std::optional<std::string_view>(*it->second);
    };
    // Reads a number into `target`; a key left out takes `fallback`, or is missing without one.
    auto number = [&](std::string_view key, std::uint64_t min, std::uint64_t max, std::optional<std::uint64_t> fallback,
                      auto& target) -> OptionalError {
        std::string_view text;
        if (fallback) {
            auto given = optional(key);
            if (!given) return given.error();
            if (!*given) {
                // The fallback is stored without a range check, so it has to be a legal value
                // itself.
                target = static_cast<std::remove_reference_t<decltype(target)>>(*fallback);
                return std::nullopt;
            }
            text = **given;
        } else {
            auto given = required(key);
            if (!given) return given.error();
            text = *given;
        }
        auto value = decimal(text, min, max);
        if (!value) return badValue(key, "not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
        // The cast narrows silently, so the `max` passed in must fit the type of the target field.
        target = static_cast<std::remove_reference_t<decltype(target)>>(*value);
        return std::nullopt;
    };

    DiscoveredAccessory out;

    // An empty value gets through `required`; the format check after it is what refuses "id=".
    auto id = required("id");
    if (!id) return id.error();
    if (!isDeviceId(*id)) return badValue("id", "not six hexadecimal pairs joined by colons");
    out.deviceId = std::string(*id);

    auto model = required("md");
    if (!model) return model.error();
    if (model->empty() || model->size() > maxModelSize || !isPrintableUtf8(*model)) {
        return badValue("md", "not a printable UTF-8 text of 1 to " + std::to_string(maxModelSize) + " bytes");
    }
    out.model = std::string(*model);

    // nullopt as the fallback makes a key mandatory: c#, sf and ci must be there, while s# falls
    // back to 1 and ff to 0.
    if (auto e = number("c#", 1, UINT32_MAX, std::nullopt, out.configurationNumber)) return *e;
    if (auto e = number("s#", 1, UINT32_MAX, 1, out.stateNumber)) return *e;
    if (auto e = number("sf", 0, UINT8_MAX, std::nullopt, out.statusFlags)) return *e;
    // Bit 0 set means not paired: sf=1 gives false, while sf=0 and sf=2 give true. It has to
    // follow the line that reads statusFlags.
    out.paired = (out.statusFlags & 0x01) == 0;
    if (auto e = number("ci", 1, UINT16_MAX, std::nullopt, out.categoryIdentifier)) return *e;
    if (auto e = number("ff", 0, UINT32_MAX, 0, out.featureFlags)) return *e;

    auto version = optional("pv");
    if (!version) return version.error();
    // A version left out keeps the default of the struct, but one that is present and malformed
    // fails the whole record.
    if (*version) {
        if (!isProtocolVersion(**version)) return badValue("pv", "not a version such as 1.1");
        out.protocolVersion = std::string(**version);
    }

    auto hash = optional("sh");
    if (!hash) return hash.error();
    if (*hash) {
        if (!isBase64(**hash)) return badValue("sh", "not a short base64 text");
        out.setupHash = std::string(**hash);
    }
    return out;
}

}  // namespace hap
