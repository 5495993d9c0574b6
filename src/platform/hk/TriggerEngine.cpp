/*
 * Decides when triggers fire and end, and writes the values of their action sets. An enabled
 * trigger with action sets is held as a state; its time events go into one schedule sorted by due
 * time and served by a single run loop timer, its value events into watcher lists kept per
 * characteristic. A due event or a value change leads to fire, which checks days and predicate
 * before perform starts the writes, or to end, which puts replaced values back. Model changes
 * arrive through didApplyChange. Scheduling an event does not set the timer, so rearm has to
 * follow.
 */
#include "platform/hk/TriggerEngine.h"

#include "platform/calendar/CalendarMatch.h"
#include "platform/calendar/Recurrence.h"
#include "platform/calendar/SignificantTime.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/ComponentsConversion.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/ModelWriter.h"
#include "platform/hk/Platform.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/PredicateEvaluation.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/Text.h"
#include "platform/hk/TimerTrigger.h"
#include "platform/oslog/Logger.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <variant>

namespace hk {

namespace {

using std::chrono::sys_seconds;

const oslog::Logger& triggerLog() {
    static const oslog::Logger logger("org.domivo.hk", "triggers");
    return logger;
}

// Joins several lambdas into one visitor, so that std::visit picks the handler by the type of the
// change. A generic lambda among them takes the types that have no handler of their own.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// With the real clock, the timer never waits longer than this, so that a wall clock set
// forward or back (or a machine that slept) is noticed within it.
constexpr auto kLongestRealWait = std::chrono::minutes(5);

// Both bounds are inclusive and either may be absent. With 20 to 25, the value 25 is inside and
// 25.1 is not. A value that is not a number is in no range, not even one without bounds.
bool inRange(const NumberRange& range, const Value& value) {
    const Number* number = value.number();
    if (!number) return false;
    double v = number->doubleValue();
    if (range.minValue() && v < double(*range.minValue())) return false;
    if (range.maxValue() && v > double(*range.maxValue())) return false;
    return true;
}

// Whether two readings are the same value, as a predicate's == compares them: numbers by
// value (1 == 1.0 == true), texts under canonical equivalence, anything else exactly.
bool sameReading(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return *a.number() == *b.number();
    if (a.isText() && b.isText()) return text::equal(*a.text(), *b.text());
    return a == b;
}

const std::vector<std::shared_ptr<Event>>& eventsOf(const EventTrigger& trigger, bool ends) {
    return ends ? trigger.endEvents() : trigger.events();
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Waits for the writes of every action set of one firing, then tells `done` the first
// failure (none when all succeeded).
struct FiringOutcome {
    Completion done;
    // Action sets that have not finished yet. It must hold the full count before the first write
    // starts, or an action set that finishes at once would bring it to zero too early.
    std::size_t pending = 0;
    OptionalError firstFailure;

    void setFinished(const OptionalError& failure) {
        if (failure && !firstFailure) firstFailure = failure;
        // With two action sets, the first call leaves 1 and tells nobody; the second reaches 0 and
        // passes on whichever failure came first.
        if (--pending == 0 && done) done(firstFailure);
    }
};

// Counts the writes of one action set of one firing and logs the outcome once all completed.
struct WriteReport {
    std::string heading;  // Trigger "Aérer", action set "Ouvrir"
    std::string verb;     // "writes succeeded" / "values restored"
    std::size_t total = 0;
    std::size_t completed = 0;
    std::size_t succeeded = 0;
    std::string failures;
    OptionalError firstFailure;
    std::shared_ptr<FiringOutcome> outcome;  // none: nobody waits for it

    // Must be called exactly once per write, because the report is finished when completed reaches
    // total. Three writes with one failure log "2 of 3 writes succeeded; ... failed: ..." after
    // the heading, and the first error is the one passed on.
    void record(const std::string& what, const OptionalError& error) {
        ++completed;
        if (!error) {
            ++succeeded;
        } else {
            failures += "; " + what + " failed: " + error->localizedDescription();
            if (!firstFailure) firstFailure = error;
        }
        if (completed == total) finish();
    }
    void finish() {
        triggerLog().info("%{public}s: %{public}ld of %{public}ld %{public}s%{public}s", heading,
                          static_cast<long>(succeeded), static_cast<long>(total), verb, failures);
        if (outcome) outcome->setFinished(firstFailure);
    }
};

// Starts every write at once; a failure of one does not stop the others.
void runWrites(std::shared_ptr<WriteReport> report,
               const std::vector<std::pair<std::shared_ptr<Characteristic>, Value>>& writes,
               const std::vector<std::string>& labels) {
    // Set before any write starts. If a write completed inside writeValue while this was still 0,
    // completed would be 1 already, the two would not match and the report would not finish.
    report->total = writes.size();
    // Without writes nothing calls record, so the outcome is told here. Otherwise a firing with
    // one empty action set would keep its caller waiting for good.
    if (writes.empty()) {
        triggerLog().info("%{public}s: nothing to write", report->heading);
        if (report->outcome) report->outcome->setFinished(std::nullopt);
        return;
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const auto& [characteristic, value] = writes[i];
        const std::string& label = labels[i];
        // A missing characteristic is recorded as a failed write rather than skipped, which keeps
        // the count able to reach total.
        if (!characteristic) {
            report->record(label, errors::objectNotFound("characteristic"));
            continue;
        }
        // The callback shares ownership of the report and holds its own copy of the label, so both
        // last until the write completes, however long after this function returned.
        characteristic->writeValue(value, [report, label](OptionalError error) { report->record(label, error); });
    }
}

// The zone named by $TZ (":Europe/Paris", "Europe/Paris" or a file path), else the one
// /etc/localtime links to or holds, else UTC.
calendar::TimeZone readMachineZone() {
    namespace fs = std::filesystem;
    auto fromFile = [](const fs::path& path, const std::string& name) -> std::optional<calendar::TimeZone> {
        std::error_code ec;
        // The size is checked before the content is read, so a file that is too large or cannot be
        // examined is not loaded.
        auto size = fs::file_size(path, ec);
        if (ec || size > calendar::TimeZone::kMaxFileSize) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto zone = calendar::TimeZone::fromTzif(name, bytes);
        return zone ? std::optional(*zone) : std::nullopt;
    };
    auto nameAfterZoneinfo = [](const std::string& path) -> std::string {
        // The 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Paris" gives
        // "Europe/Paris". A path without that part gives an empty name, which callers take as "no
        // zone name here".
        auto at = path.find("zoneinfo/");
        return at == std::string::npos ? std::string() : path.substr(at + 9);
    };
    // A value starting with a slash is read as a file and named by its part after zoneinfo/, or by
    // the whole path if it has none; other values are looked up by name. When neither gives a
    // zone, the search goes on with /etc/localtime.
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        if (!name.empty() && name[0] == '/') {
            std::string shortName = nameAfterZoneinfo(name);
            if (auto zone = fromFile(name, shortName.empty() ? name : shortName)) return *zone;
        } else if (auto zone = calendar::TimeZone::load(name)) {
            return *zone;
        }
    }
    std::error_code ec;
    auto target = fs::read_symlink("/etc/localtime", ec);
    if (!ec) {
        std::string name = nameAfterZoneinfo(target.string());
        if (!name.empty()) {
            if (auto zone = calendar::TimeZone::load(name)) return *zone;
        }
    }
    // Reached when /etc/localtime is no link into a zoneinfo directory, such as a plain copy, or
    // when the linked name cannot be loaded. The file gives the rules of the zone but not its
    // name, hence the fixed name.
    if (auto zone = fromFile("/etc/localtime", "localtime")) return *zone;
    return calendar::TimeZone::utc();
}

}  // namespace

// Picks the source of wall time: the platform's clock if it has one, else, on a manually driven
// loop, a clock that starts at 1970-01-01 00:00:00 UTC and advances with the loop, else the system
// clock.
TriggerEngine::TriggerEngine(HomeManager& manager, runloop::RunLoop& loop) : manager_(manager), loop_(loop) {
    if (const auto& platformClock = manager_.platform()->wallClock()) {
        wallClock_ = platformClock;
    } else if (loop_.clockMode() == runloop::ClockMode::manual) {
        wallClock_ = anchoredClock(loop_, sys_seconds{});
    } else {
        wallClock_ = [] { return std::chrono::system_clock::now(); };
    }
}

TriggerEngine::~TriggerEngine() {
    // The timer's callback captures `this`, so it must not stay in the loop after the engine is
    // gone.
    if (timer_) loop_.cancel(*timer_);
}

// ---------------------------------------------------------------------------------------------
// Time and place.

void TriggerEngine::setWallClock(WallClock clock) {
    wallClock_ = std::move(clock);
    // The due times came from the old clock. Each is computed again from the new time, so an
    // instant that the jump passes over is dropped and not fired late. The timer's deadline
    // depends on the old clock as well, hence the rearm afterwards.
    for (auto& [id, state] : states_) {
        for (std::size_t i = 0; i < state.timed.size(); ++i) schedule(id, state, i, nowSeconds());
    }
    rearm();
}

// Gives wallNow plus the loop time that passed since this call: anchored at 07:00:00, the clock
// reads 07:01:30 after 90 seconds of loop time. It keeps a reference to the loop, which therefore
// has to outlive it.
TriggerEngine::WallClock TriggerEngine::anchoredClock(runloop::RunLoop& loop, sys_seconds wallNow) {
    auto loopAnchor = loop.now();
    return [wallNow, loopAnchor, &loop] {
        return std::chrono::system_clock::time_point(wallNow) +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(loop.now() - loopAnchor);
    };
}

std::chrono::system_clock::time_point TriggerEngine::wallNow() const { return wallClock_(); }

// Rounds down, also before 1970, where a plain cast would round up. An event is thus not taken as
// due before its second has begun.
sys_seconds TriggerEngine::nowSeconds() const { return std::chrono::floor<std::chrono::seconds>(wallNow()); }

calendar::TimeZone TriggerEngine::machineTimeZone() {
    // Read once per process: a later change of TZ or of /etc/localtime has no effect on it.
    static const calendar::TimeZone zone = readMachineZone();
    return zone;
}

void TriggerEngine::setTimeZone(const Uuid& home, calendar::TimeZone zone) {
    // The name is copied first because the zone is moved into the settings on the next line.
    std::string name = zone.name();
    settings_[home].zone = std::move(zone);
    // The settings are in use before the change is stored. Should the stored change come back
    // through didApplyChange, its name equals the current one and the home is not rescheduled a
    // second time.
    rescheduleHome(home);
    auto model = manager_.homeWithIdentifier(home);
    if (model && model->timeZoneName() != name) store(change::HomeTimeZoneSet{home, name});
}

calendar::TimeZone TriggerEngine::timeZone(const Uuid& home) const { return zoneOf(home); }

// A home without a zone of its own follows the machine's. The reference points into settings_ or
// to a static, so it must not be kept across a change of the home's settings.
const calendar::TimeZone& TriggerEngine::zoneOf(const Uuid& home) const {
    auto it = settings_.find(home);
    if (it != settings_.end() && it->second.zone) return *it->second.zone;
    static const calendar::TimeZone machine = machineTimeZone();
    return machine;
}

void TriggerEngine::setLocation(const Uuid& home, std::optional<Location> location) {
    settings_[home].location = location;
    rescheduleHome(home);
    auto model = manager_.homeWithIdentifier(home);
    // Stored only when the home does not have this location already, so setting the same one again
    // reschedules but writes nothing.
    if (model && model->location() != location) store(change::HomeLocationSet{home, location});
}

void TriggerEngine::store(StorageChange change) {
    // The text is made before the change is moved away, and the callback keeps it. A failure to
    // store is only logged; the setting or fire date already taken up stays in use.
    std::string what = describeChange(change);
    manager_.commit(std::move(change), [what](OptionalError error) {
        if (error)
            triggerLog().info("Could not store %{public}s: %{public}s", what, error->localizedDescription());
    });
}

void TriggerEngine::adoptSettings(const Home& home) {
    auto& settings = settings_[home.uniqueIdentifier()];
    settings.location = home.location();
    // Cleared before the name is looked at, so that a home without a zone name, or with one that
    // cannot be loaded, falls back to the machine's zone instead of keeping an earlier one.
    settings.zone.reset();
    if (const auto& name = home.timeZoneName()) {
        auto zone = calendar::TimeZone::load(*name);
        if (zone) {
            settings.zone = *zone;
        } else {
            triggerLog().info("Home \"%{public}s\" keeps the time zone \"%{public}s\", which cannot be read (%{public}s): "
                               "its triggers follow the machine's zone",
                               home.name(), *name, zone.error());
        }
    }
}

std::optional<TriggerEngine::Location> TriggerEngine::location(const Uuid& home) const { return locationOf(home); }

std::optional<TriggerEngine::Location> TriggerEngine::locationOf(const Uuid& home) const {
    auto it = settings_.find(home);
    return it == settings_.end() ? std::nullopt : it->second.location;
}

// ---------------------------------------------------------------------------------------------
// Taking triggers up and letting them go.

void TriggerEngine::start(const std::vector<std::shared_ptr<Home>>& homes) {
    for (const auto& home : homes) {
        // Settings come before the triggers because arm computes due times with the home's zone
        // and location. The null state passed to arm marks a first take-up, for which the missed
        // firings of timer triggers are counted.
        adoptSettings(*home);
        for (const auto& trigger : home->triggers()) arm(trigger, home->uniqueIdentifier(), nullptr);
    }
    rearm();
}

// Brings the armed triggers in line with one change. The handlers look homes and triggers up in
// the manager, so its model must hold the change already when this is called.
void TriggerEngine::didApplyChange(const StorageChange& change) {
    std::visit(Overloaded{
                   [&](const change::HomeAdded& c) {
                       if (auto home = manager_.homeWithIdentifier(c.home.uniqueIdentifier)) adoptSettings(*home);
                       syncHome(c.home.uniqueIdentifier);
                   },
                   // Kept with the home by this engine or another manager's: taken up when it
                   // differs from what the engine uses.
                   [&](const change::HomeTimeZoneSet& c) {
                       const auto& current = zoneOf(c.home).name();
                       if (c.timeZone == current) return;
                       if (auto home = manager_.homeWithIdentifier(c.home)) {
                           adoptSettings(*home);
                           rescheduleHome(c.home);
                       }
                   },
                   [&](const change::HomeLocationSet& c) {
                       if (c.location == locationOf(c.home)) return;
                       settings_[c.home].location = c.location;
                       rescheduleHome(c.home);
                   },
                   [&](const change::HomeRemoved& c) { dropHome(c.home); },
                   [&](const change::TriggerAdded& c) { syncTrigger(c.home, c.trigger.uniqueIdentifier); },
                   [&](const change::TriggerRemoved& c) { syncTrigger(c.home, c.trigger); },
                   [&](const change::TriggerActionSetAdded& c) { syncTrigger(c.home, c.trigger); },
                   [&](const change::TriggerActionSetRemoved& c) { syncTrigger(c.home, c.trigger); },
                   [&](const change::TriggerEnabled& c) { syncTrigger(c.home, c.trigger); },
                   [&](const change::ActionSetRemoved& c) { syncHome(c.home); },
                   [&](const change::CharacteristicValueChanged& c) {
                       // Goes on only for a characteristic that some armed trigger watches, and
                       // passes the object that the watch has kept since it was made.
                       auto it = watches_.find(c.characteristic);
                       if (it != watches_.end()) characteristicDidUpdateValue(it->second.characteristic);
                   },
                   [](const auto&) {},
               },
               change);
    // The handlers may add or remove schedule entries without touching the timer, so it is brought
    // up to date once here, whatever the change was.
    rearm();
}

// Lets go of the armed triggers that the home no longer holds, which is all of them when the home
// itself is gone, then takes up each of its present triggers anew.
void TriggerEngine::syncHome(const Uuid& homeId) {
    // Collected first, because disarm erases from states_ and would break a loop running over it.
    std::vector<Uuid> armed;
    for (const auto& [id, state] : states_) {
        if (state.home == homeId) armed.push_back(id);
    }
    auto home = manager_.homeWithIdentifier(homeId);
    for (const auto& id : armed) {
        if (!home || !home->triggerWithIdentifier(id)) disarm(id);
    }
    if (!home) return;
    for (const auto& trigger : home->triggers()) syncTrigger(homeId, trigger->uniqueIdentifier());
}

// Lets the trigger go and takes it up from scratch instead of working out what differs, so the
// same path serves adding, removing, linking and enabling. A trigger that is gone, disabled or
// without action sets simply ends up disarmed.
void TriggerEngine::syncTrigger(const Uuid& homeId, const Uuid& triggerId) {
    auto home = manager_.homeWithIdentifier(homeId);
    auto trigger = home ? home->triggerWithIdentifier(triggerId) : nullptr;
    // What a firing left to restore stays with a trigger that is taken up again.
    std::optional<State> carried;
    if (auto it = states_.find(triggerId); it != states_.end()) {
        carried.emplace();
        // These have to be taken out before disarm, which erases the state they live in.
        carried->trigger = it->second.trigger;
        carried->active = it->second.active;
        carried->restore = std::move(it->second.restore);
        disarm(triggerId);
    }
    if (trigger) arm(trigger, homeId, carried ? &*carried : nullptr);
}

void TriggerEngine::arm(const std::shared_ptr<Trigger>& trigger, const Uuid& home, State* carried) {
    // Disabled triggers and triggers without action sets never fire.
    if (!trigger->isEnabled() || trigger->actionSets().empty()) return;
    const Uuid id = trigger->uniqueIdentifier();
    State state;
    state.trigger = trigger;
    state.home = home;
    // Carried values are accepted for the same object only. A new trigger object under the same
    // identifier starts inactive, with nothing to restore.
    if (carried && carried->trigger == trigger) {
        state.active = carried->active;
        state.restore = std::move(carried->restore);
    }
    if (auto timer = std::dynamic_pointer_cast<TimerTrigger>(trigger)) {
        Timed timed{Timed::Kind::timer, false, 0};
        timed.fireDate = sys_seconds(timer->fireDate());
        if (timer->recurrence()) timed.rule = toCalendar(*timer->recurrence());
        state.timed.push_back(std::move(timed));
        // A trigger taken up again (re-enabled, linked anew) was counted before.
        if (!carried) logMissedFirings(*timer, zoneOf(home), nowSeconds());
    } else if (auto eventTrigger = std::dynamic_pointer_cast<EventTrigger>(trigger)) {
        // Start and end events are two lists with their own indexes, so index 0 occurs in both. A
        // timed entry needs `ends` together with the index to find its event again through
        // eventsOf.
        for (bool ends : {false, true}) {
            const auto& events = eventsOf(*eventTrigger, ends);
            for (std::size_t i = 0; i < events.size(); ++i) {
                const auto& event = events[i];
                if (auto range = std::dynamic_pointer_cast<CharacteristicThresholdRangeEvent>(event)) {
                    watch(range->characteristic(),
                          Watcher{id, ends, i, Watcher::Kind::range, range->thresholdRange(), Value()}, state);
                } else if (auto value = std::dynamic_pointer_cast<CharacteristicEvent>(event)) {
                    watch(value->characteristic(),
                          Watcher{id, ends, i, Watcher::Kind::value, NumberRange(), value->triggerValue()}, state);
                } else if (auto calendarEvent = std::dynamic_pointer_cast<CalendarEvent>(event)) {
                    Timed timed{Timed::Kind::calendar, ends, i};
                    timed.rule = toCalendar(calendarEvent->fireDateComponents());
                    state.timed.push_back(std::move(timed));
                } else if (auto solar = std::dynamic_pointer_cast<SignificantTimeEvent>(event)) {
                    Timed timed{Timed::Kind::significantTime, ends, i};
                    timed.rule = toCalendar(solar->offset());
                    // For any other significant event, solar stays empty; nextOf then logs that
                    // the event never fires and leaves it unscheduled.
                    if (solar->significantEvent() == SignificantEvent::sunrise) timed.solar = calendar::SignificantTime::sunrise;
                    if (solar->significantEvent() == SignificantEvent::sunset) timed.solar = calendar::SignificantTime::sunset;
                    state.timed.push_back(std::move(timed));
                }
            }
        }
    }
    // The state goes into the map before its events are scheduled, because schedule writes each
    // slot into the stored entry. A state that still has slots must not be overwritten here, as
    // its schedule entries would stay behind; syncTrigger therefore disarms first.
    auto& placed = states_.insert_or_assign(id, std::move(state)).first->second;
    auto now = nowSeconds();
    for (std::size_t i = 0; i < placed.timed.size(); ++i) schedule(id, placed, i, now);
}

void TriggerEngine::watch(const std::shared_ptr<Characteristic>& characteristic, Watcher watcher, State& state) {
    // An event whose characteristic is gone gets no watcher and so cannot fire.
    if (!characteristic) return;
    const Uuid id = characteristic->uniqueIdentifier();
    auto [it, added] = watches_.try_emplace(id);
    // The first watcher takes the present value as the baseline for the next update. Later
    // watchers of the same characteristic share that baseline and do not reset it.
    if (added) {
        it->second.characteristic = characteristic;
        it->second.last = characteristic->value();
    }
    it->second.watchers.push_back(std::move(watcher));
    // Listed once even if several events of the trigger watch it, since disarm removes all the
    // trigger's watchers of a characteristic in one go.
    if (std::find(state.watched.begin(), state.watched.end(), id) == state.watched.end()) state.watched.push_back(id);
}

void TriggerEngine::disarm(const Uuid& triggerId) {
    auto it = states_.find(triggerId);
    if (it == states_.end()) return;
    // Schedule entries name their state by identifier and index, so they must go before the state
    // does. onTimer looks the state up with at(), which throws for a missing one.
    for (std::size_t i = 0; i < it->second.timed.size(); ++i) unschedule(it->second, i);
    for (const auto& characteristic : it->second.watched) {
        auto watch = watches_.find(characteristic);
        if (watch == watches_.end()) continue;
        std::erase_if(watch->second.watchers, [&](const Watcher& w) { return w.trigger == triggerId; });
        // Erasing the empty watch forgets its last value too; a later watcher starts from the
        // value the characteristic has then.
        if (watch->second.watchers.empty()) watches_.erase(watch);
    }
    states_.erase(it);
}

void TriggerEngine::dropHome(const Uuid& home) {
    std::vector<Uuid> ids;
    for (const auto& [id, state] : states_) {
        if (state.home == home) ids.push_back(id);
    }
    for (const auto& id : ids) {
        disarm(id);
        // Forgets which messages were logged for the trigger, so they are told again if the home
        // comes back.
        toldOnce_.erase(id);
    }
    settings_.erase(home);
}

void TriggerEngine::rescheduleHome(const Uuid& home) {
    // The schedule is built anew in one pass rather than by taking out and putting back each
    // of the home's events: a change of zone or location moves every one of them, and a
    // sorted build costs far less than as many tree removals and insertions.
    auto now = nowSeconds();
    // Points into states_. That holds because nothing in this method adds or removes a state or
    // one of its timed entries.
    struct Entry {
        sys_seconds due;
        Timed* timed;
        const Uuid* trigger;
        std::size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(schedule_.size());
    for (auto& [id, state] : states_) {
        for (std::size_t i = 0; i < state.timed.size(); ++i) {
            Timed& timed = state.timed[i];
            // Events of other homes keep the time they have, which is read before the slot is
            // reset. Only this home's events are computed again, and those without a next instant
            // get no entry.
            auto due = state.home == home ? nextOf(state, timed, now) : timed.due();
            timed.slot.reset();  // the schedule is cleared below; the entries put it back
            if (due) entries.push_back({*due, &timed, &id, i});
        }
    }
    // Stable, so that events due at the same instant keep the order they were taken in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.due < b.due; });
    schedule_.clear();
    for (const auto& entry : entries) {
        // The entries come in order, so each belongs at the end and the hint spares the search.
        // For 07:00, 07:00 and 08:00 the two equal times stay in the order they were collected.
        entry.timed->slot = schedule_.emplace_hint(schedule_.end(), entry.due, std::make_pair(*entry.trigger, entry.index));
    }
    rearm();
}

// ---------------------------------------------------------------------------------------------
// Scheduling.

void TriggerEngine::unschedule(State& state, std::size_t index) {
    Timed& timed = state.timed[index];
    // No slot means that the event is not scheduled. The slot is an iterator into schedule_, so it
    // is reset once its entry is erased; using it again would be undefined.
    if (!timed.slot) return;
    schedule_.erase(*timed.slot);
    timed.slot.reset();
}

// Replaces the event's entry, if it has one, by its next instant after `after`. An event with no
// further instant stays without a slot. The timer is left alone, so the caller has to run rearm
// once it is done.
void TriggerEngine::schedule(const Uuid& trigger, State& state, std::size_t index, sys_seconds after) {
    unschedule(state, index);
    Timed& timed = state.timed[index];
    auto next = nextOf(state, timed, after);
    if (!next) return;
    timed.slot = schedule_.emplace(*next, std::make_pair(trigger, index));
}

std::optional<sys_seconds> TriggerEngine::nextOf(const State& state, Timed& timed, sys_seconds after) {
    // Reads only what arm() took into `timed`; the trigger and its event are looked at only to
    // say in the log why an event cannot be scheduled.
    const auto& zone = zoneOf(state.home);
    // Has three outcomes: an instant, an empty optional when the event has no further one, or an
    // error when it cannot be computed. Only the error is logged below.
    calendar::NextInstant next = std::optional<sys_seconds>();
    switch (timed.kind) {
        case Timed::Kind::timer:
            next = calendar::nextRecurrence(timed.fireDate, timed.rule, after, zone);
            break;
        case Timed::Kind::calendar:
            next = calendar::nextMatch(*timed.rule, after, zone);
            break;
        case Timed::Kind::significantTime: {
            auto place = locationOf(state.home);
            // A solar event needs both a place and a known kind. A missing place is not final:
            // setLocation reschedules the home, which brings the event here again.
            if (!place || !timed.solar) {
                const auto& trigger = *state.trigger;
                // The casts hold because arm makes entries of this kind for the events of an
                // EventTrigger only, and from SignificantTimeEvent objects.
                const auto& solar = static_cast<const SignificantTimeEvent&>(
                    *eventsOf(static_cast<const EventTrigger&>(trigger), timed.ends)[timed.event]);
                if (!place) {
                    auto home = trigger.home();
                    logOnce(trigger.uniqueIdentifier(), "location",
                            "Trigger " + quoted(trigger.name()) + ": the " + solar.significantEvent() +
                                " event cannot fire: the home " + quoted(home ? home->name() : std::string("?")) +
                                " has no location");
                } else {
                    logOnce(trigger.uniqueIdentifier(), "significant:" + solar.significantEvent(),
                            "Trigger " + quoted(trigger.name()) + ": the significant event " +
                                quoted(solar.significantEvent()) + " is not sunrise or sunset; it never fires");
                }
                return std::nullopt;
            }
            next = calendar::nextSignificantTime(*timed.solar, *timed.rule, after, place->latitude, place->longitude, zone);
            break;
        }
    }
    if (!next) {
        const auto& trigger = *state.trigger;
        // A timer entry has no event to describe, so its recurrence is named instead. The text is
        // also part of the key below, which lets two failing events of one trigger each be told
        // once.
        std::string what = timed.kind == Timed::Kind::timer
                               ? std::string("its recurrence")
                               : eventsOf(static_cast<const EventTrigger&>(trigger), timed.ends)[timed.event]->description();
        logOnce(trigger.uniqueIdentifier(), "error:" + what,
                "Trigger " + quoted(trigger.name()) + ": " + what + " cannot be scheduled: " + next.error());
        return std::nullopt;
    }
    return *next;
}

void TriggerEngine::logMissedFirings(const TimerTrigger& trigger, const calendar::TimeZone& zone, sys_seconds now) {
    std::optional<calendar::Components> recurrence;
    if (trigger.recurrence()) recurrence = toCalendar(*trigger.recurrence());
    // Firings after the last one this process ran, or from the fire date itself.
    sys_seconds from = trigger.lastFireDate() ? sys_seconds(*trigger.lastFireDate())
                                              : sys_seconds(trigger.fireDate()) - std::chrono::seconds(1);
    // The count begins after `from`. For a fire date of 07:00:00 and no firing so far, `from` is
    // 06:59:59, so the fire date itself counts and the log says "since 07:00:00". After a recorded
    // firing the count begins one second behind it.
    auto missed = calendar::missedFirings(trigger.fireDate(), recurrence, from, now, zone);
    // A count that could not be computed is passed over silently here; nextOf is the one that logs
    // a rule it cannot schedule.
    if (!missed || *missed == 0) return;
    triggerLog().info("Trigger \"%{public}s\" missed %{public}ld firing(s) while it was not running "
                      "(since %{public}s); they are not replayed",
                      trigger.name(), static_cast<long>(*missed),
                      formatWallClock(from + std::chrono::seconds(1), zone));
}

std::optional<sys_seconds> TriggerEngine::nextDue() const {
    if (schedule_.empty()) return std::nullopt;
    return schedule_.begin()->first;
}

// The schedule is sorted by time and not by trigger, so the trigger's own entries are compared
// instead. The result is empty for a trigger that is not armed or has nothing scheduled.
std::optional<sys_seconds> TriggerEngine::nextFiring(const Uuid& trigger) const {
    auto it = states_.find(trigger);
    if (it == states_.end()) return std::nullopt;
    std::optional<sys_seconds> earliest;
    for (const auto& timed : it->second.timed) {
        auto due = timed.due();
        if (due && (!earliest || *due < *earliest)) earliest = due;
    }
    return earliest;
}

// Keeps one loop timer for the earliest entry and none for an empty schedule. It can be called as
// often as needed, since it works from the present schedule and clock alone.
void TriggerEngine::rearm() {
    if (schedule_.empty()) {
        if (timer_) loop_.cancel(*timer_);
        timer_.reset();
        timerDeadline_.reset();
        return;
    }
    auto wait = std::chrono::duration_cast<runloop::Duration>(
        std::chrono::system_clock::time_point(schedule_.begin()->first) - wallNow());
    // The earliest entry may be overdue, for example after the clock was set forward; it is then
    // served without further delay.
    if (wait < runloop::Duration::zero()) wait = runloop::Duration::zero();
    // With 20 minutes to go, the timer wakes after 5, onTimer finds nothing due and its rearm
    // reads the wall clock again. A manual loop has no such limit, as its clock moves only when
    // driven.
    if (loop_.clockMode() == runloop::ClockMode::real) wait = std::min<runloop::Duration>(wait, kLongestRealWait);
    auto deadline = loop_.now() + wait;
    // A pending timer with the same deadline already does the job, so it is not cancelled and made
    // again.
    if (timer_ && timerDeadline_ == deadline) return;
    if (timer_) loop_.cancel(*timer_);
    timerDeadline_ = deadline;
    timer_ = loop_.after(wait, [this] {
        // Cleared before onTimer, whose own rearm would otherwise take the timer that has just run
        // for a pending one.
        timer_.reset();
        timerDeadline_.reset();
        onTimer();
    });
}

void TriggerEngine::onTimer() {
    auto now = nowSeconds();
    // Take every due event first: firing may change what is armed.
    std::vector<std::pair<Uuid, std::size_t>> due;
    while (!schedule_.empty() && schedule_.begin()->first <= now) {
        due.push_back(schedule_.begin()->second);
        // The lookup holds because disarm removes a state's entries together with the state. The
        // slot has to be reset along with the erase, or a later unschedule would erase through a
        // dead iterator.
        auto& state = states_.at(schedule_.begin()->second.first);
        state.timed[schedule_.begin()->second.second].slot.reset();
        schedule_.erase(schedule_.begin());
    }
    for (const auto& [id, index] : due) {
        auto it = states_.find(id);
        // An earlier firing of this pass may have led to this trigger being disarmed or taken up
        // anew, so it is looked up again and the index is checked against what it has now.
        if (it == states_.end() || index >= it->second.timed.size()) continue;
        const Timed timed = it->second.timed[index];
        std::string cause = describeTimed(it->second, timed);
        // The next instant is counted from now and not from the missed due time. An hourly event
        // due at 07:00 and noticed at 09:30 thus fires once and is next due at 10:00. It is
        // entered before the firing, which may replace the state.
        schedule(id, it->second, index, now);
        if (timed.ends) {
            end(id, cause);
        } else {
            fire(id, cause);
        }
    }
    rearm();
}

std::string TriggerEngine::describeTimed(const State& state, const Timed& timed) const {
    if (timed.kind == Timed::Kind::timer) {
        const auto& timer = static_cast<const TimerTrigger&>(*state.trigger);
        return timer.recurrence() ? "its timer (every " + timer.recurrence()->description() + ")" : "its fire date";
    }
    // Entries that are not of the timer kind are made by arm for event triggers only, which is
    // what this cast rests on.
    const auto& eventTrigger = static_cast<const EventTrigger&>(*state.trigger);
    const auto& event = eventsOf(eventTrigger, timed.ends)[timed.event];
    return timed.kind == Timed::Kind::calendar ? "the calendar event " + event->description()
                                               : "the significant time event " + event->description();
}

// Logs a message once per trigger and key. nextOf meets the same obstacle on every rescheduling
// and would otherwise repeat itself; the key names the reason, so different reasons are each told.
void TriggerEngine::logOnce(const Uuid& trigger, const std::string& key, const std::string& message) {
    auto& told = toldOnce_[trigger];
    if (std::find(told.begin(), told.end(), key) != told.end()) return;
    told.push_back(key);
    triggerLog().info("%{public}s", message);
}

// ---------------------------------------------------------------------------------------------
// Value events.

void TriggerEngine::characteristicDidUpdateValue(const std::shared_ptr<Characteristic>& characteristic) {
    auto it = watches_.find(characteristic->uniqueIdentifier());
    if (it == watches_.end()) return;
    // The new value becomes the baseline before anything fires, so an update that arrives during a
    // firing is compared with this value and not with the older one.
    Value previous = std::exchange(it->second.last, characteristic->value());
    const Value& current = it->second.last;
    // A report of the value it already had changes nothing.
    const bool changed = !sameReading(current, previous);
    // What fired it, for the log; made only for a firing (most values fire nothing).
    auto what = [&] { return characteristic->localizedDescription() + " " + current.description(); };
    // Matches are copied out before anything fires. A firing may lead to triggers being disarmed,
    // which changes the watcher list and can erase this whole watch while it is being walked.
    std::vector<std::pair<Watcher, std::string>> crossed;
    for (const auto& watcher : it->second.watchers) {
        // With a range of 20 to 25, a change from 19 to 21 fires and one from 21 to 23 does not. A
        // previous value that is no number counts as outside, so the first reading within the
        // range fires.
        if (watcher.kind == Watcher::Kind::range) {
            // A crossing into the range, not every value inside it.
            if (inRange(watcher.range, current) && !inRange(watcher.range, previous))
                crossed.emplace_back(watcher, what() + " entering " + watcher.range.description());
        } else if (changed) {
            // Without a trigger value every change fires. With one, only a change that arrives at
            // it does: for a trigger value of 1, going from 0 to 1 fires and a repeated 1 does
            // not.
            if (watcher.triggerValue.isAbsent()) {
                crossed.emplace_back(watcher, what() + " (changed from " + previous.description() + ")");
            } else if (sameReading(current, watcher.triggerValue)) {
                crossed.emplace_back(watcher, what() + " (its trigger value)");
            }
        }
    }
    for (const auto& [watcher, cause] : crossed) {
        if (watcher.ends) {
            end(watcher.trigger, "the value of " + cause);
        } else {
            fire(watcher.trigger, "the value of " + cause);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Firing and ending.

void TriggerEngine::fire(const Uuid& triggerId, const std::string& cause) {
    auto it = states_.find(triggerId);
    if (it == states_.end()) return;
    State& state = it->second;
    // A shared pointer of its own, so the trigger lives through the firing even if its state is
    // erased meanwhile.
    const auto trigger = state.trigger;
    if (!trigger->isEnabled() || trigger->actionSets().empty()) return;
    const auto& zone = zoneOf(state.home);
    auto now = nowSeconds();
    // Days and predicate belong to event triggers; a timer trigger passes straight on, as its
    // recurrence is already part of its schedule. Both tests use the same `now`, so they cannot
    // disagree about the day around midnight.
    if (auto eventTrigger = std::dynamic_pointer_cast<EventTrigger>(trigger)) {
        std::vector<calendar::Components> days;
        for (const auto& recurrence : eventTrigger->recurrences()) days.push_back(toCalendar(recurrence));
        if (!calendar::matchesAnyDay(days, now, zone)) {
            triggerLog().info("Trigger \"%{public}s\" did not fire on %{public}s: %{public}s is not one of its days",
                              trigger->name(), cause, formatWallClock(now, zone));
            return;
        }
        if (const auto& predicate = eventTrigger->predicate()) {
            auto verdict = evaluatePredicate(*predicate, now, zone);
            // A predicate that does not hold stops this firing only. The event has its next
            // instant scheduled already or stays watched, and the log gets the reason.
            if (!verdict.holds) {
                triggerLog().info("Trigger \"%{public}s\" did not fire on %{public}s: %{public}s", trigger->name(), cause,
                                  verdict.reason);
                return;
            }
        }
    }
    perform(trigger, state.home, &state, cause, {});
}

// Runs the trigger's action sets on request, whether or not it is enabled and without asking its
// days or predicate. The writes and the record of the firing are the same as for a firing by an
// event.
void TriggerEngine::runNow(const std::shared_ptr<Trigger>& given, Completion done) {
    // The trigger as this engine's manager holds it (a screen may hold another manager's).
    auto givenHome = given ? given->home() : nullptr;
    auto home = givenHome ? manager_.homeWithIdentifier(givenHome->uniqueIdentifier()) : nullptr;
    auto trigger = home ? home->triggerWithIdentifier(given->uniqueIdentifier()) : nullptr;
    if (!trigger) return errors::complete(std::move(done), errors::objectNotFound("trigger"));
    if (trigger->actionSets().empty())
        return errors::complete(std::move(done), errors::invalidParameter("The trigger has no action sets to run."));
    auto it = states_.find(trigger->uniqueIdentifier());
    // A trigger that is not armed, such as a disabled one, has no state. perform then runs its
    // writes but keeps no values for a later end.
    State* state = it != states_.end() && it->second.trigger == trigger ? &it->second : nullptr;
    // Told on a later turn even when no write had to wait.
    Completion posted;
    // Wrapped only if there is a completion: perform takes an empty one to mean that nobody waits,
    // and a wrapper around nothing would look like a waiting caller.
    if (done) {
        posted = [&loop = loop_, done = std::move(done)](OptionalError error) {
            loop.post([done, error] { done(error); });
        };
    }
    perform(trigger, home->uniqueIdentifier(), state, "a request to run it now", std::move(posted));
}

// Shared by event firings and runNow: records the firing, keeps the values about to be replaced
// where an end may follow, then starts the writes of all action sets. `state` may be null, and
// `done` may be empty.
void TriggerEngine::perform(const std::shared_ptr<Trigger>& trigger, const Uuid& home, State* state,
                            const std::string& cause, Completion done) {
    const auto& zone = zoneOf(home);
    auto now = nowSeconds();
    auto eventTrigger = std::dynamic_pointer_cast<EventTrigger>(trigger);
    const bool hasEndEvents = eventTrigger && !eventTrigger->endEvents().empty();
    // Set on the trigger at once, while the record for storage is committed separately, so
    // lastFireDate is right even if storing fails.
    ModelWriter::takeFireDate(*trigger, Date(now));
    // didApplyChange has no handler of its own for this change, so if it comes back there the
    // trigger is not taken up anew and `state` stays valid for the steps below.
    store(change::TriggerFired{home, trigger->uniqueIdentifier(), Date(now)});
    triggerLog().info("Trigger \"%{public}s\" fired on %{public}s at %{public}s", trigger->name(), cause,
                      formatWallClock(now, zone));
    // A trigger that can end keeps what its writes replace (the first firing's, until it ends).
    if (state && hasEndEvents && !state->active) {
        // The present values are read before the writes start. If a lamp at 10 is set to 100 and
        // the trigger fires again before it ends, active is still set and the kept value remains
        // 10, not 100.
        state->active = true;
        state->restore.clear();
        for (const auto& set : trigger->actionSets()) {
            for (const auto& action : set->actions()) {
                const auto& characteristic = action->characteristic();
                if (!characteristic) continue;
                // Two actions may write the same characteristic. One entry is enough, and a second
                // would make end write the same value twice.
                bool seen = std::any_of(state->restore.begin(), state->restore.end(),
                                        [&](const auto& entry) { return entry.first == characteristic; });
                if (!seen) state->restore.emplace_back(characteristic, characteristic->value());
            }
        }
    }
    std::shared_ptr<FiringOutcome> outcome;
    if (done) {
        outcome = std::make_shared<FiringOutcome>();
        outcome->done = std::move(done);
        // The full count is in place before the first runWrites, which may finish an empty action
        // set at once. An action set without actions counts too, since runWrites reports it.
        outcome->pending = trigger->actionSets().size();
    }
    for (const auto& set : trigger->actionSets()) {
        auto report = std::make_shared<WriteReport>();
        report->outcome = outcome;
        report->heading = "Trigger " + quoted(trigger->name()) + ", action set " + quoted(set->name());
        report->verb = "writes succeeded";
        // The two lists run in parallel: labels[i] names writes[i] in the log, so each action must
        // add to both.
        std::vector<std::pair<std::shared_ptr<Characteristic>, Value>> writes;
        std::vector<std::string> labels;
        for (const auto& action : set->actions()) {
            writes.emplace_back(action->characteristic(), action->targetValue());
            labels.push_back(action->description());
        }
        runWrites(report, writes, labels);
    }
}

// Puts back what the first firing replaced. An end event that comes while no firing is active does
// nothing, so a second end in a row has no effect.
void TriggerEngine::end(const Uuid& triggerId, const std::string& cause) {
    auto it = states_.find(triggerId);
    if (it == states_.end() || !it->second.active) return;
    State& state = it->second;
    // The state is marked as ended and emptied before the writes begin, because restoring a value
    // may itself cause value events. The values move to a local list that no longer depends on the
    // state.
    state.active = false;
    auto restore = std::move(state.restore);
    state.restore.clear();
    // A characteristic that had no value when the trigger fired offers nothing to go back to and
    // keeps what the firing wrote.
    std::erase_if(restore, [](const auto& entry) { return entry.second.isAbsent(); });
    triggerLog().info("Trigger \"%{public}s\" ended on %{public}s", state.trigger->name(), cause);
    auto report = std::make_shared<WriteReport>();
    report->heading = "Trigger " + quoted(state.trigger->name()) + " ended";
    report->verb = "values restored";
    // Filled after the absent values were taken out, so that each label stands at the index of its
    // write.
    std::vector<std::string> labels;
    for (const auto& [characteristic, value] : restore) {
        labels.push_back(characteristic->localizedDescription() + " := " + value.description());
    }
    runWrites(report, restore, labels);
}

}  // namespace hk
