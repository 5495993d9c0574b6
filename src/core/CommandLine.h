#pragma once

#include "platform/base/Result.h"
#include "platform/hk/TriggerEngine.h"
#include "platform/hk/Uuid.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Domivo {

// The process's command line. The options belong to the platform around the
// application (where the home database lives, where the web display listens),
// not to the screens, which take no configuration of their own.
struct CommandLine {
    static constexpr std::uint16_t defaultPort = 8470;
    static constexpr const char* defaultListenAddress = "127.0.0.1";

    std::optional<std::string> databasePath;  // --db PATH; empty: the platform's default file
    bool demo = false;                        // --demo: seed a fresh database with the demo home
    std::uint16_t port = defaultPort;         // --port N; 0 lets the system pick a free port
    std::string listenAddress = defaultListenAddress;  // --listen ADDR: an IP address or a host name
    // --location LAT,LON: where the primary home is, for its sunrise and sunset triggers
    std::optional<hk::TriggerEngine::Location> location;
    // `history --db FILE --characteristic UUID [--since DATE]`: the recorded values of one
    // characteristic as CSV on standard output, instead of serving the screens.
    struct History {
        hk::Uuid characteristic;
        std::optional<std::chrono::sys_seconds> since;
    };
    std::optional<History> history;
    bool help = false;                        // --help
    bool version = false;                     // --version

    // Reads the arguments after the program name. Both "--opt value" and "--opt=value"
    // are accepted. Answers the options, or the message to print for a bad command line.
    static base::Result<CommandLine> parse(const std::vector<std::string>& arguments);
    static base::Result<CommandLine> parse(int argc, char** argv);

    // The text printed by --help.
    static std::string usage(const std::string& programName);
};

}  // namespace Domivo
