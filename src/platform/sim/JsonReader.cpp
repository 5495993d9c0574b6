/*
 * Walks a parsed JSON document through small views, each a pointer to a node plus the path that
 * led to it. field(), optionalField(), elements() and members() step down and extend the path; the
 * as...() methods check the type and take the value out. Failed checks end in fail(), which throws
 * LoadFailure with the path in front, so callers need no error test after each step.
 * readTextFile() stands apart and reports failure in its result instead of throwing.
 */
#include "platform/sim/JsonReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// The root has an empty path, so its members start without a dot: "kinds" at the root, then
// "kinds[3].services" further down.
std::string child(const std::string& path, std::string_view name) {
    if (path.empty()) return std::string(name);
    return path + "." + std::string(name);
}

const char* typeName(const nlohmann::json& node) {
    switch (node.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::string:
        return "a text";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return "a number";
    default:
        return "an unsupported value";
    }
}

}  // namespace

// Only the address is kept, so the JSON document must outlive this reader and the readers derived
// from it, and must not be changed while they are in use. The path is the reader's own copy.
JsonReader::JsonReader(const nlohmann::json& node, std::string path) : node_(&node), path_(std::move(path)) {}

void JsonReader::fail(std::string_view message) const {
    throw LoadFailure{path_.empty() ? std::string(message) : path_ + ": " + std::string(message)};
}

void JsonReader::expectObject() const {
    if (!node_->is_object()) fail(std::string("expected an object, found ") + typeName(*node_));
}

void JsonReader::allowOnly(std::initializer_list<std::string_view> fields) const {
    // Must come first: items() would also walk an array, with the indexes as names.
    expectObject();
    for (const auto& [name, value] : node_->items()) {
        bool known = false;
        for (std::string_view f : fields) known = known || f == name;
        if (!known) fail("unknown field \"" + name + "\"");
    }
}

// Never throws, and gives false when the node is not an object. A member that is present but null
// counts as there, unlike in optionalField().
bool JsonReader::has(std::string_view field) const {
    return node_->is_object() && node_->contains(field);
}

JsonReader JsonReader::field(std::string_view name) const {
    expectObject();
    auto it = node_->find(name);
    // A null member is not missing here: its reader is returned, and the typed accessor then
    // complains "found null".
    if (it == node_->end()) fail("missing field \"" + std::string(name) + "\"");
    return JsonReader(*it, child(path_, name));
}

std::optional<JsonReader> JsonReader::optionalField(std::string_view name) const {
    expectObject();
    auto it = node_->find(name);
    // An explicit null means the same as leaving the member out, so flag() falls back to its
    // default and optionalText() and optionalNumber() give none for both.
    if (it == node_->end() || it->is_null()) return std::nullopt;
    return JsonReader(*it, child(path_, name));
}

std::vector<JsonReader> JsonReader::elements() const {
    if (!node_->is_array()) fail(std::string("expected an array, found ") + typeName(*node_));
    std::vector<JsonReader> out;
    out.reserve(node_->size());
    for (std::size_t i = 0; i < node_->size(); ++i) {
        // The index counts from 0 and is joined without a dot: the fourth element of "kinds" is
        // "kinds[3]".
        out.emplace_back((*node_)[i], path_ + "[" + std::to_string(i) + "]");
    }
    return out;
}

std::vector<std::pair<std::string, JsonReader>> JsonReader::members() const {
    expectObject();
    std::vector<std::pair<std::string, JsonReader>> out;
    // nlohmann::json keeps object members sorted by name, so the result comes in that order and
    // not in the order of the text.
    for (const auto& [name, value] : node_->items()) out.emplace_back(name, JsonReader(value, child(path_, name)));
    return out;
}

std::string JsonReader::asText() const {
    if (!node_->is_string()) fail(std::string("expected a text, found ") + typeName(*node_));
    return node_->get<std::string>();
}

double JsonReader::asNumber() const {
    if (!node_->is_number()) fail(std::string("expected a number, found ") + typeName(*node_));
    // Integers are accepted too and become doubles; above 2^53 they may be rounded. asValue()
    // keeps them as integers where they fit.
    const double v = node_->get<double>();
    if (!std::isfinite(v)) fail("the number is not finite");
    return v;
}

bool JsonReader::asBool() const {
    if (!node_->is_boolean()) fail(std::string("expected true or false, found ") + typeName(*node_));
    return node_->get<bool>();
}

DeviceValue JsonReader::asValue() const {
    if (node_->is_boolean()) return node_->get<bool>();
    // is_number_integer() is also true for unsigned numbers, and the parser stores non-negative
    // whole numbers as unsigned, so they are left to the next branch with its range check.
    if (node_->is_number_integer() && !node_->is_number_unsigned()) return node_->get<std::int64_t>();
    if (node_->is_number_unsigned()) {
        const auto u = node_->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
        // Too large for the signed integer of a DeviceValue. 9223372036854775808 becomes the
        // double 2^63, which coerceValue() refuses for whole-number formats but takes for float.
        return static_cast<double>(u);
    }
    if (node_->is_number_float()) return asNumber();
    if (node_->is_string()) return node_->get<std::string>();
    // Null, arrays and objects end here. fail() does not return, so no return statement is needed
    // after it.
    fail(std::string("expected a boolean, a number or a text, found ") + typeName(*node_));
}

JsonReader JsonReader::labelled(std::string_view label) const {
    // The node stays the same and only the path grows; members read through the new view carry the
    // label in their own paths.
    return JsonReader(*node_, path_ + " (" + std::string(label) + ")");
}

std::string JsonReader::text(std::string_view name) const { return field(name).asText(); }

std::optional<std::string> JsonReader::optionalText(std::string_view name) const {
    // Only an absent or null member gives none; one of the wrong type still fails.
    // optionalNumber() and flag() work alike.
    if (auto f = optionalField(name)) return f->asText();
    return std::nullopt;
}

double JsonReader::number(std::string_view name) const { return field(name).asNumber(); }

std::optional<double> JsonReader::optionalNumber(std::string_view name) const {
    if (auto f = optionalField(name)) return f->asNumber();
    return std::nullopt;
}

bool JsonReader::flag(std::string_view name, bool defaultValue) const {
    if (auto f = optionalField(name)) return f->asBool();
    return defaultValue;
}

Loaded<std::string> readTextFile(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are, with no line-end conversion on Windows.
    std::ifstream in(file, std::ios::binary);
    if (!in) return Loaded<std::string>::failure(file.string() + ": cannot be read (" + std::strerror(errno) + ")");
    std::ostringstream buffer;
    // An empty file inserts no characters, which marks `buffer` as failed but not `in`, so the
    // result is a success with an empty text.
    buffer << in.rdbuf();
    if (in.bad()) return Loaded<std::string>::failure(file.string() + ": cannot be read");
    return Loaded<std::string>::success(buffer.str());
}

}  // namespace sim
