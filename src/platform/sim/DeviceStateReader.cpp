#include "platform/sim/DeviceStateReader.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace sim {

namespace {

// Reads a device's saved state, {"reachable": bool, "values": {key: value, ...}}, as it is
// parsed, without building a document: every accessory's state is read at start-up, so this
// is on the way to the first frame. It gives what reading the document would: for a key
// given twice the last one counts, a value that is no boolean, number or text counts as
// none, other members are passed over, and the members' types are checked.
class StateReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    using Entry = DeviceState::Entry;

    std::optional<std::string> error;
    std::optional<bool> reachable;  // the last "reachable", when it was a boolean
    bool reachableGiven = false;
    bool valuesGiven = false;
    bool valuesAreObject = false;
    std::vector<Entry> values;  // the last "values" object's members

    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool v) override { return scalar(DeviceValue{v}); }
    bool number_integer(number_integer_t v) override { return scalar(DeviceValue{static_cast<std::int64_t>(v)}); }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return scalar(DeviceValue{static_cast<double>(v)});
        return scalar(DeviceValue{static_cast<std::int64_t>(v)});
    }
    bool number_float(number_float_t v, const string_t&) override { return scalar(DeviceValue{static_cast<double>(v)}); }
    bool string(string_t& v) override { return scalar(DeviceValue{std::move(v)}); }
    bool binary(binary_t&) override { return scalar(std::nullopt); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            member_ = name == "reachable" ? Member::reachable : name == "values" ? Member::values : Member::other;
        } else if (depth_ == 2 && inValues_) {
            entryKey_ = std::move(name);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = std::string("device state is not valid JSON: ") + e.what();
        return false;
    }

    bool topLevelWasObject() const { return topLevelObject_; }

private:
    enum class Member { reachable, values, other };

    // A value at the top level (the whole state), as a member, or inside "values".
    bool scalar(std::optional<DeviceValue> value) {
        if (depth_ == 0) return true;  // the state itself is no object: told by topLevelWasObject()
        if (depth_ == 1) {
            if (member_ == Member::reachable) {
                reachableGiven = true;
                const bool* b = value ? std::get_if<bool>(&*value) : nullptr;
                reachable = b ? std::optional<bool>(*b) : std::nullopt;
            } else if (member_ == Member::values) {
                valuesGiven = true;
                valuesAreObject = false;
                values.clear();
            }
            return true;
        }
        if (depth_ == 2 && inValues_) setEntry(std::move(value));
        return true;
    }

    void setEntry(std::optional<DeviceValue> value) {
        for (Entry& e : values) {
            if (e.key == entryKey_) {
                e.value = std::move(value);
                return;
            }
        }
        values.push_back(Entry{std::move(entryKey_), std::move(value)});
    }

    bool open(bool object) {
        if (depth_ == 0) {
            topLevelObject_ = object;
        } else if (depth_ == 1) {
            if (member_ == Member::reachable) {
                reachableGiven = true;
                reachable.reset();
            } else if (member_ == Member::values) {
                valuesGiven = true;
                valuesAreObject = object;
                values.clear();
                inValues_ = object;
            }
        } else if (depth_ == 2 && inValues_) {
            setEntry(std::nullopt);  // an object or a list is no value a device holds
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 1) inValues_ = false;
        return true;
    }

    int depth_ = 0;
    Member member_ = Member::other;
    bool inValues_ = false;
    bool topLevelObject_ = false;
    std::string entryKey_;
};

}  // namespace

namespace {

// The plain text between quotes from `at` (just past the opening quote) on; none when it
// holds an escape, a control character or a byte beyond ASCII (the full reader checks
// those), or does not end.
std::optional<std::string_view> plainText(std::string_view text, std::size_t& at) {
    const std::size_t begin = at;
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"') return text.substr(begin, at++ - begin);
        if (c == '\\' || c < 0x20 || c >= 0x7F) return std::nullopt;
    }
    return std::nullopt;
}

// A JSON number from `at` on, typed as the full reader types it (a fraction or an exponent
// makes a double; a whole number above the signed range a double too); none for one that
// does not fit or is not in JSON's form.
std::optional<DeviceValue> plainNumber(std::string_view text, std::size_t& at) {
    const std::size_t begin = at;
    auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at - from;
    };
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    const std::size_t whole = at;
    if (digits() == 0 || (text[whole] == '0' && at - whole > 1)) return std::nullopt;
    bool integral = true;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0) return std::nullopt;
        integral = false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return std::nullopt;
        integral = false;
    }
    const char* first = text.data() + begin;
    const char* last = text.data() + at;
    if (integral && negative) {
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc{} || end != last) return std::nullopt;
        return DeviceValue{v};
    }
    if (integral) {
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc{} || end != last) return std::nullopt;
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return DeviceValue{static_cast<double>(v)};
        return DeviceValue{static_cast<std::int64_t>(v)};
    }
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc{} || end != last || !std::isfinite(v)) return std::nullopt;
    return DeviceValue{v};
}

bool skip(std::string_view text, std::size_t& at, std::string_view expected) {
    if (text.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
}

}  // namespace

std::optional<DeviceState> readWrittenDeviceState(std::string_view text) {
    std::size_t at = 0;
    DeviceState state;
    if (!skip(text, at, R"({"reachable":)")) return std::nullopt;
    if (skip(text, at, "true")) state.reachable = true;
    else if (skip(text, at, "false")) state.reachable = false;
    else return std::nullopt;
    if (!skip(text, at, R"(,"values":{)")) return std::nullopt;
    if (!skip(text, at, "}")) {
        for (;;) {
            if (!skip(text, at, "\"")) return std::nullopt;
            auto key = plainText(text, at);
            if (!key || !skip(text, at, ":")) return std::nullopt;
            DeviceState::Entry entry{std::string(*key), std::nullopt};
            if (skip(text, at, "true")) {
                entry.value = DeviceValue{true};
            } else if (skip(text, at, "false")) {
                entry.value = DeviceValue{false};
            } else if (skip(text, at, "\"")) {
                auto value = plainText(text, at);
                if (!value) return std::nullopt;
                entry.value = DeviceValue{std::string(*value)};
            } else if (auto number = plainNumber(text, at)) {
                entry.value = std::move(*number);
            } else {
                return std::nullopt;
            }
            // stateText() writes each key once; a text that repeats one is read in full.
            for (const auto& e : state.values) {
                if (e.key == entry.key) return std::nullopt;
            }
            state.values.push_back(std::move(entry));
            if (skip(text, at, "}")) break;
            if (!skip(text, at, ",")) return std::nullopt;
        }
    }
    if (!skip(text, at, "}") || at != text.size()) return std::nullopt;
    return state;
}

base::Result<DeviceState> readDeviceState(std::string_view text) {
    if (auto written = readWrittenDeviceState(text)) return std::move(*written);
    StateReader reader;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) {
        return base::failure(reader.error.value_or(std::string("device state is not valid JSON")));
    }
    if (!reader.topLevelWasObject()) return base::failure(std::string("device state is not an object"));
    if (reader.reachableGiven && !reader.reachable)
        return base::failure(std::string("device state: \"reachable\" is not a boolean"));
    if (reader.valuesGiven && !reader.valuesAreObject)
        return base::failure(std::string("device state: \"values\" is not an object"));
    return DeviceState{reader.reachable, std::move(reader.values)};
}

}  // namespace sim
