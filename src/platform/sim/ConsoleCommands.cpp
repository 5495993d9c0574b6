/*
 * Carries out typed console lines that make simulated devices misbehave, and answers each with
 * lines of text. run() splits off the command word and sim() picks the handler; mistakes come back
 * as answers, not as exceptions. Handlers that name an accessory go through accessoryNamed(),
 * which accepts only a single match with a simulated device. Faults and lost devices are
 * remembered in faults_ and madeUnreachable_, so that reset() can undo what was done here. The
 * stream runs from a repeating timer on the main loop that refers to this object, so it is stopped
 * before the object goes.
 */
#include "platform/sim/ConsoleCommands.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/Home.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/Text.h"
#include "platform/oslog/Logger.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace sim {

namespace {

const oslog::Logger& consoleLog() {
    static const oslog::Logger logger("org.domivo.sim", "console");
    return logger;
}

constexpr std::string_view spaces = " \t";
// Each of these quotes takes three bytes in UTF-8, so code that steps over one must use size() and
// not 1.
constexpr std::string_view openQuote = "\xE2\x80\x9C";   // “
constexpr std::string_view closeQuote = "\xE2\x80\x9D";  // ”

std::string_view trimmed(std::string_view s) {
    auto first = s.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(spaces);
    return s.substr(first, last - first + 1);
}

// Splits off the first word: {word, the rest trimmed}.
std::pair<std::string_view, std::string_view> firstWord(std::string_view s) {
    // Both parts are views into the caller's text, which has to outlive them. "  fail  read x"
    // gives "fail" and "read x"; a blank text gives two empty views.
    s = trimmed(s);
    auto end = s.find_first_of(spaces);
    if (end == std::string_view::npos) return {s, {}};
    return {s.substr(0, end), trimmed(s.substr(end))};
}

std::string inQuotes(std::string_view name) { return std::string(openQuote) + std::string(name) + std::string(closeQuote); }

const std::vector<std::string>& helpLines() {
    static const std::vector<std::string> lines = {
        "Commands (names are those of the accessories of the home, in quotes):",
        "help \xE2\x80\x94 this list",
        "sim unreachable \"Name\" \xE2\x80\x94 the accessory's simulated device drops out of reach",
        "sim reachable \"Name\" \xE2\x80\x94 it comes back",
        "sim fail read|write|notify|identify|rename \"Name\" \xE2\x80\x94 those operations on it fail",
        "sim delay 800ms \xE2\x80\x94 every simulated device answers after that long (sim delay 0: at once)",
        "sim stream 1000 \xE2\x80\x94 the home's sensors change that many values a second between them (sim stream 0: stop)",
        "sim reset \xE2\x80\x94 undoes every sim command: all reachable, nothing fails, no delay",
    };
    return lines;
}

// What `sim fail WHAT` makes fail, and what the failure says.
struct FailKind {
    // Compared exactly with the word typed after `sim fail`.
    std::string_view word;
    std::vector<hk::Operation> operations;
    bool onCharacteristics;  // the operations' targets: the characteristics, else the accessory and services
    hk::ErrorCode code;
    std::string_view doing;  // "to write"
    std::string_view plural;  // "Writes"
};

// The list is static, so fail() can keep a pointer to an entry without copying it.
const std::vector<FailKind>& failKinds() {
    static const std::vector<FailKind> kinds = {
        {"read", {hk::Operation::read}, true, hk::ErrorCode::readFailed, "to read", "Reads"},
        {"write", {hk::Operation::write}, true, hk::ErrorCode::writeFailed, "to write", "Writes"},
        {"notify", {hk::Operation::enableNotification}, true, hk::ErrorCode::communicationFailure,
         "to switch notifications", "Notification switches"},
        {"identify", {hk::Operation::identify}, false, hk::ErrorCode::communicationFailure, "to identify",
         "Identify requests"},
        {"rename", {hk::Operation::renameAccessory, hk::Operation::renameService}, false,
         hk::ErrorCode::communicationFailure, "to rename", "Renames"},
    };
    return kinds;
}

}  // namespace

ConsoleCommands::ConsoleCommands(std::shared_ptr<hk::Platform> platform, std::shared_ptr<Simulator> simulator,
                                 std::function<std::shared_ptr<hk::Home>()> currentHome)
    : platform_(std::move(platform)), simulator_(std::move(simulator)), currentHome_(std::move(currentHome)) {}

