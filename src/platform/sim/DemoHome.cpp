/*
 * Turns the JSON description of a demo home into a checked `DemoHome`. `loadDefault` finds the
 * bundled file, `loadFile` reads it, and `parse` runs a `DemoParser` over the document. The parser
 * goes section by section in an order that lets later ones refer to earlier ones by name: rooms,
 * accessories, action sets, triggers, then nearby accessories. Kinds, characteristics and value
 * bounds are checked against the catalog. The first problem ends the parse with an exception that
 * `parse` turns into a failure, so a caller gets a complete home or an error text, not a partly
 * filled one.
 */
#include "platform/sim/DemoHome.h"

#include "platform/hk/Text.h"
#include "platform/resources/Resources.h"
#include "platform/sim/Device.h"
#include "platform/sim/ResourceText.h"
#include "platform/sim/Random.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

namespace sim {

namespace {

// A serial number that stays the same from run to run: the kind's prefix and a hash of the name.
std::string serialFor(const DeviceKind& kind, const std::string& name) {
    // The mask keeps 24 bits, so at most six hexadecimal digits and the terminator are written.
    // Two names can share those bits; if their prefixes are equal too, the parser refuses the
    // second serial number.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06llX",
                  static_cast<unsigned long long>(seedFromText(name) & 0xFFFFFFull));
    return kind.serialPrefix + "-" + digits;
}

// Reads a set of calendar components; those the JSON leaves out stay unset. A new component has to
// be added to the allowed names and to the table below, or it is refused or ignored.
hk::DateComponents dateComponents(const base::JsonReader& r) {
    r.allowOnly({"era", "year", "month", "day", "hour", "minute", "second", "weekday", "weekdayOrdinal", "quarter",
                 "weekOfMonth", "weekOfYear", "yearForWeekOfYear", "calendar", "timeZone"});
    hk::DateComponents c;
    // Pointers to members let one loop apply the same checks to the numeric components. The
    // calendar and time zone are texts and are read after it.
    const std::pair<const char*, std::optional<long> hk::DateComponents::*> fields[] = {
        {"era", &hk::DateComponents::era},
        {"year", &hk::DateComponents::year},
        {"month", &hk::DateComponents::month},
        {"day", &hk::DateComponents::day},
        {"hour", &hk::DateComponents::hour},
        {"minute", &hk::DateComponents::minute},
        {"second", &hk::DateComponents::second},
        {"weekday", &hk::DateComponents::weekday},
        {"weekdayOrdinal", &hk::DateComponents::weekdayOrdinal},
        {"quarter", &hk::DateComponents::quarter},
        {"weekOfMonth", &hk::DateComponents::weekOfMonth},
        {"weekOfYear", &hk::DateComponents::weekOfYear},
        {"yearForWeekOfYear", &hk::DateComponents::yearForWeekOfYear},
    };
    for (const auto& [name, member] : fields) {
        if (auto v = r.optionalNumber(name)) {
            if (*v != static_cast<double>(static_cast<long>(*v)) || *v < -100000 || *v > 100000) {
                r.field(name).fail("must be a whole number");
            }
            c.*member = static_cast<long>(*v);
        }
    }
    c.calendar = r.optionalText("calendar");
    c.timeZone = r.optionalText("timeZone");
    if (c.isEmpty()) r.fail("no date component is set");
    return c;
}

// "2026-01-05T06:45:00Z"
hk::Date dateText(const base::JsonReader& r) {
    const std::string text = r.asText();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char end = 0;
    // The length test is needed because sscanf ignores whatever follows the last conversion. The
    // count reaches 7 only if the closing character was read as well.
    const bool shaped = text.size() == 20 && std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h,
                                                         &mi, &s, &end) == 7 && end == 'Z';
    const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                          std::chrono::day(static_cast<unsigned>(d))};
    // `day.ok()` refuses dates such as 2026-02-30. The tests against 0 are there because %2d also
    // accepts a sign, so "-5" would pass as an hour. A seconds value of 60 is refused.
    if (!shaped || !day.ok() || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) {
        r.fail("\"" + text + "\" is not a date of the form 2026-01-05T06:45:00Z");
    }
    return hk::Date(std::chrono::sys_days(day).time_since_epoch() + std::chrono::hours(h) + std::chrono::minutes(mi) +
                    std::chrono::seconds(s));
}

