/*
 * Supplies loaders built on base::JsonReader with device values and whole file texts. A node of
 * the wrong type is reported through the reader's fail(), an unreadable file through the returned
 * result, so callers handle the two differently.
 */
#include "platform/sim/ResourceText.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

DeviceValue readDeviceValue(const base::JsonReader& reader) {
    const auto& node = reader.node();
    if (node.is_boolean()) return node.get<bool>();
    // Unsigned numbers also count as integers in nlohmann::json, so they are kept out here and get
    // their range check below.
    if (node.is_number_integer() && !node.is_number_unsigned()) return node.get<std::int64_t>();
    if (node.is_number_unsigned()) {
        const auto u = node.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
        // Above the signed 64-bit range the number survives only as a double, possibly rounded.
        return static_cast<double>(u);
    }
    if (node.is_number_float()) return reader.asNumber();
    if (node.is_string()) return node.get<std::string>();
    reader.fail(std::string("expected a boolean, a number or a text, found ") + base::jsonTypeName(node));
}

base::Result<std::string> readTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // errno is read at once, before another call can replace the reason.
    if (!in) return base::failure(file.string() + ": cannot be read (" + std::strerror(errno) + ")");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return base::failure(file.string() + ": cannot be read");
    return buffer.str();
}

}  // namespace sim
