/*
 * Walks a parsed JSON document through small readers, each holding a pointer to one node, its path
 * and the wording for complaints. Stepping into a member or element extends the path, so a failure
 * deep in the document still names its place. Kind checks meet in expect(), and a misfit leaves
 * through fail() as a JsonError. The accessors that take a name step with field() or
 * optionalField() first, then convert with the matching as...() call and so share its checks.
 */
#include "platform/base/JsonReader.h"

#include <cmath>
#include <limits>

namespace base {

namespace {

// The root has an empty path, so a name there stands alone without a leading dot; below it,
// "kinds[0]" and "type" give "kinds[0].type".
std::string child(const std::string& path, std::string_view name) {
    if (path.empty()) return std::string(name);
    return path + "." + std::string(name);
}

}  // namespace

const char* jsonKindName(JsonKind kind) {
    switch (kind) {
    case JsonKind::object: return "an object";
    case JsonKind::array: return "an array";
    case JsonKind::text: return "a text";
    case JsonKind::number: return "a number";
    case JsonKind::wholeNumber: return "a whole number";
    case JsonKind::boolean: return "true or false";
    }
    return "a value";
}

namespace {

std::string joined(const std::string& path, std::string_view message) {
    return path.empty() ? std::string(message) : path + ": " + std::string(message);
}

}  // namespace

// The base is initialised before the members, so joined() reads both texts before they are moved
// from.
JsonError::JsonError(std::string path, std::string message)
    : std::runtime_error(joined(path, message)), path_(std::move(path)), message_(std::move(message)) {}

const JsonWording& JsonWording::standard() {
    // Static, because readers keep only a pointer to their wording. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    static const JsonWording wording{
        [](JsonKind expected, const nlohmann::json& found) {
            return std::string("expected ") + jsonKindName(expected) + ", found " + jsonTypeName(found);
        },
        [](std::string_view name) { return "missing field \"" + std::string(name) + "\""; },
        [](std::string_view name) { return "unknown field \"" + std::string(name) + "\""; },
        [] { return std::string("the number is not finite"); },
    };
    return wording;
}

const char* jsonTypeName(const nlohmann::json& node) {
    switch (node.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::string: return "a text";
    case nlohmann::json::value_t::boolean: return "a boolean";
    // Whole and fractional numbers share one name, so asking 2.5 for a whole number gives
    // "expected a whole number, found a number".
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}

JsonReader::JsonReader(const nlohmann::json& node, std::string path, const JsonWording& wording)
    : JsonReader(node, std::move(path), &wording) {}

void JsonReader::fail(std::string_view message) const { throw JsonError(path_, std::string(message)); }

void JsonReader::wrongKind(JsonKind expected) const { fail(wording_->wrongKind(expected, *node_)); }

void JsonReader::expect(JsonKind kind) const {
    const auto& n = *node_;
    // A whole number also passes as a number, but 3.0 is stored as floating point and fails as a
    // whole number.
    const bool fits = kind == JsonKind::object        ? n.is_object()
                      : kind == JsonKind::array       ? n.is_array()
                      : kind == JsonKind::text        ? n.is_string()
                      : kind == JsonKind::number      ? n.is_number()
                      : kind == JsonKind::wholeNumber ? n.is_number_integer()
                                                      : n.is_boolean();
    if (!fits) wrongKind(kind);
}

void JsonReader::expectObject() const { expect(JsonKind::object); }

void JsonReader::allowOnly(std::span<const std::string_view> fields) const {
    expectObject();
    for (const auto& [name, value] : node_->items()) {
        bool known = false;
        for (std::string_view f : fields) known = known || f == name;
        if (!known) fail(wording_->unknownField(name));
    }
}

// Does not throw on a node of another kind. A member holding null counts as present here, though
// optionalField() treats it as absent.
bool JsonReader::has(std::string_view field) const { return node_->is_object() && node_->contains(field); }

JsonReader JsonReader::field(std::string_view name) const {
    expectObject();
    auto it = node_->find(name);
    // fail() does not return, so `it` is valid below. A null member is still handed out, and its
    // conversion then rejects it.
    if (it == node_->end()) fail(wording_->missingField(name));
    return JsonReader(*it, child(path_, name), wording_);
}

std::optional<JsonReader> JsonReader::optionalField(std::string_view name) const {
    expectObject();
    auto it = node_->find(name);
    if (it == node_->end() || it->is_null()) return std::nullopt;
    return JsonReader(*it, child(path_, name), wording_);
}

JsonReader JsonReader::element(std::size_t index) const {
    expect(JsonKind::array);
    // Checked first, because indexing a const array past its end is undefined in nlohmann::json.
    if (index >= node_->size()) fail("has no element " + std::to_string(index));
    return JsonReader((*node_)[index], path_ + "[" + std::to_string(index) + "]", wording_);
}

std::vector<JsonReader> JsonReader::elements() const {
    expect(JsonKind::array);
    std::vector<JsonReader> out;
    out.reserve(node_->size());
    for (std::size_t i = 0; i < node_->size(); ++i) {
        out.push_back(JsonReader((*node_)[i], path_ + "[" + std::to_string(i) + "]", wording_));
    }
    return out;
}

std::vector<std::pair<std::string, JsonReader>> JsonReader::members() const {
    expectObject();
    std::vector<std::pair<std::string, JsonReader>> out;
    for (const auto& [name, value] : node_->items()) out.emplace_back(name, JsonReader(value, child(path_, name), wording_));
    return out;
}

std::string JsonReader::asText() const {
    expect(JsonKind::text);
    return node_->get<std::string>();
}

double JsonReader::asNumber() const {
    expect(JsonKind::number);
    const double v = node_->get<double>();
    if (!std::isfinite(v)) fail(wording_->notFinite());
    return v;
}

std::int64_t JsonReader::asInteger() const {
    expect(JsonKind::wholeNumber);
    // Values above the signed maximum, such as 9223372036854775808, do not fit the result and are
    // refused as the wrong kind. The unsigned test comes first because a stored -1, read as
    // unsigned, would look huge and be refused too.
    if (node_->is_number_unsigned() &&
        node_->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        wrongKind(JsonKind::wholeNumber);
    return node_->get<std::int64_t>();
}

bool JsonReader::asBool() const {
    expect(JsonKind::boolean);
    return node_->get<bool>();
}

// The node stays the same; members read through the result carry the label in their paths too.
JsonReader JsonReader::labelled(std::string_view label) const {
    return JsonReader(*node_, path_ + " (" + std::string(label) + ")", wording_);
}

std::string JsonReader::text(std::string_view name) const { return field(name).asText(); }

std::optional<std::string> JsonReader::optionalText(std::string_view name) const {
    if (auto f = optionalField(name)) return f->asText();
    return std::nullopt;
}

double JsonReader::number(std::string_view name) const { return field(name).asNumber(); }

std::optional<double> JsonReader::optionalNumber(std::string_view name) const {
    if (auto f = optionalField(name)) return f->asNumber();
    return std::nullopt;
}

std::optional<std::int64_t> JsonReader::optionalInteger(std::string_view name) const {
    if (auto f = optionalField(name)) return f->asInteger();
    return std::nullopt;
}

// The default replaces only an absent or null member; a value of another kind still throws.
bool JsonReader::flag(std::string_view name, bool defaultValue) const {
    return optionalFlag(name).value_or(defaultValue);
}

std::optional<bool> JsonReader::optionalFlag(std::string_view name) const {
    if (auto f = optionalField(name)) return f->asBool();
    return std::nullopt;
}

}  // namespace base