// Compares the whole text with each symbol, so "<" and "<=" cannot be confused whatever the
// table's order. Reaching the end means that none matched.
hk::PredicateOperator operatorText(const base::JsonReader& r) {
    const std::string text = r.asText();
    const std::pair<const char*, hk::PredicateOperator> ops[] = {
        {"<", hk::PredicateOperator::lessThan},          {"<=", hk::PredicateOperator::lessThanOrEqualTo},
        {">", hk::PredicateOperator::greaterThan},       {">=", hk::PredicateOperator::greaterThanOrEqualTo},
        {"==", hk::PredicateOperator::equalTo},          {"!=", hk::PredicateOperator::notEqualTo},
    };
    for (const auto& [symbol, op] : ops) {
        if (text == symbol) return op;
    }
    r.fail("unknown operator \"" + text + "\" (<, <=, >, >=, ==, !=)");
}

// Holds what has to be remembered across the sections of one document, namely the names and serial
// numbers already used. An object therefore serves for one `run`; a second would meet its own
// names as duplicates.
class DemoParser {
public:
    DemoParser(const base::JsonReader& root, const Catalog& catalog) : root_(root), catalog_(catalog) {}

    // The order of the sections matters: an accessory's room is looked up in `rooms_`, actions and
    // events look up accessories in the partly built `home`, and triggers look up its action sets.
    // Moving a section ahead of what it refers to would make valid names fail.
    DemoHome run() {
        root_.allowOnly({"formatVersion", "home", "rooms", "accessories", "actionSets", "triggers", "nearby"});
        if (root_.number("formatVersion") != 1) root_.field("formatVersion").fail("only format version 1 is understood");
        DemoHome home;
        home.name = root_.text("home");
        if (hk::text::isBlank(home.name)) root_.field("home").fail("the home needs a name");
        for (const base::JsonReader& r : root_.field("rooms").elements()) {
            std::string room = r.asText();
            if (hk::text::isBlank(room)) r.fail("a room needs a name");
            if (!rooms_.insert(room).second) r.fail("a second room named \"" + room + "\"");
            home.rooms.push_back(std::move(room));
        }
        for (const base::JsonReader& r : root_.field("accessories").elements()) {
            home.accessories.push_back(accessory(r, Place::home));
        }
        if (auto list = root_.optionalField("actionSets")) {
            std::set<std::string> seen;
            for (const base::JsonReader& r : list->elements()) {
                // The set is stored before its name is tested for a duplicate. That leaves nothing
                // behind, since the failure discards the whole home.
                home.actionSets.push_back(actionSet(r, home));
                if (!seen.insert(home.actionSets.back().name).second) {
                    r.fail("a second action set named \"" + home.actionSets.back().name + "\"");
                }
            }
        }
        if (auto list = root_.optionalField("triggers")) {
            std::set<std::string> seen;
            for (const base::JsonReader& r : list->elements()) {
                home.triggers.push_back(trigger(r, home));
                if (!seen.insert(home.triggers.back().name).second) {
                    r.fail("a second trigger named \"" + home.triggers.back().name + "\"");
                }
            }
        }
        // Nearby accessories share the name and serial number sets with those of the home, so
        // neither may repeat across the two. They go into a list of their own, which actions and
        // triggers do not search.
        if (auto list = root_.optionalField("nearby")) {
            for (const base::JsonReader& r : list->elements()) {
                DemoNearby n;
                n.accessory = accessory(r, Place::nearby);
                n.setupCode = r.text("setupCode");
                if (!isSetupCodeText(n.setupCode)) {
                    r.field("setupCode").fail("\"" + n.setupCode + "\" is not a set-up code of the form 123-45-678");
                }
                home.nearby.push_back(std::move(n));
            }
        }
        return home;
    }

private:
    // Where an accessory stands decides what it may say: a room only in the home (nearby
    // ones get theirs when they are set up), a set-up code only nearby, bridged accessories
    // only on a bridge that is not itself bridged.
    enum class Place { home, bridgedInHome, nearby, bridgedNearby };

