/*
 * Checks how command-line arguments become an options record or an error message. Each test passes
 * a list of arguments, without the program name, to CommandLine::parse, and then reads either the
 * options or the error, never both. The server options, the location and the history command each
 * have their own tests, and the usage text is searched for the parts that must stay in step with
 * them.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

namespace Domivo {
namespace {

TEST(CommandLineTest, DefaultsServeThisMachineOnThePlatformDatabase) {
    auto parsed = CommandLine::parse(std::vector<std::string>{});
    ASSERT_TRUE(parsed.ok());
    const auto& options = parsed.value();
    EXPECT_FALSE(options.databasePath);
    EXPECT_FALSE(options.demo);
    EXPECT_EQ(options.port, 8470);
    EXPECT_EQ(options.listenAddress, "127.0.0.1");
    EXPECT_FALSE(options.help);
    EXPECT_FALSE(options.version);
}

// A value may follow as the next argument or after an equals sign, with the same result. The demo,
// help and version flags take no value and look alike in both rows. Help and version do not cut
// the parsing short: the other options are still filled in.
TEST(CommandLineTest, ReadsEveryOptionInBothSpellings) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--db", "/tmp/h.db", "--demo", "--port", "9000", "--listen", "0.0.0.0", "--help", "--version"},
             {"--db=/tmp/h.db", "--demo", "--port=9000", "--listen=0.0.0.0", "--help", "--version"},
         }) {
        auto parsed = CommandLine::parse(arguments);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        const auto& options = parsed.value();
        EXPECT_EQ(options.databasePath, "/tmp/h.db");
        EXPECT_TRUE(options.demo);
        EXPECT_EQ(options.port, 9000);
        EXPECT_EQ(options.listenAddress, "0.0.0.0");
        EXPECT_TRUE(options.help);
        EXPECT_TRUE(options.version);
    }
    auto freePort = CommandLine::parse(std::vector<std::string>{"--port", "0"});
    ASSERT_TRUE(freePort.ok());
    EXPECT_EQ(freePort.value().port, 0) << "0 asks the system for a free port";
}

TEST(CommandLineTest, RefusesABadCommandLineWithAMessageNamingTheProblem) {
    struct Case {
        std::vector<std::string> arguments;
        // Only a part of the message is compared, so the wording around it may change.
        std::string messagePart;
    };
    // An empty value after the equals sign counts as a missing one, so "--db=" and "--db" give the
    // same message. A port has to be a whole number up to 65535 with nothing after it, which rules
    // out 65536 and "80x". The "-1" is taken as the port's value, not as another option, so the
    // message is about the port.
    const std::vector<Case> cases = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"demo"}, "unknown option \"demo\""},
        {{"--db"}, "--db needs a file path"},
        {{"--db="}, "--db needs a file path"},
        {{"--port"}, "--port needs a port number"},
        {{"--port", "eighty"}, "invalid port \"eighty\""},
        {{"--port", "65536"}, "invalid port \"65536\""},
        {{"--port", "-1"}, "invalid port \"-1\""},
        {{"--port", "80x"}, "invalid port \"80x\""},
        {{"--listen"}, "--listen needs an address"},
        {{"--demo=yes"}, "--demo takes no value"},
        {{"--location"}, "--location needs a latitude and a longitude"},
        {{"--location="}, "--location needs a latitude and a longitude"},
    };
    for (const auto& c : cases) {
        auto parsed = CommandLine::parse(c.arguments);
        ASSERT_TRUE(!parsed.ok()) << c.arguments.front();
        EXPECT_NE(parsed.error().find(c.messagePart), std::string::npos)
            << parsed.error();
    }
}

TEST(CommandLineTest, ALocationIsTwoDecimalDegreesWithinTheirRanges) {
    struct Case {
        std::string text;
        std::optional<hk::TriggerEngine::Location> location;  // none: refused
    };
    // The limits belong to the range: 90,180 is accepted, 90.0001,0 is not. The syntax is narrower
    // than that of a general parser such as strtod, which would also take a leading space or plus
    // sign, an exponent, hexadecimal, nan and inf. Exactly one comma separates the two numbers,
    // with no space around it.
    const std::vector<Case> cases = {
        {"48.8566,2.3522", hk::TriggerEngine::Location{48.8566, 2.3522}},
        {"-33.9249,18.4241", hk::TriggerEngine::Location{-33.9249, 18.4241}},
        {"64,-21.9", hk::TriggerEngine::Location{64, -21.9}},
        {"90,180", hk::TriggerEngine::Location{90, 180}},
        {"-90,-180", hk::TriggerEngine::Location{-90, -180}},
        {"0,0", hk::TriggerEngine::Location{0, 0}},
        {"90.0001,0", std::nullopt},
        {"-91,0", std::nullopt},
        {"0,180.5", std::nullopt},
        {"0,-181", std::nullopt},
        {"48.8566", std::nullopt},
        {"48.8566,", std::nullopt},
        {",2.3522", std::nullopt},
        {"48.8566,2.3522,35", std::nullopt},
        {"48.8566;2.3522", std::nullopt},
        {"48.8566, 2.3522", std::nullopt},
        {" 48.8566,2.3522", std::nullopt},
        {"48.8566,2.3522 ", std::nullopt},
        {"+48.8566,2.3522", std::nullopt},
        {"48.8566N,2.3522E", std::nullopt},
        {"4.8e1,2", std::nullopt},
        {"nan,0", std::nullopt},
        {"0,inf", std::nullopt},
        {"0x10,0", std::nullopt},
        {"north,east", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each text is tried in both spellings. As a separate argument, a southern latitude such
        // as -33.9249 begins with a hyphen and must still be read as the value, not as an option.
        for (const auto& arguments : std::vector<std::vector<std::string>>{{"--location", c.text},
                                                                           {"--location=" + c.text}}) {
            auto parsed = CommandLine::parse(arguments);
            if (c.location) {
                ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
                EXPECT_EQ(parsed.value().location, c.location) << c.text;
            } else {
                ASSERT_FALSE(parsed.ok()) << c.text;
                // The whole message is compared, with the text quoted exactly as typed, stray
                // spaces included. An empty value never gets this far: it is reported as missing.
                EXPECT_EQ(parsed.error(), "invalid location \"" + c.text +
                                              "\": expected LAT,LON in degrees, a latitude from -90 to 90 and a "
                                              "longitude from -180 to 180 (for example 48.8566,2.3522)");
            }
        }
    }
    EXPECT_FALSE(CommandLine::parse(std::vector<std::string>{}).value().location) << "no location unless given";
    EXPECT_NE(CommandLine::usage("domivo").find("--location LAT,LON"), std::string::npos);
}

// The address is kept as written, be it a host name or an IPv6 address without brackets. None of
// these names has to exist for the parsing to succeed.
TEST(CommandLineTest, TheListenAddressMayBeAHostNameAndHelpSaysWhatNeedsTheToken) {
    for (std::string name : {"localhost", "my-box.local", "::1", "fd00::2"}) {
        auto parsed = CommandLine::parse(std::vector<std::string>{"--listen", name});
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed.value().listenAddress, name);
    }
    // Every loopback address serves this machine alone, not 127.0.0.1 only.
    std::string usage = CommandLine::usage("domivo");
    // The searched text contains the line break and indentation of the help, so rewrapping that
    // paragraph breaks this check even if the words stay the same.
    EXPECT_NE(usage.find("any address beyond\n                 loopback requires the access token"), std::string::npos)
        << usage;
    EXPECT_NE(usage.find("host name"), std::string::npos) << usage;
}

TEST(CommandLineTest, TheHistoryCommandTakesAFileACharacteristicAndAStart) {
    const std::string id = "0000A7C1-0000-1000-8000-0026BB765291";
    // After the command word the options may come in any order and in either spelling.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"history", "--db", "h.db", "--characteristic", id, "--since", "2026-12-01"},
             {"history", "--since=2026-12-01", "--characteristic=" + id, "--db=h.db"}}) {
        auto parsed = CommandLine::parse(arguments);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        ASSERT_TRUE(parsed->history);
        EXPECT_EQ(parsed->databasePath, "h.db");
        EXPECT_EQ(parsed->history->characteristic, hk::Uuid::parse(id));
        // A date without a time means the start of that day in UTC.
        EXPECT_EQ(parsed->history->since, std::chrono::sys_days(std::chrono::December / 1 / 2026));
    }
    auto everything = CommandLine::parse(std::vector<std::string>{"history", "--db", "h.db", "--characteristic", id});
    ASSERT_TRUE(everything.ok());
    // Without --since there is no start, which is different from some early default date.
    EXPECT_FALSE(everything->history->since);
    // The history part exists only when the command was given, so its presence tells the two modes
    // apart.
    EXPECT_FALSE(CommandLine::parse(std::vector<std::string>{"--db", "h.db"})->history);

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // These messages are compared in full. The two modes do not share all options: --port is
    // refused with the history command even though 80 is a valid port, and --since is refused
    // without it. A bad identifier or date is quoted back along with the expected form.
    const std::vector<Case> cases = {
        {{"history", "--characteristic", id}, "the history command needs --db FILE"},
        {{"history", "--db", "h.db"}, "the history command needs --characteristic UUID"},
        {{"history", "--db", "h.db", "--characteristic", "lamp"},
         "invalid characteristic identifier \"lamp\": expected 36 hexadecimal characters in groups of 8-4-4-4-12"},
        {{"history", "--db", "h.db", "--characteristic", id, "--since", "1/12/2026"},
         "invalid date \"1/12/2026\": expected YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC), for example 2026-12-01"},
        {{"history", "--db", "h.db", "--characteristic", id, "--since"}, "option --since needs a date"},
        {{"history", "--db", "h.db", "--characteristic", id, "--port", "80"},
         "option --port is not used by the history command (try --help)"},
        {{"--since", "2026-12-01"}, "option --since belongs to the history command (try --help)"},
    };
    for (const auto& c : cases) {
        auto parsed = CommandLine::parse(c.arguments);
        ASSERT_FALSE(parsed.ok()) << c.message;
        EXPECT_EQ(parsed.error(), c.message);
    }
    // Help lifts the need for --db and --characteristic, so it can be asked for without knowing
    // them.
    EXPECT_TRUE(CommandLine::parse(std::vector<std::string>{"history", "--help"})->help);
    EXPECT_NE(CommandLine::usage("domivo").find("history --db FILE --characteristic UUID [--since DATE]"),
              std::string::npos);
}

}  // namespace
}  // namespace Domivo
