#pragma once

#include "platform/calendar/Components.h"
#include "platform/calendar/SignificantTime.h"
#include "platform/calendar/TimeZone.h"
#include "platform/hk/Forward.h"
#include "platform/hk/GeoLocation.h"
#include "platform/hk/NumberRange.h"
#include "platform/hk/StorageChange.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hk {

// Runs the automations of a home manager's homes: every enabled trigger that has action sets
// fires when one of its events happens and then runs its action sets on the devices, each
// characteristic write through Characteristic::writeValue (so through the accessory's link,
// with the platform's checks and fault injection, as a screen's write goes).
//
// What fires a trigger:
// - a characteristic event, when its characteristic's value changes to the event's trigger
//   value (compared as predicates compare), or on any change when the event has none; a
//   report of the value it already had is no change;
// - a threshold range event, when its characteristic's value enters the range from outside;
// - a calendar event, when the wall clock of the home's time zone matches its components;
// - a significant time event, at sunrise or sunset plus its offset at the home's location
//   (never without a location: the log says so once);
// - a timer trigger, at its fire date and then at each recurrence. Firings that fell while the
//   engine was not running are logged as missed and not replayed.
// At the moment of firing, an event trigger's recurrences must match the day and its predicate
// must hold; otherwise it does not fire and the log gives the reason. End events end a trigger
// that fired: the characteristics its action sets wrote get back the values they had before.
//
// The home manager feeds it: its homes once loaded (start), every change it applies
// (didApplyChange) and every value a device reports (characteristicDidUpdateValue). Timed
// events wait on one loop timer, armed for the earliest due firing; value events are looked
// up by characteristic, so a value no trigger watches costs one hash lookup.
//
// Time: the loop's clock says when timers fire; the wall clock (system_clock, or whatever
// setWallClock or the platform's wallClock installs) says what time it is. With the loop's
// manual clock and no clock installed, the wall clock starts at 1970-01-01 00:00:00 UTC and
// moves with the loop.
class TriggerEngine {
public:
    using Location = GeoLocation;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    TriggerEngine(HomeManager& manager, runloop::RunLoop& loop);
    ~TriggerEngine();
    TriggerEngine(const TriggerEngine&) = delete;
    TriggerEngine& operator=(const TriggerEngine&) = delete;

    // --- Time and place ---

    // Replaces the wall clock and schedules every timed event anew.
    void setWallClock(WallClock clock);
    // Makes the wall clock show `wallNow` at the loop's current time and move with the loop's clock.
    void anchorWallClock(std::chrono::sys_seconds wallNow) { setWallClock(anchoredClock(loop_, wallNow)); }
    // A wall clock that shows `wallNow` at the loop's current time and moves with the loop's clock.
    static WallClock anchoredClock(runloop::RunLoop& loop, std::chrono::sys_seconds wallNow);
    std::chrono::system_clock::time_point wallNow() const;

    // A home's time zone (default: machineTimeZone()) and location (default: none), as kept
    // with the home. Setting either schedules the home's timed events anew and stores it
    // with the home (when the manager has it).
    void setTimeZone(const Uuid& home, calendar::TimeZone zone);
    calendar::TimeZone timeZone(const Uuid& home) const;
    void setLocation(const Uuid& home, std::optional<Location> location);
    std::optional<Location> location(const Uuid& home) const;
    // The machine's zone: $TZ, else /etc/localtime, else UTC.
    static calendar::TimeZone machineTimeZone();

    // --- Fed by the home manager ---

    // Takes up every trigger of these homes (the manager's homes once loaded).
    void start(const std::vector<std::shared_ptr<Home>>& homes);
    // A change the manager applied to its model: triggers added, removed, enabled or linked to
    // action sets, homes added or removed, a characteristic's value written.
    void didApplyChange(const StorageChange& change);
    // A characteristic's value in the model changed (a device reported it).
    void characteristicDidUpdateValue(const std::shared_ptr<Characteristic>& characteristic);

    // --- Running by hand ---

    // Runs a trigger's action sets now, as a firing does (its events, recurrences and
    // predicate are not asked, and a disabled trigger runs too): the same writes, log lines
    // and last fire date. `done` hears, once every write completed, the first failure's error
    // (none when all succeeded). Errors: a trigger in no home of the manager
    // (objectNotFound), a trigger without action sets (invalidParameter).
    void runNow(const std::shared_ptr<Trigger>& trigger, Completion done);

    // --- Inspection ---

    // When a trigger's next timed event (start or end) is due; none when it waits for none.
    std::optional<std::chrono::sys_seconds> nextFiring(const Uuid& trigger) const;
    // The earliest due timed event of all.
    std::optional<std::chrono::sys_seconds> nextDue() const;
    // Whether a trigger is taken up (enabled, with action sets, in a home).
    bool isArmed(const Uuid& trigger) const { return states_.count(trigger) != 0; }

private:
    // Due instant → (trigger, index into its State::timed).
    using Schedule = std::multimap<std::chrono::sys_seconds, std::pair<Uuid, std::size_t>>;