    // Reads one accessory and, for a bridge, calls itself for the accessories behind it. `place`
    // selects the allowed fields and is passed on in its bridged form, which ends the recursion
    // after one level.
    DemoAccessory accessory(const base::JsonReader& raw, Place place) {
        DemoAccessory a;
        a.name = raw.text("name");
        // The name is read from the unlabelled reader first, so that the reader used from here on
        // can carry it as its label.
        const base::JsonReader r = raw.labelled(a.name);
        const bool inHome = place == Place::home || place == Place::bridgedInHome;
        const bool mayBeBridge = place == Place::home || place == Place::nearby;
        if (place == Place::nearby) {
            r.allowOnly({"name", "kind", "serialNumber", "reachable", "values", "bridged", "setupCode"});
        } else if (inHome) {
            r.allowOnly({"name", "kind", "room", "serialNumber", "reachable", "reachabilityCycle", "values", "bridged"});
        } else {
            r.allowOnly({"name", "kind", "serialNumber", "reachable", "reachabilityCycle", "values"});
        }
        if (hk::text::isBlank(a.name)) r.field("name").fail("an accessory needs a name");
        // Actions, events and predicates refer to accessories by name alone, so a name must be
        // unique across the home, its bridges and the nearby list. A bridge enters its own name
        // before those of its bridged accessories.
        if (!names_.insert(a.name).second) r.fail("a second accessory named \"" + a.name + "\"");
        a.kind = r.text("kind");
        auto kind = catalog_.kind(a.kind);
        if (!kind) r.field("kind").fail("unknown kind \"" + a.kind + "\"");
        if (auto room = r.optionalText("room")) {
            if (!rooms_.count(*room)) r.field("room").fail("no room named \"" + *room + "\" in the home");
            a.room = room;
        }
        a.serialNumber = r.optionalText("serialNumber").value_or(serialFor(*kind, a.name));
        // Written and derived serial numbers go through the same set, so a derived one may not
        // equal one that the file gives elsewhere.
        if (!serials_.insert(a.serialNumber).second) r.fail("a second accessory with the serial number " + a.serialNumber);
        a.reachable = r.flag("reachable", true);
        if (auto cycle = r.optionalField("reachabilityCycle")) {
            cycle->allowOnly({"offSeconds", "onSeconds"});
            // A cycle needs an accessory that starts reachable, so "reachable": false together
            // with a cycle is refused instead of one overriding the other.
            if (!a.reachable) cycle->fail("an accessory that starts unreachable cannot also come and go");
            DemoAccessory::ReachabilityCycle c;
            c.offSeconds = cycle->number("offSeconds");
            c.onSeconds = cycle->number("onSeconds");
            for (const auto& [name, seconds] : {std::pair{"offSeconds", c.offSeconds}, std::pair{"onSeconds", c.onSeconds}}) {
                // Both phases last from one second to one day, limits included.
                if (!(seconds >= 1 && seconds <= 86400)) cycle->field(name).fail("must be between 1 and 86400 seconds");
            }
            a.reachabilityCycle = c;
        }
        if (auto values = r.optionalField("values")) {
            // A device of the kind checks each value exactly as it will when the demo runs.
            auto device = Device::make(kind, a.name, a.serialNumber, 0);
            for (const auto& [key, v] : values->members()) {
                const DeviceValue raw = readDeviceValue(v);
                if (auto error = device->setValue(key, raw)) v.fail(error->message);
                // Both dereferences rely on `setValue` having accepted the key and the value just
                // above, so this line must stay after that check. The value is kept in the
                // characteristic's own format, not as the JSON wrote it.
                a.values.emplace_back(key, *coerceValue(kind->characteristic(key)->format, raw));
            }
        }
        if (auto bridged = r.optionalField("bridged")) {
            if (!kind->bridge) bridged->fail("only a bridge has bridged accessories; \"" + a.kind + "\" is none");
            // Reached for a bridged accessory of the home, whose allowed fields include "bridged".
            // For one behind a nearby bridge, `allowOnly` has already refused the field.
            if (!mayBeBridge) bridged->fail("a bridged accessory cannot be a bridge itself");
            for (const base::JsonReader& b : bridged->elements()) {
                a.bridged.push_back(accessory(b, inHome ? Place::bridgedInHome : Place::bridgedNearby));
            }
            if (a.bridged.empty()) bridged->fail("a bridge needs at least one bridged accessory");
        }
        return a;
    }