std::vector<std::string> ConsoleCommands::run(std::string_view line) {
    auto [command, arguments] = firstWord(line);
    std::vector<std::string> answer;
    // A blank line is no mistake: it gets no answer and leaves nothing in the log.
    if (command.empty()) return answer;
    // Help takes no arguments; with any it falls through to the unknown command below.
    if (command == "help" && arguments.empty()) {
        answer = helpLines();
    } else if (command == "sim") {
        answer = sim(arguments);
    } else {
        // Repeats at most the first 80 bytes, so that a long pasted line does not fill the answer.
        answer = {"Unknown command " + inQuotes(line.substr(0, std::min<std::size_t>(line.size(), 80))) +
                  ". Type help for the commands."};
    }
    // The text is passed as an argument and not as the format, so a percent sign in an accessory's
    // name is not taken for a conversion.
    for (const auto& text : answer) consoleLog().info("%{public}s", text);
    return answer;
}

std::vector<std::string> ConsoleCommands::sim(std::string_view arguments) {
    auto [verb, rest] = firstWord(arguments);
    if (verb == "unreachable") return setReachable(rest, false);
    if (verb == "reachable") return setReachable(rest, true);
    if (verb == "fail") return fail(rest);
    if (verb == "delay") return delay(rest);
    if (verb == "stream") return stream(rest);
    if (verb == "reset" && rest.empty()) return reset();
    if (verb.empty() || verb == "help") return helpLines();
    return {"Unknown sim command " + inQuotes(verb) +
            ": try unreachable, reachable, fail, delay or reset (help lists them)."};
}

// Finds the one accessory a command means. On failure it returns null and puts the answer for the
// user in `error`; callers read `error` only then.
std::shared_ptr<hk::Accessory> ConsoleCommands::accessoryNamed(std::string_view arguments, std::string& error) const {
    std::string_view name = trimmed(arguments);
    // A name in quotes, straight or typographic; else the rest of the line as it is.
    for (auto [open, close] : {std::pair{std::string_view("\""), std::string_view("\"")}, std::pair{openQuote, closeQuote}}) {
        if (name.substr(0, open.size()) != open) continue;
        // The search starts behind the opening quote, because with straight quotes the same
        // character would otherwise be found as its own end.
        auto end = name.find(close, open.size());
        if (end == std::string_view::npos) {
            error = "The name has no closing quote.";
            return nullptr;
        }
        if (!trimmed(name.substr(end + close.size())).empty()) {
            error = "Nothing may follow the quoted name.";
            return nullptr;
        }
        name = name.substr(open.size(), end - open.size());
        break;
    }
    // Tested after the quotes are gone, so that an empty pair of quotes is refused like a missing
    // name.
    if (hk::text::isBlank(name)) {
        error = "Name an accessory of the home, in quotes: sim unreachable \"Lampe du salon\".";
        return nullptr;
    }
    auto home = currentHome_ ? currentHome_() : nullptr;
    if (!home) {
        error = "There is no home, so no accessory named " + inQuotes(name) + ".";
        return nullptr;
    }
    // Collects every match instead of taking the first, since names need not be unique and the
    // command must not hit an accessory the user did not mean.
    std::vector<std::shared_ptr<hk::Accessory>> found;
    for (const auto& a : home->accessories()) {
        if (hk::text::equal(a->name(), name)) found.push_back(a);
    }
    if (found.empty()) {
        error = "No accessory of the home " + inQuotes(home->name()) + " is named " + inQuotes(name) + ".";
        return nullptr;
    }
    if (found.size() > 1) {
        error = std::to_string(found.size()) + " accessories are named " + inQuotes(name) + ": rename one of them first.";
        return nullptr;
    }
    // Also covers a missing simulator, so setReachable() can use simulator_ without a test of its
    // own once an accessory has come back.
    if (!simulator_ || !simulator_->link(found.front()->uniqueIdentifier())) {
        error = inQuotes(name) + " has no simulated device: only simulated devices can be made to misbehave.";
        return nullptr;
    }
    return found.front();
}

std::vector<std::string> ConsoleCommands::setReachable(std::string_view arguments, bool reachable) {
    std::string error;
    auto accessory = accessoryNamed(arguments, error);
    if (!accessory) return {error};
    const hk::Uuid id = accessory->uniqueIdentifier();
    simulator_->setReachable(id, reachable);
    if (reachable) {
        // Forgotten here, so that a later reset does not touch a device that was already brought
        // back by hand.
        madeUnreachable_.erase(id);
        return {inQuotes(accessory->name()) + " is reachable again."};
    }
    madeUnreachable_.insert(id);
    std::string text = inQuotes(accessory->name()) + " is now out of reach";
    if (const auto& bridged = accessory->uniqueIdentifiersForBridgedAccessories(); bridged && !bridged->empty()) {
        text += ", with the " + std::to_string(bridged->size()) + " accessories behind it";
    }
    return {text + " (sim reachable to bring it back)."};
}