    // A timed event of a trigger: its timer, or one of its calendar or significant time events.
    struct Timed {
        enum class Kind { timer, calendar, significantTime };
        Kind kind = Kind::timer;
        bool ends = false;      // an end event
        std::size_t event = 0;  // index into events() or endEvents()
        // What its next firing is computed from, taken from the trigger when it is taken up (a
        // trigger's timing does not change while it is armed), so that scheduling reads no
        // trigger or event: a timer's recurrence, a calendar event's components, a solar
        // event's offset.
        std::optional<calendar::Components> rule;
        std::chrono::sys_seconds fireDate{};                // a timer's first firing
        std::optional<calendar::SignificantTime> solar;     // sunrise or sunset; none: neither
        // Its entry in the schedule while it is due, so that taking it out needs no search
        // among the many events due at the same instant.
        std::optional<Schedule::iterator> slot;
        std::optional<std::chrono::sys_seconds> due() const {
            return slot ? std::optional<std::chrono::sys_seconds>((*slot)->first) : std::nullopt;
        }
    };
    struct State {
        std::shared_ptr<Trigger> trigger;
        Uuid home;
        std::vector<Timed> timed;
        std::vector<Uuid> watched;  // characteristics whose values it watches
        // Between a firing and its end: the values the firing's writes replaced.
        bool active = false;
        std::vector<std::pair<std::shared_ptr<Characteristic>, Value>> restore;
    };
    // One event watching a characteristic: a threshold range (fires on entering the range)
    // or a characteristic event (fires on a change to its trigger value, or on any change).
    struct Watcher {
        enum class Kind { range, value };
        Uuid trigger;
        bool ends = false;
        std::size_t event = 0;
        Kind kind = Kind::range;
        NumberRange range;
        Value triggerValue;
    };
    struct Watch {
        std::shared_ptr<Characteristic> characteristic;
        Value last;  // the value the last check saw, to tell a crossing
        std::vector<Watcher> watchers;
    };
    struct HomeSettings {
        std::optional<calendar::TimeZone> zone;
        std::optional<Location> location;
    };

    std::chrono::sys_seconds nowSeconds() const;
    const calendar::TimeZone& zoneOf(const Uuid& home) const;
    std::optional<Location> locationOf(const Uuid& home) const;

    void syncHome(const Uuid& home);
    void syncTrigger(const Uuid& home, const Uuid& trigger);
    void arm(const std::shared_ptr<Trigger>& trigger, const Uuid& home, State* carried);
    void disarm(const Uuid& trigger);
    void dropHome(const Uuid& home);
    void rescheduleHome(const Uuid& home);
    // The zone and location kept with a home, as its settings here.
    void adoptSettings(const Home& home);
    // Commits a change of what the engine keeps with the homes; a failure is logged.
    void store(StorageChange change);

    void schedule(const Uuid& trigger, State& state, std::size_t index, std::chrono::sys_seconds after);
    void unschedule(State& state, std::size_t index);
    std::optional<std::chrono::sys_seconds> nextOf(const State& state, Timed& timed, std::chrono::sys_seconds after);
    void logMissedFirings(const TimerTrigger& trigger, const calendar::TimeZone& zone, std::chrono::sys_seconds now);
    void rearm();
    void onTimer();

    void watch(const std::shared_ptr<Characteristic>& characteristic, Watcher watcher, State& state);
    void fire(const Uuid& trigger, const std::string& cause);
    // Records the firing and runs the action sets; `state` (none for a trigger not taken up)
    // keeps what its writes replace when the trigger has end events.
    void perform(const std::shared_ptr<Trigger>& trigger, const Uuid& home, State* state, const std::string& cause,
                 Completion done);
    void end(const Uuid& trigger, const std::string& cause);
    std::string describeTimed(const State& state, const Timed& timed) const;
    void logOnce(const Uuid& trigger, const std::string& key, const std::string& message);

    HomeManager& manager_;
    runloop::RunLoop& loop_;
    WallClock wallClock_;
    std::unordered_map<Uuid, State> states_;
    std::unordered_map<Uuid, Watch> watches_;
    Schedule schedule_;
    std::unordered_map<Uuid, HomeSettings> settings_;
    // What was logged once per trigger (a missing location, an unusable event ...).
    std::unordered_map<Uuid, std::vector<std::string>> toldOnce_;
    std::optional<runloop::TimerId> timer_;
    std::optional<runloop::TimePoint> timerDeadline_;
};

}  // namespace hk