    // The kind definition of an accessory of the home and one of its characteristics.
    const CharacteristicDefinition& characteristicOf(const base::JsonReader& r, const DemoHome& home, std::string& accessoryName,
                                               std::string& key) {
        accessoryName = r.text("accessory");
        key = r.text("characteristic");
        // The lookup covers bridged accessories of the home too, but not nearby ones. The names
        // read above go back through the two reference parameters, so the caller can store them.
        const DemoAccessory* a = home.accessory(accessoryName);
        if (!a) r.field("accessory").fail("no accessory named \"" + accessoryName + "\" in the home");
        // The kind is used without a test because `accessory` refuses an unknown kind before the
        // accessory can enter the home.
        const CharacteristicDefinition* definition = catalog_.kind(a->kind)->characteristic(key);
        if (!definition) r.field("characteristic").fail("\"" + accessoryName + "\" has no characteristic \"" + key + "\"");
        return *definition;
    }

    // Converts a JSON value to the characteristic's format and checks its bounds. Actions and
    // comparison predicates both use it, so a predicate cannot compare with a value outside the
    // range.
    DeviceValue valueFor(const base::JsonReader& r, const CharacteristicDefinition& definition) {
        const DeviceValue raw = readDeviceValue(r);
        auto v = coerceValue(definition.format, raw);
        auto n = v ? numericValue(*v) : std::nullopt;
        // A missing bound is replaced by the value itself, which makes that comparison true. With
        // a maximum of 100 and no minimum, 120 passes the first test and fails the second. Values
        // of formats that are not numeric skip the bounds.
        const bool inside = !n || !isNumericFormat(definition.format) ||
                            (*n >= definition.minimum.value_or(*n) && *n <= definition.maximum.value_or(*n));
        if (!v || !inside) r.fail(describeValue(raw) + " does not fit \"" + definition.key + "\"");
        return *v;
    }

    // Checks the set on its own; `run` tests whether the name is already taken. An empty list of
    // actions is accepted.
    DemoActionSet actionSet(const base::JsonReader& raw, const DemoHome& home) {
        DemoActionSet set;
        set.name = raw.text("name");
        const base::JsonReader r = raw.labelled(set.name);
        r.allowOnly({"name", "actions"});
        if (hk::text::isBlank(set.name)) r.field("name").fail("an action set needs a name");
        for (const base::JsonReader& a : r.field("actions").elements()) {
            a.allowOnly({"accessory", "characteristic", "value"});
            DemoAction action;
            const CharacteristicDefinition& definition = characteristicOf(a, home, action.accessory, action.characteristic);
            // Write access matters only here: events and predicates may also name characteristics
            // that can merely be read.
            if (!definition.writable) a.fail("\"" + action.characteristic + "\" cannot be written");
            action.value = valueFor(a.field("value"), definition);
            set.actions.push_back(std::move(action));
        }
        return set;
    }