std::vector<std::string> ConsoleCommands::fail(std::string_view arguments) {
    auto [what, rest] = firstWord(arguments);
    const FailKind* kind = nullptr;
    for (const FailKind& k : failKinds()) {
        if (k.word == what) kind = &k;
    }
    if (!kind) return {"sim fail takes read, write, notify, identify or rename, then the accessory's name."};
    std::string error;
    auto accessory = accessoryNamed(rest, error);
    if (!accessory) return {error};

    // The targets are gathered when the command runs. A service or characteristic that the
    // accessory gains later is not covered by this fault.
    std::vector<hk::Uuid> targets;
    if (kind->onCharacteristics) {
        for (const auto& service : accessory->services()) {
            for (const auto& c : service->characteristics()) targets.push_back(c->uniqueIdentifier());
        }
    } else {
        targets.push_back(accessory->uniqueIdentifier());
        for (const auto& service : accessory->services()) targets.push_back(service->uniqueIdentifier());
    }
    auto failure = hk::Error::make(kind->code, inQuotes(accessory->name()) + " failed " + std::string(kind->doing) +
                                                   " (a fault set from the console).");
    // Each operation is paired with each target: a rename on an accessory with 3 services has 2
    // operations and 4 targets, which makes 8 faults. The same pairs go into faults_, because
    // reset() needs both halves to clear them.
    for (hk::Operation operation : kind->operations) {
        for (const hk::Uuid& target : targets) {
            platform_->faults().failWith(operation, target, failure);
            faults_.emplace_back(operation, target);
        }
    }
    return {std::string(kind->plural) + " of " + inQuotes(accessory->name()) + " now fail (sim reset to undo)."};
}

std::vector<std::string> ConsoleCommands::delay(std::string_view arguments) {
    const std::string_view text = trimmed(arguments);
    const std::string usage = "sim delay takes a duration from 0 to 60s: 800ms, 2s, 1.5s or 0.";
    // A number, then "ms" or "s" (a bare 0 needs no unit).
    double amount = 0;
    const char* end = text.data() + text.size();
    // The fixed format reads plain decimals without an exponent, and `rest` points at the first
    // character not used. "1.5s" gives 1.5 and leaves "s"; "1.5 s" leaves " s", which matches no
    // unit.
    auto [rest, status] = std::from_chars(text.data(), end, amount, std::chars_format::fixed);
    if (text.empty() || status != std::errc() || !std::isfinite(amount) || amount < 0) return {usage};
    std::string_view unit(rest, static_cast<std::size_t>(end - rest));
    double milliseconds = 0;
    if (unit == "ms") {
        milliseconds = amount;
    } else if (unit == "s") {
        milliseconds = amount * 1000;
    } else if (unit.empty() && amount == 0) {
        // Only zero means the same in either unit, so a bare 5 is refused instead of guessed at.
        milliseconds = 0;
    } else {
        return {usage};
    }
    // Compared after conversion to milliseconds, so one limit serves both units.
    if (milliseconds > maxDelayMilliseconds) return {usage};
    auto delay = std::chrono::duration_cast<runloop::Duration>(std::chrono::duration<double, std::milli>(milliseconds));
    simulator_->setResponseDelay(delay);
    // Tests the converted delay and not the typed number, so an amount too small for one tick of
    // the clock is also reported as no delay.
    if (delay == runloop::Duration::zero()) return {"Simulated devices answer at once again."};
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.0f ms", milliseconds);
    return {std::string("Simulated devices now answer after ") + shown + " (sim delay 0 to undo)."};
}

// The timer's task captures `this`; left running, it would call into a destroyed object.
ConsoleCommands::~ConsoleCommands() { stopStream(); }

