#include "platform/oslog/Logger.h"

#include "platform/oslog/LogRing.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include <pthread.h>
#include <unistd.h>

#ifdef DOMIVO_HAVE_JOURNAL
#include <systemd/sd-journal.h>
#endif

namespace oslog {

namespace {

// The conversions the channel knows, written between '%' and the end of the conversion.
enum class Conversion { text, object, integer, boolean };

struct Spec {
    std::string_view text;
    Conversion conversion;
};
constexpr Spec specs[] = {
    {"{public}s", Conversion::text},
    {"{public}@", Conversion::object},
    {"{public}ld", Conversion::integer},
    {"{bool,public}d", Conversion::boolean},
};

// Length modifiers and conversion letters of printf, used only to find where an unknown
// conversion ends so that it can be written out whole.
bool isLengthModifier(char c) { return c == 'h' || c == 'l' || c == 'q' || c == 'L' || c == 'j' || c == 'z' || c == 't'; }

bool isFlagOrWidth(char c) { return std::string_view("-+ #0123456789.*").find(c) != std::string_view::npos; }

// The extent of an unknown conversion starting after '%': an optional {...} group, flags,
// width and precision, length modifiers and one conversion character.
std::size_t unknownConversionLength(std::string_view rest) {
    std::size_t i = 0;
    if (i < rest.size() && rest[i] == '{') {
        std::size_t close = rest.find('}');
        if (close == std::string_view::npos) return rest.size();
        i = close + 1;
    }
    while (i < rest.size() && isFlagOrWidth(rest[i])) ++i;
    while (i < rest.size() && isLengthModifier(rest[i])) ++i;
    if (i < rest.size() && rest[i] != '%') ++i;
    return i;
}

// The argument's text for a conversion, or nothing when its kind does not fit.
std::optional<std::string> render(Conversion conversion, const Arg& arg) {
    switch (conversion) {
    case Conversion::text:
        if (arg.kind == Arg::Kind::text) return arg.text;
        return std::nullopt;
    case Conversion::object:
        if (arg.kind == Arg::Kind::object || arg.kind == Arg::Kind::text) return arg.text;
        return std::nullopt;
    case Conversion::integer:
        if (arg.kind == Arg::Kind::integer) return std::to_string(arg.integer);
        return std::nullopt;
    case Conversion::boolean:
        if (arg.kind == Arg::Kind::boolean) return std::string(arg.boolean ? "true" : "false");
        if (arg.kind == Arg::Kind::integer && (arg.integer == 0 || arg.integer == 1)) {
            return std::string(arg.integer == 1 ? "true" : "false");
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::atomic<bool> journalEnabled{true};

#ifdef DOMIVO_HAVE_JOURNAL
bool journalPresent() {
    static const bool present = ::access("/run/systemd/journal/socket", F_OK) == 0;
    return present;
}
#endif

// Writes the bytes to standard output, whole, or gives up on the first error. Standard
// output may be a pipe whose reader has gone (`domivo | head`): the write then fails with
// EPIPE and the kernel raises SIGPIPE, whose default action ends the process. main()
// ignores the signal; in case it is not ignored (another program using this library),
// SIGPIPE is blocked on this thread around the write and a SIGPIPE the write raised is
// taken off the pending set before it is unblocked again. A failed line is dropped: the
// ring (and so the console pane) still has it, and the next line tries again.
void writeToStandardOutput(std::string_view bytes) {
    static std::mutex mutex;  // lines from several threads stay whole
    std::lock_guard lock(mutex);
    std::fflush(stdout);  // anything written through stdio before goes first
    std::clearerr(stdout);

    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    bool brokenPipe = false;
    while (!bytes.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            brokenPipe = n < 0 && errno == EPIPE;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (brokenPipe && !alreadyPending) {
        const timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

std::string format(std::string_view fmt, const std::vector<Arg>& args) {
    std::string out;
    out.reserve(fmt.size() + 16);
    std::size_t nextArg = 0;
    std::size_t i = 0;
    while (i < fmt.size()) {
        std::size_t percent = fmt.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, percent - i));
        std::string_view rest = fmt.substr(percent + 1);
        if (!rest.empty() && rest.front() == '%') {
            out += '%';
            i = percent + 2;
            continue;
        }
        const Spec* spec = nullptr;
        for (const Spec& s : specs) {
            if (rest.substr(0, s.text.size()) == s.text) {
                spec = &s;
                break;
            }
        }
        if (!spec) {
            // Unknown: written as it stands; it takes no argument.
            std::size_t length = unknownConversionLength(rest);
            out.append(fmt.substr(percent, 1 + length));
            out.append(badFormatMarker);
            i = percent + 1 + length;
            continue;
        }
        std::string_view written = fmt.substr(percent, 1 + spec->text.size());
        i = percent + 1 + spec->text.size();
        if (nextArg >= args.size()) {
            out.append(written);
            out.append(badFormatMarker);
            continue;
        }
        // A conversion takes its argument even when the kind does not fit, so that the
        // following conversions still meet their own arguments.
        if (auto text = render(spec->conversion, args[nextArg++])) {
            out += *text;
        } else {
            out.append(written);
            out.append(badFormatMarker);
        }
    }
    return out;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::infoArgs(std::string_view fmt, const std::vector<Arg>& args) const {
    std::string text = format(fmt, args);
#ifdef DOMIVO_HAVE_JOURNAL
    if (journalEnabled.load(std::memory_order_relaxed) && journalPresent()) {
        // Each field is passed through "%s", so nothing in the message is read as a format.
        sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=6", "SUBSYSTEM=%s", subsystem_.c_str(),
                        "CATEGORY=%s", category_.c_str(), "SYSLOG_IDENTIFIER=domivo", nullptr);
    }
#endif
    LogRing::shared().append(Channel::log, subsystem_, category_, std::move(text));
}

void printLine(std::string_view line) {
    std::string out(line);
    out += '\n';
    writeToStandardOutput(out);
    LogRing::shared().append(Channel::standardOutput, {}, {}, std::string(line));
}

void setJournalEnabled(bool enabled) { journalEnabled.store(enabled, std::memory_order_relaxed); }

}  // namespace oslog