    // The kind is read before the field names are checked, because each kind allows different
    // ones. A field that belongs to another kind is therefore an error and is not silently
    // dropped.
    DemoEvent event(const base::JsonReader& r, const DemoHome& home) {
        DemoEvent e;
        const std::string kind = r.text("kind");
        if (kind == "threshold") {
            r.allowOnly({"kind", "accessory", "characteristic", "min", "max"});
            e.kind = DemoEvent::Kind::threshold;
            const CharacteristicDefinition& definition = characteristicOf(r, home, e.accessory, e.characteristic);
            if (!isNumericFormat(definition.format)) r.fail("a threshold needs a numeric characteristic");
            if (auto v = r.optionalNumber("min")) e.minimum = static_cast<float>(*v);
            if (auto v = r.optionalNumber("max")) e.maximum = static_cast<float>(*v);
            if (!e.minimum && !e.maximum) r.fail("a threshold needs \"min\", \"max\" or both");
            // Both limits are compared after the conversion to float, as they are stored. Equal
            // limits are allowed, and with just one of them the range is open on the other side.
            if (e.minimum && e.maximum && *e.minimum > *e.maximum) r.fail("min is above max");
        } else if (kind == "calendar") {
            r.allowOnly({"kind", "fireDate"});
            e.kind = DemoEvent::Kind::calendar;
            e.fireDate = dateComponents(r.field("fireDate"));
        } else if (kind == "significantTime") {
            r.allowOnly({"kind", "event", "offset"});
            e.kind = DemoEvent::Kind::significantTime;
            e.significantEvent = r.text("event");
            if (e.significantEvent != "sunrise" && e.significantEvent != "sunset") {
                r.field("event").fail("must be \"sunrise\" or \"sunset\"");
            }
            if (auto offset = r.optionalField("offset")) e.offset = dateComponents(*offset);
        } else {
            r.field("kind").fail("unknown event kind \"" + kind + "\" (threshold, calendar, significantTime)");
        }
        return e;
    }

    // Reads the fields of one kind, timer or event, and then those that both share. The
    // accessories and action sets it names must already be in `home`.
    DemoTrigger trigger(const base::JsonReader& raw, const DemoHome& home) {
        DemoTrigger t;
        t.name = raw.text("name");
        const base::JsonReader r = raw.labelled(t.name);
        if (hk::text::isBlank(t.name)) r.field("name").fail("a trigger needs a name");
        const std::string kind = r.text("kind");
        if (kind == "timer") {
            r.allowOnly({"kind", "name", "enabled", "actionSets", "fireDate", "recurrence"});
            t.kind = DemoTrigger::Kind::timer;
            t.fireDate = dateText(r.field("fireDate"));
            if (auto rec = r.optionalField("recurrence")) t.recurrence = dateComponents(*rec);
        } else if (kind == "event") {
            r.allowOnly({"kind", "name", "enabled", "actionSets", "events", "endEvents", "recurrences", "predicate"});
            t.kind = DemoTrigger::Kind::event;
            for (const base::JsonReader& e : r.field("events").elements()) t.events.push_back(event(e, home));
            // Starting events are required, whereas end events, recurrences and the predicate may
            // be absent.
            if (t.events.empty()) r.field("events").fail("an event trigger needs at least one event");
            if (auto list = r.optionalField("endEvents")) {
                for (const base::JsonReader& e : list->elements()) t.endEvents.push_back(event(e, home));
            }
            if (auto list = r.optionalField("recurrences")) {
                for (const base::JsonReader& c : list->elements()) t.recurrences.push_back(dateComponents(c));
            }
            if (auto p = r.optionalField("predicate")) t.predicate = predicate(*p, home);
        } else {
            r.field("kind").fail("unknown trigger kind \"" + kind + "\" (timer, event)");
        }
        // A trigger that does not say otherwise is disabled.
        t.enabled = r.flag("enabled", false);
        if (auto list = r.optionalField("actionSets")) {
            for (const base::JsonReader& a : list->elements()) {
                const std::string name = a.asText();
                bool found = false;
                // Action sets are kept by name, not by pointer, in the order given. A name listed
                // twice is stored twice.
                for (const DemoActionSet& s : home.actionSets) found = found || s.name == name;
                if (!found) a.fail("no action set named \"" + name + "\"");
                t.actionSets.push_back(name);
            }
        }
        return t;
    }

