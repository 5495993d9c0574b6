#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace oslog {

// One argument of a log message, tagged with its kind so the formatter can check
// each conversion against what it is given.
struct Arg {
    enum class Kind { text, object, integer, boolean };
    Kind kind;
    std::string text;        // text, or an object's description
    std::int64_t integer = 0;
    bool boolean = false;

    static Arg ofText(std::string s) { return Arg{Kind::text, std::move(s)}; }
    static Arg ofObject(std::string description) { return Arg{Kind::object, std::move(description)}; }
    static Arg ofInteger(std::int64_t v) { return Arg{Kind::integer, {}, v}; }
    static Arg ofBool(bool v) { return Arg{Kind::boolean, {}, 0, v}; }
};

template <class T>
concept Describable = requires(const T& t) {
    { t.description() } -> std::convertible_to<std::string>;
};

// Turns a C++ value into an Arg: texts, integers, booleans, and any object with description()
// (also behind a shared_ptr).
template <class T>
Arg toArg(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return Arg::ofBool(v);
    } else if constexpr (std::is_integral_v<T>) {
        return Arg::ofInteger(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return Arg::ofText(std::string(std::string_view(v)));
    } else if constexpr (Describable<T>) {
        return Arg::ofObject(v.description());
    } else if constexpr (requires { v->description(); }) {
        return Arg::ofObject(v ? std::string(v->description()) : std::string("(null)"));
    } else {
        static_assert(sizeof(T) == 0, "oslog: unsupported argument type");
    }
}

// Formats a message. Conversions: %{public}s (text), %{public}@ (object description; a text
// is accepted too), %{public}ld (signed integer), %{bool,public}d (true/false), and %%.
// A malformed conversion, a kind mismatch, or a missing argument is written literally,
// followed by the marker "<bad format>"; extra arguments are ignored. Never throws.
// A known conversion takes its argument even when the kind does not fit (so the ones after
// it stay in step); an unknown one takes none. %{bool,public}d also takes an integer 0 or 1.
std::string format(std::string_view fmt, const std::vector<Arg>& args);

inline constexpr std::string_view badFormatMarker = "<bad format>";

// A log channel: a subsystem (the application's bundle identifier) and a category.
// Messages go to the systemd journal (SYSLOG_IDENTIFIER domivo, fields SUBSYSTEM and
// CATEGORY, priority info) when a journal is there, and always to LogRing::shared().
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    template <class... A>
    void info(std::string_view fmt, const A&... args) const {
        infoArgs(fmt, std::vector<Arg>{toArg(args)...});
    }
    void infoArgs(std::string_view fmt, const std::vector<Arg>& args) const;

private:
    std::string subsystem_;
    std::string category_;
};

// The "standard output" channel: one line to stdout (flushed) and to LogRing::shared().
// A write to standard output that fails (a pipe whose reader has gone, a full disk) loses
// the line there only; it never ends the process, and the ring still gets it.
void printLine(std::string_view line);

// Whether messages also go to the journal (on by default when one is there; tests may switch it off).
void setJournalEnabled(bool enabled);

}  // namespace oslog
