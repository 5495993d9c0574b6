/*
 * Checks how oslog::format fills a format string from a list of typed arguments, and how toArg
 * makes those arguments from C++ values. Two tables cover the conversions that work and those that
 * do not; a conversion that fails is written as it stands, followed by the marker, and the rest of
 * the string is still formatted. The last test joins both halves by passing the results of toArg
 * to format.
 */
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using oslog::Arg;
using oslog::format;

// Held as a std::string so that the rows can join it to literals with +.
const std::string bad(oslog::badFormatMarker);

struct Case {
    const char* name;
    const char* fmt;
    std::vector<Arg> args;
    std::string expected;
};

TEST(FormatTest, Conversions) {
    // The boolean conversion also takes the integers 0 and 1. Text put in from an argument is not
    // scanned again, so a % inside it comes out unchanged.
    const std::vector<Case> cases = {
        {"text", "Liste Actions: %{public}s", {Arg::ofText("Soir")}, "Liste Actions: Soir"},
        {"object", "==>Home: %{public}@", {Arg::ofObject("<Home Maison>")}, "==>Home: <Home Maison>"},
        {"text as object", "%{public}@", {Arg::ofText("plain")}, "plain"},
        {"integer", "WeekDayOrdinal: %{public}ld", {Arg::ofInteger(-3)}, "WeekDayOrdinal: -3"},
        {"boolean", "Valeur lue: %{bool,public}d", {Arg::ofBool(true)}, "Valeur lue: true"},
        {"false", "%{bool,public}d", {Arg::ofBool(false)}, "false"},
        {"integer 0/1 as boolean", "%{bool,public}d %{bool,public}d", {Arg::ofInteger(1), Arg::ofInteger(0)}, "true false"},
        {"percent", "100%% sur %{public}s", {Arg::ofText("x")}, "100% sur x"},
        {"several in order", "%{public}s %{public}s", {Arg::ofText("a"), Arg::ofText("b")}, "a b"},
        {"line breaks kept", "\n\nNom: %{public}s", {Arg::ofText("T")}, "\n\nNom: T"},
        {"no conversion", "Fin de enable sans erreur", {}, "Fin de enable sans erreur"},
        {"extra arguments ignored", "x", {Arg::ofText("unused")}, "x"},
        {"argument holding %", "%{public}s", {Arg::ofText("%{public}s %%")}, "%{public}s %%"},
        {"empty", "", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.fmt, c.args), c.expected) << c.name;
}

TEST(FormatTest, BadFormatsAreWrittenLiterallyWithTheMarker) {
    // Whether a failed conversion uses up its argument depends on why it failed. A known
    // conversion of the wrong kind takes it, but "%5.2lld" takes none: with the single argument
    // "a", it is written literally with the marker and "a" still goes to the %{public}s after it.
    // An unclosed brace runs to the end of the string, and a private conversion is refused rather
    // than masked.
    const std::vector<Case> cases = {
        {"missing argument", "a %{public}s b", {}, "a %{public}s" + bad + " b"},
        {"second missing", "%{public}s/%{public}ld", {Arg::ofText("x")}, "x/%{public}ld" + bad},
        {"text for integer", "%{public}ld", {Arg::ofText("7")}, "%{public}ld" + bad},
        {"integer for text", "%{public}s", {Arg::ofInteger(7)}, "%{public}s" + bad},
        {"object for text", "%{public}s", {Arg::ofObject("<X>")}, "%{public}s" + bad},
        {"boolean for integer", "%{public}ld", {Arg::ofBool(true)}, "%{public}ld" + bad},
        {"integer 2 for boolean", "%{bool,public}d", {Arg::ofInteger(2)}, "%{bool,public}d" + bad},
        // The mismatched conversion takes its argument; the next one gets the next argument.
        {"mismatch keeps step", "%{public}ld %{public}s", {Arg::ofText("a"), Arg::ofText("b")}, "%{public}ld" + bad + " b"},
        {"lone percent at end", "50%", {}, "50%" + bad},
        {"unknown conversion", "%{public}x!", {Arg::ofText("a")}, "%{public}x" + bad + "!"},
        {"plain printf takes no argument", "%5.2lld %{public}s", {Arg::ofText("a")}, "%5.2lld" + bad + " a"},
        {"long long", "%{public}lld", {Arg::ofInteger(1)}, "%{public}lld" + bad},
        {"unclosed brace", "x %{public", {Arg::ofText("a")}, "x %{public" + bad},
        {"private", "%{private}s", {Arg::ofText("a")}, "%{private}s" + bad},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.fmt, c.args), c.expected) << c.name;
}

// Has nothing but description(), which is all toArg needs to make an object argument from a value
// or a shared_ptr.
struct Lamp {
    std::string description() const { return "<Lamp>"; }
};

TEST(FormatTest, ArgumentsFromCppValues) {
    const std::string text = "texte";
    auto lamp = std::make_shared<Lamp>();
    // An empty shared_ptr must come out as "(null)" and not be dereferenced.
    std::shared_ptr<Lamp> none;
    std::vector<Arg> args = {oslog::toArg(text), oslog::toArg("lit"),   oslog::toArg(42L),  oslog::toArg(true),
                             oslog::toArg(Lamp{}), oslog::toArg(lamp), oslog::toArg(none)};
    EXPECT_EQ(format("%{public}s %{public}s %{public}ld %{bool,public}d %{public}@ %{public}@ %{public}@", args),
              "texte lit 42 true <Lamp> <Lamp> (null)");
    // The text above cannot show this mistake: an integer 1 would print as true under the boolean
    // conversion as well, so the kind is checked directly.
    EXPECT_EQ(args[3].kind, Arg::Kind::boolean);  // a bool is not taken for an integer
    EXPECT_EQ(args[2].kind, Arg::Kind::integer);
}

}  // namespace
