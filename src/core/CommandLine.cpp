/*
 * Turns the process's arguments into a CommandLine, or into a message fit to print. The argc/argv
 * overload drops the program name and hands over to the vector overload, which walks the arguments
 * once from left to right, helped by small parsers for the port and the location that refuse text
 * with anything left over. A leading history word switches the set of accepted options before the
 * walk begins, and the options that command cannot do without are checked after it. The first
 * problem found ends the parse, so no half-filled result gets out.
 */
#include "core/CommandLine.h"

#include "platform/db/HistoryExport.h"

#include <charconv>
#include <cmath>

namespace Domivo {

namespace {

// Reads a whole decimal port. For an unsigned value from_chars accepts no sign and skips no space,
// so "+80", "-1" and " 80" fail, and "80x" fails because end stops at the x. 70000 parses but is
// over 65535, and a number too big for unsigned comes back as an error. 0 passes, as the request
// for a free port.
std::optional<std::uint16_t> parsePort(const std::string& text) {
    unsigned value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (text.empty() || error != std::errc() || end != last || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// One coordinate in degrees, written as a plain decimal number, within [-limit, limit].
std::optional<double> parseDegrees(std::string_view text, double limit) {
    double value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // The fixed format stops at an exponent, so "1e1" leaves "e1" unread and is refused.
    // from_chars also reads "nan" and "inf"; the finite test is needed for NaN, because comparing
    // it with the limit gives false and would let it through. The limit itself is allowed: 90
    // passes as a latitude, 90.1 does not.
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != last || !std::isfinite(value) || std::fabs(value) > limit)
        return std::nullopt;
    return value;
}

// "LAT,LON": the latitude from -90 to 90, the longitude from -180 to 180, nothing else around them.
std::optional<hk::TriggerEngine::Location> parseLocation(const std::string& text) {
    // Splits at the first comma: "48.8566,2.3522" gives 48.8566 and 2.3522. A second comma stays
    // in the longitude's text, where it is left unread and refuses the whole.
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    std::string_view whole(text);
    auto latitude = parseDegrees(whole.substr(0, comma), 90);
    auto longitude = parseDegrees(whole.substr(comma + 1), 180);
    if (!latitude || !longitude) return std::nullopt;
    return hk::TriggerEngine::Location{*latitude, *longitude};
}

}  // namespace

base::Result<CommandLine> CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine options;
    std::size_t first = 0;
    std::optional<std::string> characteristic, since;
    // The command word counts in first place alone; later on, unless it is some option's value, it
    // ends in the unknown-option failure. Creating options.history before the loop is what lets
    // the tests below tell the two modes apart.
    if (!arguments.empty() && arguments.front() == "history") {
        options.history.emplace();
        first = 1;
    }
    // A repeated option overwrites its earlier value, so the last one stands, but a bad earlier
    // value has already failed the parse by then.
    for (std::size_t i = first; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so "--db=a=b" gives the value "a=b". Arguments with a
        // single dash are left whole, which makes "-h=1" a refused option.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Takes the value of an option that needs one, from "--opt=value" or the next argument.
        auto value = [&]() -> std::optional<std::string> {
            // An inline value wins even when it is empty, so "--db= x" does not take x. Otherwise
            // the next argument is taken whatever it looks like, which lets "--location
            // -33.9,151.2" work with its leading minus; advancing i keeps the loop from reading it
            // again as an option.
            if (inlineValue) return inlineValue;
            if (i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };
        // Answers a problem, not a value: "--demo=yes" is refused and leaves the field as it was,
        // and nullopt means the flag was set.
        auto flag = [&](bool& field) -> std::optional<std::string> {
            if (inlineValue) return "option " + name + " takes no value";
            field = true;
            return std::nullopt;
        };

        std::optional<std::string> problem;
        // The history command reads a file and writes CSV: the display's options mean nothing to it.
        bool historyOption = name == "--db" || name == "--characteristic" || name == "--since" || name == "--help" ||
                             name == "-h";
        // Catches just the arguments that begin with a dash; a stray word goes on to the
        // unknown-option failure at the end of the chain.
        if (options.history && !historyOption && name.rfind("-", 0) == 0)
            return base::failure("option " + name + " is not used by the history command (try --help)");
        // Outside the history command options.history is empty, and the two branches below
        // dereference it without a test, so this refusal has to come before them.
        if (!options.history && (name == "--characteristic" || name == "--since"))
            return base::failure("option " + name + " belongs to the history command (try --help)");
        if (name == "--characteristic") {
            auto v = value();
            if (!v || v->empty()) return base::failure(std::string("option --characteristic needs an identifier"));
            auto id = hk::Uuid::parse(*v);
            if (!id)
                return base::failure("invalid characteristic identifier \"" + *v +
                                     "\": expected 36 hexadecimal characters in groups of 8-4-4-4-12");
            options.history->characteristic = *id;
            // History::characteristic is not optional and cannot tell that it was never set; this
            // copy is how the final check knows the option was given.
            characteristic = *v;
        } else if (name == "--since") {
            auto v = value();
            if (!v || v->empty()) return base::failure(std::string("option --since needs a date"));
            auto time = db::HistoryExport::parseTime(*v);
            if (!time)
                return base::failure("invalid date \"" + *v +
                                     "\": expected YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC), for example 2026-12-01");
            options.history->since = *time;
            since = *v;
        } else if (name == "--db") {
            auto v = value();
            if (!v || v->empty()) return base::failure(std::string("option --db needs a file path"));
            options.databasePath = *v;
        } else if (name == "--port") {
            auto v = value();
            // An empty value passes this test: "--port=" goes on to parsePort and is reported as
            // an invalid port.
            if (!v) return base::failure(std::string("option --port needs a port number"));
            auto port = parsePort(*v);
            if (!port) return base::failure("invalid port \"" + *v + "\": expected a number from 0 to 65535");
            options.port = *port;
        } else if (name == "--listen") {
            auto v = value();
            if (!v || v->empty()) return base::failure(std::string("option --listen needs an address"));
            // Taken as written: the web display resolves a name, and refuses a bad one, as it starts.
            options.listenAddress = *v;
        } else if (name == "--location") {
            auto v = value();
            if (!v || v->empty()) return base::failure(std::string("option --location needs a latitude and a longitude"));
            auto location = parseLocation(*v);
            if (!location)
                return base::failure("invalid location \"" + *v +
                                     "\": expected LAT,LON in degrees, a latitude from -90 to 90 and a longitude "
                                     "from -180 to 180 (for example 48.8566,2.3522)");
            options.location = *location;
        } else if (name == "--demo") {
            problem = flag(options.demo);
        } else if (name == "--help" || name == "-h") {
            problem = flag(options.help);
        } else if (name == "--version") {
            problem = flag(options.version);
        } else {
            // This branch takes no value, so i still points at the argument in question, and the
            // message shows it as typed, with the "=value" part that name has lost.
            return base::failure("unknown option \"" + arguments[i] + "\" (try --help)");
        }
        if (problem) return base::failure(*problem);
    }
    // Asking for help lifts both requirements, so "history --help" succeeds on its own. The test
    // waits for the end of the loop because the options may come in any order.
    if (options.history && !options.help) {
        if (!options.databasePath) return base::failure(std::string("the history command needs --db FILE"));
        if (!characteristic) return base::failure(std::string("the history command needs --characteristic UUID"));
    }
    return options;
}

base::Result<CommandLine> CommandLine::parse(int argc, char** argv) {
    std::vector<std::string> arguments;
    // Starts at 1 because argv[0] is the program name; when nothing follows it the list stays
    // empty and the defaults stand.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return parse(arguments);
}

std::string CommandLine::usage(const std::string& programName) {
    return "Usage: " + programName + " [options]\n"
           "       " + programName + " history --db FILE --characteristic UUID [--since DATE]\n"
           "\n"
           "Domivo: browse and manage a home's accessories in a web browser.\n"
           "\n"
           "Options:\n"
           "  --db PATH      the home database file (default: $XDG_DATA_HOME/domivo/home.db)\n"
           "  --demo         put the demo home into a new, empty database (an existing one is kept)\n"
           "  --port N       the web display's port (default 8470; 0 picks a free port)\n"
           "  --listen ADDR  the address to listen on: an IP address, or a host name of this\n"
           "                 machine such as localhost (default 127.0.0.1); any address beyond\n"
           "                 loopback requires the access token printed at start\n"
           "  --location LAT,LON\n"
           "                 where the primary home is, in degrees (north and east positive), so\n"
           "                 that its sunrise and sunset triggers can fire\n"
           "  --help         print this text\n"
           "  --version      print the version\n"
           "\n"
           "History:\n"
           "  history        write the values recorded of one characteristic as CSV to standard\n"
           "                 output (time,value,minimum,maximum; time in ISO 8601 UTC; buckets of\n"
           "                 older values with their mean, minimum and maximum); the file is only\n"
           "                 read, and may be in use by a running Domivo\n"
           "  --characteristic UUID\n"
           "                 the characteristic, as shown on its screen\n"
           "  --since DATE   the first day (YYYY-MM-DD, UTC) or time (YYYY-MM-DDTHH:MM:SSZ) to\n"
           "                 write (default: everything recorded)\n";
}

}  // namespace Domivo