    // A predicate is a single comparison or a single time window; the two do not combine or nest.
    DemoPredicate predicate(const base::JsonReader& r, const DemoHome& home) {
        DemoPredicate p;
        const std::string kind = r.text("kind");
        if (kind == "comparison") {
            r.allowOnly({"kind", "accessory", "characteristic", "operator", "value"});
            p.kind = DemoPredicate::Kind::comparison;
            const CharacteristicDefinition& definition = characteristicOf(r, home, p.accessory, p.characteristic);
            p.operatorType = operatorText(r.field("operator"));
            p.value = valueFor(r.field("value"), definition);
        } else if (kind == "timeWindow") {
            r.allowOnly({"kind", "start", "end"});
            p.kind = DemoPredicate::Kind::timeWindow;
            p.start = dateComponents(r.field("start"));
            p.end = dateComponents(r.field("end"));
        } else {
            r.field("kind").fail("unknown predicate kind \"" + kind + "\" (comparison, timeWindow)");
        }
        return p;
    }

    base::JsonReader root_;
    // Held by reference, so the catalog must outlive the parser. `parse` meets this by using the
    // parser as a temporary within one statement.
    const Catalog& catalog_;
    std::set<std::string> rooms_;
    std::set<std::string> names_;
    std::set<std::string> serials_;
};

// Searches depth first, a bridge before the accessories behind it, and returns the first match or
// null. The pointer leads into the caller's list and is lost when that list grows or goes away.
const DemoAccessory* find(const std::vector<DemoAccessory>& list, std::string_view name) {
    for (const DemoAccessory& a : list) {
        if (a.name == name) return &a;
        if (const DemoAccessory* b = find(a.bridged, name)) return b;
    }
    return nullptr;
}

}  // namespace

// The length is tested first, so that positions 3 and 6 exist when they are read. "123-45-678"
// passes; "12345678" fails on its length, and "1234-5-678" because position 3 holds a digit.
bool isSetupCodeText(std::string_view code) {
    if (code.size() != 10 || code[3] != '-' || code[6] != '-') return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can hold for bytes outside ASCII.
        if (i != 3 && i != 6 && !std::isdigit(static_cast<unsigned char>(code[i]))) return false;
    }
    return true;
}

// Null if there is no such accessory. The pointer belongs to this home and must not be kept beyond
// it or across a change to its lists.
const DemoAccessory* DemoHome::accessory(std::string_view name) const { return find(accessories, name); }

// Lists a bridge directly before its bridged accessories. One inner loop is enough because the
// parser does not let a bridged accessory be a bridge. The pointers lead into this home, as those
// of `accessory` do.
std::vector<const DemoAccessory*> DemoHome::allAccessories() const {
    std::vector<const DemoAccessory*> out;
    for (const DemoAccessory& a : accessories) {
        out.push_back(&a);
        for (const DemoAccessory& b : a.bridged) out.push_back(&b);
    }
    return out;
}

// No exception derived from std::exception leaves this method. The std::exception handler has to
// stay last, since it would also catch the JSON library's exceptions and replace their more
// precise message.
base::Result<DemoHome> DemoHome::parse(std::string_view jsonText, const Catalog& catalog) {
    try {
        const nlohmann::json doc = nlohmann::json::parse(jsonText.begin(), jsonText.end());
        return DemoParser(base::JsonReader(doc, ""), catalog).run();
    } catch (const base::JsonError& f) {
        return base::failure(std::string(f.what()));
    } catch (const nlohmann::json::exception& e) {
        return base::failure(std::string("not valid JSON: ") + e.what());
    } catch (const std::exception& e) {
        return base::failure(std::string("cannot be loaded: ") + e.what());
    }
}

base::Result<DemoHome> DemoHome::loadFile(const std::filesystem::path& file, const Catalog& catalog) {
    auto text = readTextFile(file);
    if (!text) return base::failure(text.error());
    auto home = parse(text.value(), catalog);
    // Puts the path before a parse error, which by itself tells what is wrong but not in which
    // file. A read error is passed on unchanged above.
    if (!home) return base::failure(file.string() + ": " + home.error());
    return home;
}

base::Result<DemoHome> DemoHome::loadDefault(const Catalog& catalog) {
    return loadFile(resources::path("demo-home.json"), catalog);
}

}  // namespace sim
