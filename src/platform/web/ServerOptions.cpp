/*
 * Takes the web display's two listening options out of a command line and tells whether the
 * configured address stays on this machine.
 */
#include "platform/web/ServerOptions.h"

#include "platform/web/ListenAddress.h"

#include <charconv>

namespace web {

bool ServerOptions::isLoopback() const {
    auto resolved = ListenAddress::resolve(listenAddress);
    // An address that cannot be resolved counts as beyond loopback.
    return resolved && resolved->isLoopback();
}

std::optional<std::string> ServerOptions::consumeArguments(std::vector<std::string>& args) {
    std::vector<std::string> rest;
    rest.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg != "--listen" && arg != "--port") {
            rest.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) return arg + " needs a value";
        const std::string& value = args[++i];
        if (arg == "--listen") {
            // Checked for its form only; the server resolves a name when it starts.
            if (!ListenAddress::isWellFormed(value))
                return "--listen needs an IP address or a host name of this machine, not \"" + value + "\"";
            listenAddress = value;
        } else {
            unsigned number = 0;
            // Parsing stops at the first non-digit, so the end check refuses "80x". "70000" parses
            // but fails the range check, which must precede the cast: narrowed to 16 bits it would
            // become 4464.
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (ec != std::errc() || end != value.data() + value.size() || number > 65535)
                return "--port needs a number from 0 to 65535, not \"" + value + "\"";
            port = static_cast<std::uint16_t>(number);
        }
    }
    // An error return leaves args untouched, though an earlier valid option has already set its
    // field.
    args = std::move(rest);
    return std::nullopt;
}

}  // namespace web
