#pragma once

#include "platform/sim/DeviceValue.h"
#include "platform/sim/Loaded.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// Thrown by JsonReader inside a loader and caught at the loader's boundary; it never leaves
// the sim library.
struct LoadFailure {
    std::string message;
};

// A read-only view of one JSON node that knows where it sits in the document, so that every
// complaint names the place: "kinds[3] (thermostat).services[0].format: unknown format".
// Each accessor checks the node's type and throws LoadFailure when it does not fit.
class JsonReader {
public:
    JsonReader(const nlohmann::json& node, std::string path);

    const nlohmann::json& node() const { return *node_; }
    const std::string& path() const { return path_; }

    [[noreturn]] void fail(std::string_view message) const;

    void expectObject() const;
    // Fails on any member not named here: a misspelt field is an error, not a silent default.
    void allowOnly(std::initializer_list<std::string_view> fields) const;
    bool has(std::string_view field) const;

    JsonReader field(std::string_view name) const;  // required member
    std::optional<JsonReader> optionalField(std::string_view name) const;
    std::vector<JsonReader> elements() const;                         // the node must be an array
    std::vector<std::pair<std::string, JsonReader>> members() const;  // the node must be an object

    // The node itself as a text / number / boolean / value.
    std::string asText() const;
    double asNumber() const;
    bool asBool() const;
    DeviceValue asValue() const;  // a boolean, a number or a text
    // A renamed view, for paths that mention an identifier: kinds[3] (thermostat).
    JsonReader labelled(std::string_view label) const;

    // Members, required unless a default or optional is asked for.
    std::string text(std::string_view name) const;
    std::optional<std::string> optionalText(std::string_view name) const;
    double number(std::string_view name) const;
    std::optional<double> optionalNumber(std::string_view name) const;
    bool flag(std::string_view name, bool defaultValue) const;

private:
    const nlohmann::json* node_;
    std::string path_;
};

// Reads a whole file; on failure the message names the file and the reason.
Loaded<std::string> readTextFile(const std::filesystem::path& file);

}  // namespace sim