std::vector<std::string> ConsoleCommands::stream(std::string_view arguments) {
    const std::string_view text = trimmed(arguments);
    const std::string usage = "sim stream takes a whole number of values a second, from 0 to " +
                              std::to_string(maxStreamRate) + ": sim stream 1000.";
    long rate = -1;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), rate);
    // The whole text must be used up, so "10.5" or "10 a" is refused and not read as 10. This
    // comes before the old stream is stopped, which means that a mistyped command leaves it
    // running.
    if (text.empty() || status != std::errc() || end != text.data() + text.size() || rate < 0 || rate > maxStreamRate)
        return {usage};
    // A new rate replaces the old stream. This also resets the count and the readings, which the
    // code below fills afresh.
    stopStream();
    if (rate == 0) return {"The sensors change only by themselves again."};
    auto home = currentHome_ ? currentHome_() : nullptr;
    for (const auto& accessory : home ? home->accessories() : std::vector<std::shared_ptr<hk::Accessory>>{}) {
        auto device = simulator_ ? simulator_->device(accessory->uniqueIdentifier()) : nullptr;
        if (!device) continue;
        for (const auto& service : device->kind().services) {
            for (const auto& c : service.characteristics) {
                const bool numeric = c.format != Format::boolean && c.format != Format::string;
                // Keeps what behaves like a sensor: numeric, not writable, able to notify, and
                // with both bounds known. The last test demands a range wider than zero, since
                // fmod over a zero span would give no number.
                if (!numeric || c.writable || !c.notifies || !c.minimum || !c.maximum || !(*c.maximum > *c.minimum)) continue;
                // The range is cut to 1000 above the minimum, so one from 0 to 100000 is streamed
                // from 0 to 1000. Formats other than float32 are marked as whole.
                readings_.push_back({device, c.key, *c.minimum, std::min(*c.maximum, *c.minimum + 1000.0),
                                     c.format != Format::float32});
            }
        }
    }
    // Returning here starts no timer, and stopStream() has already cleared the old one.
    if (readings_.empty()) return {"The home has no simulated sensor to change."};
    auto& loop = runloop::RunLoop::main();
    streamRate_ = rate;
    streamStart_ = loop.now();
    // Ticks come every 10 ms whatever the rate is; streamTick() works out how many values are due.
    // At 1000 a second that is about 10 a tick, at 1 a second most ticks change nothing.
    streamTimer_ = loop.every(std::chrono::milliseconds(10), [this] { streamTick(); });
    return {"The home's " + std::to_string(readings_.size()) + " sensor readings now change " + std::to_string(rate) +
            " values a second between them (sim stream 0 to stop)."};
}

void ConsoleCommands::streamTick() {
    const double elapsed = std::chrono::duration<double>(runloop::RunLoop::main().now() - streamStart_).count();
    // Counts from the start of the stream and not from the last tick, so a late tick catches up
    // and rounding does not add up. At 1000 a second, a tick at 25 ms with 10 values sent has 15
    // to go.
    const auto due = static_cast<long long>(elapsed * static_cast<double>(streamRate_));
    for (; streamed_ < due && !readings_.empty(); ++streamed_) {
        // The running count takes the readings in turn, so the rate is shared between them.
        const Reading& r = readings_[static_cast<std::size_t>(streamed_) % readings_.size()];
        auto device = r.device.lock();
        // An unreachable or vanished device still uses up its turn, so the other readings do not
        // speed up to make good for it.
        if (!device || !device->isReachable()) continue;
        // A value that walks through the reading's range by the golden ratio, so that it
        // seldom repeats the one before.
        const double span = r.maximum - r.minimum + (r.whole ? 1.0 : 0.0);
        // For a whole reading from 0 to 100 the span is 101, and counts 1, 2 and 3 give 62.4, 23.8
        // and 86.3, stored as 62, 23 and 86. The extra 1 in the span is what lets rounding down
        // reach the maximum.
        const double v = r.minimum + std::fmod(static_cast<double>(streamed_) * 0.618033988749895 * span, span);
        if (r.whole) device->setValue(r.key, DeviceValue(static_cast<std::int64_t>(std::floor(v))));
        else device->setValue(r.key, DeviceValue(v));
    }
}

void ConsoleCommands::stopStream() {
    if (streamTimer_) {
        // Uses mainIfAny() because the destructor can run when no main loop is installed, where
        // main() would abort.
        if (auto* loop = runloop::RunLoop::mainIfAny()) loop->cancel(streamTimer_);
    }
    // Zero stands for no timer; the loop's ids start at 1. Clearing it makes a second call
    // harmless.
    streamTimer_ = 0;
    streamRate_ = 0;
    streamed_ = 0;
    readings_.clear();
}

std::vector<std::string> ConsoleCommands::reset() {
    stopStream();
    for (const auto& [operation, target] : faults_) platform_->faults().clear(operation, target);
    faults_.clear();
    // Only devices made unreachable from this console are brought back; the simulator is not asked
    // for others.
    for (const hk::Uuid& id : madeUnreachable_) simulator_->setReachable(id, true);
    madeUnreachable_.clear();
    // The delay is not recorded anywhere in this class, so it is set to zero whatever it was
    // before.
    simulator_->setResponseDelay(runloop::Duration::zero());
    return {"Every sim command is undone: the devices are within reach, nothing fails, they answer at once."};
}

}  // namespace sim
