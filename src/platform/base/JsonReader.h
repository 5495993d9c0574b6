#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// What a JsonReader found wrong, and where: path() is the place in the document
// ("kinds[0].services[2].type"), message() what is wrong there, what() both
// ("kinds[0].services[2].type: expected a text, found a number").
class JsonError : public std::runtime_error {
public:
    JsonError(std::string path, std::string message);
    const std::string& path() const { return path_; }
    const std::string& message() const { return message_; }

private:
    std::string path_;
    std::string message_;
};

// The kinds of node a reader can be asked for.
enum class JsonKind { object, array, text, number, wholeNumber, boolean };

// How a reader words its complaints. Documents of different kinds keep their own words
// (a storyboard says "must be a text", the device catalog "expected a text, found a
// number"); the checks behind them are the same.
struct JsonWording {
    // The node at the complaint's place is not of the kind asked for.
    std::string (*wrongKind)(JsonKind expected, const nlohmann::json& found);
    // Said at the object's place.
    std::string (*missingField)(std::string_view name);
    std::string (*unknownField)(std::string_view name);
    // A number that is not finite, said at the number's place.
    std::string (*notFinite)();

    // "expected a text, found a number", "missing field \"x\"", "unknown field \"x\"",
    // "the number is not finite".
    static const JsonWording& standard();
};

// "an object", "an array", "a text", "a number", "a whole number", "true or false".
const char* jsonKindName(JsonKind kind);

// "a text", "a number", "an object"... for a node found; "null" for null.
const char* jsonTypeName(const nlohmann::json& node);

// A read-only view of one JSON node that knows where it sits in the document, so that every
// complaint names the place. Each accessor checks the node and throws JsonError when it does
// not fit: strict, so a misspelt field or a value of the wrong kind is an error rather than a
// silent default. The document must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const nlohmann::json& node, std::string path = {},
                        const JsonWording& wording = JsonWording::standard());

    const nlohmann::json& node() const { return *node_; }
    const std::string& path() const { return path_; }

    // Throws JsonError at this node's place.
    [[noreturn]] void fail(std::string_view message) const;

    void expectObject() const;
    // Fails on any member not named here.
    void allowOnly(std::initializer_list<std::string_view> fields) const {
        allowOnly(std::span<const std::string_view>(fields.begin(), fields.size()));
    }
    void allowOnly(std::span<const std::string_view> fields) const;
    bool has(std::string_view field) const;

    JsonReader field(std::string_view name) const;                   // required member
    std::optional<JsonReader> optionalField(std::string_view name) const;  // absent or null: none
    std::vector<JsonReader> elements() const;                         // the node must be an array
    std::vector<std::pair<std::string, JsonReader>> members() const;  // the node must be an object
    // The node at `index` of an array, at path "…[index]".
    JsonReader element(std::size_t index) const;

    // The node itself as a text / finite number / whole number / boolean.
    std::string asText() const;
    double asNumber() const;
    std::int64_t asInteger() const;
    bool asBool() const;
    // The node must be of this kind (the object and array checks of the accessors above).
    void expect(JsonKind kind) const;
    // A renamed view, for paths that mention an identifier: kinds[3] (thermostat).
    JsonReader labelled(std::string_view label) const;

    // Members, required unless a default or optional is asked for.
    std::string text(std::string_view name) const;
    std::optional<std::string> optionalText(std::string_view name) const;
    double number(std::string_view name) const;
    std::optional<double> optionalNumber(std::string_view name) const;
    std::optional<std::int64_t> optionalInteger(std::string_view name) const;
    bool flag(std::string_view name, bool defaultValue) const;
    std::optional<bool> optionalFlag(std::string_view name) const;

private:
    JsonReader(const nlohmann::json& node, std::string path, const JsonWording* wording)
        : node_(&node), path_(std::move(path)), wording_(wording) {}
    [[noreturn]] void wrongKind(JsonKind expected) const;

    const nlohmann::json* node_;
    std::string path_;
    const JsonWording* wording_;
};

}  // namespace base
