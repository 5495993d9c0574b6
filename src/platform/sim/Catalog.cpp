/*
 * Turns the text of a device catalog into shared, read-only DeviceKind objects, giving up at the
 * first thing that does not hold together. Catalog::parse hands the JSON to a CatalogParser, whose
 * run() fills the service and characteristic tables first, then the common information service,
 * then the kinds, because the later stages look names up in the earlier ones. Characteristics are
 * read field by field over their defaults and then checked as a whole. A failed check leaves by
 * exception, which parse turns into a failed Result, so a caller gets either a complete catalog or
 * an error text.
 */
#include "platform/sim/Catalog.h"

#include "platform/resources/Resources.h"
#include "platform/sim/ResourceText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

namespace sim {

namespace {

// Matched exactly, upper and lower case included. Only membership is tested in this code, so the
// order of the entries carries no meaning here.
constexpr std::array<std::string_view, 15> categories{
    "other", "bridge", "fan", "garageDoorOpener", "lightbulb", "doorLock", "outlet", "switch",
    "thermostat", "sensor", "securitySystem", "door", "window", "windowCovering", "programmableSwitch"};

constexpr std::array<std::string_view, 8> units{
    "percentage", "celsius", "fahrenheit", "arcdegrees", "lux", "seconds", "ppm", "micrograms/m^3"};

// Looked up by key, not by type. kind() later overwrites the values of four of them (manufacturer,
// model, name, firmware revision); identify and the serial number keep what the catalog's
// definition gives.
constexpr std::array<std::string_view, 6> informationKeys{
    info::identify, info::manufacturer, info::model, info::name, info::serialNumber, info::firmwareRevision};

// 8-4-4-4-12 hexadecimal digits; returned in upper case.
std::string uuidText(const base::JsonReader& r) {
    std::string text = r.asText();
    // 32 digits and 4 dashes make 36 characters. With any other length the loop below does not run
    // at all, and once a character is wrong it stops there.
    bool ok = text.size() == 36;
    for (std::size_t i = 0; ok && i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            ok = text[i] == '-';
        } else {
            // The casts matter: the cctype functions are undefined for negative values, which a
            // plain char can hold when the text is not ASCII.
            ok = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
            text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        }
    }
    // Reads the text again for the message, because the local copy may already be partly in upper
    // case.
    if (!ok) r.fail("\"" + r.asText() + "\" is not a UUID text (8-4-4-4-12 hexadecimal digits)");
    return text;
}

// Reads a duration in seconds, at most 365 days, and rounds it to whole milliseconds: 0.25 becomes
// 250 ms. With allowZero off, the result is at least 1 ms.
std::chrono::milliseconds seconds(const base::JsonReader& r, std::string_view field, bool allowZero) {
    const double s = r.number(field);
    if (s < 0 || (!allowZero && s <= 0) || s > 86400.0 * 365) {
        r.field(field).fail(allowZero ? "must be zero or more seconds" : "must be a positive number of seconds");
    }
    auto ms = std::chrono::milliseconds(static_cast<long long>(std::llround(s * 1000.0)));
    // A positive time can still round to nothing: 0.0004 s is 0.4 ms, which llround makes 0.
    // Raising it to 1 ms keeps the promise that a period is longer than zero.
    if (!allowZero && ms.count() == 0) ms = std::chrono::milliseconds(1);
    return ms;
}

// Reads a characteristic's fields over `definition`, which holds the defaults (a table entry, or
// nothing for one written out in full).
void readCharacteristicFields(const base::JsonReader& r, CharacteristicDefinition& definition, bool& haveFormat, bool& haveProperties) {
    // Only fields that are present are written, so an entry that overrides a table definition
    // keeps the rest of it. The two flags are set here but never cleared, which lets a caller
    // preset them when the defaults already supply a format and properties.
    if (auto t = r.optionalField("type")) definition.type = uuidText(*t);
    if (auto f = r.optionalField("format")) {
        auto format = parseFormat(f->asText());
        if (!format) f->fail("unknown format \"" + f->asText() + "\"");
        definition.format = *format;
        haveFormat = true;
    }
    if (auto u = r.optionalField("units")) {
        const std::string name = u->asText();
        if (!isKnownUnit(name)) u->fail("unknown units \"" + name + "\"");
        definition.units = name;
    }
    if (auto v = r.optionalNumber("min")) definition.minimum = v;
    if (auto v = r.optionalNumber("max")) definition.maximum = v;
    if (auto v = r.optionalNumber("step")) definition.step = v;
    if (auto d = r.optionalText("description")) definition.manufacturerDescription = d;
    if (auto p = r.optionalField("properties")) {
        // A properties list replaces the inherited one instead of adding to it: ["readable"] over
        // a writable table entry gives a read-only characteristic. An empty list clears all four,
        // which finishCharacteristic then rejects.
        definition.readable = definition.writable = definition.notifies = definition.hidden = false;
        for (const base::JsonReader& e : p->elements()) {
            const std::string name = e.asText();
            if (name == "readable") definition.readable = true;
            else if (name == "writable") definition.writable = true;
            else if (name == "notify") definition.notifies = true;
            else if (name == "hidden") definition.hidden = true;
            else e.fail("unknown property \"" + name + "\" (readable, writable, notify, hidden)");
        }
        haveProperties = true;
    }
    if (auto v = r.optionalField("value")) {
        // Checked against the format once every field is known.
        definition.initialValue = readDeviceValue(*v);
    }
}

// Checks a finished characteristic and puts its value in the format's representation.
void finishCharacteristic(const base::JsonReader& r, CharacteristicDefinition& definition) {
    // Must run after the last override, since the checks compare fields with each other. It sees
    // the merged definition and cannot tell inherited fields from new ones.
    if (definition.type.empty()) r.fail("missing field \"type\"");
    if (!definition.readable && !definition.writable) r.fail("a characteristic must be readable, writable or both");
    const bool numeric = isNumericFormat(definition.format);
    // Inherited fields count too: a table entry with units cannot be turned into a string by
    // overriding its format alone.
    if (!numeric && (definition.minimum || definition.maximum || definition.step || definition.units)) {
        r.fail(std::string("min, max, step and units need a numeric format, not \"") +
               std::string(formatName(definition.format)) + "\"");
    }
    // Also a precondition of std::clamp below, which is undefined when the lower bound exceeds the
    // upper one.
    if (definition.minimum && definition.maximum && *definition.minimum > *definition.maximum) r.fail("min is above max");
    if (definition.step && *definition.step <= 0) r.fail("step must be positive");
    // Skipped when the format states no lower limit of its own; the check for max below works the
    // same way.
    if (definition.minimum && formatMinimum(definition.format) && *definition.minimum < *formatMinimum(definition.format)) {
        r.fail("min is below what the format can hold");
    }
    if (definition.maximum && formatMaximum(definition.format) && *definition.maximum > *formatMaximum(definition.format)) {
        r.fail("max is above what the format can hold");
    }
    // A value taken over from the table is checked again here, even one that was filled in as a
    // default. If a table entry runs from 0 to 100 and got the value 0, an override with min 10
    // must bring its own value, because 0 now lies outside.
    if (definition.initialValue) {
        auto v = coerceValue(definition.format, *definition.initialValue);
        if (!v) {
            r.fail("value " + describeValue(*definition.initialValue) + " does not fit the format \"" +
                   std::string(formatName(definition.format)) + "\"");
        }
        if (auto n = numericValue(*v); n && isNumericFormat(definition.format)) {
            if ((definition.minimum && *n < *definition.minimum) || (definition.maximum && *n > *definition.maximum)) {
                r.fail("value " + describeValue(*v) + " is outside min and max");
            }
        }
        // Stores the coerced value, not the one read, so later code finds the representation that
        // belongs to the format.
        definition.initialValue = v;
    } else if (definition.readable) {
        // A readable characteristic always has a value: false, the nearest bound to 0, or "".
        if (definition.format == Format::boolean) {
            definition.initialValue = false;
        } else if (definition.format == Format::string) {
            definition.initialValue = std::string();
        } else {
            // With bounds 16 to 30 this gives 16, with -50 to -10 it gives -10, and with 0 to 100
            // or no bounds it gives 0.
            double v = std::clamp(0.0, definition.minimum.value_or(-INFINITY), definition.maximum.value_or(INFINITY));
            // Rounding up serves a fractional lower bound: with min 0.5 the clamped 0.5 becomes 1,
            // where plain truncation would give 0 and fall below min. The cast makes integer
            // formats hold an integer and not a double.
            definition.initialValue = isIntegerFormat(definition.format) ? DeviceValue{static_cast<std::int64_t>(std::ceil(v))}
                                                              : DeviceValue{v};
        }
    }
}

// What a kind takes over when it names a table service: the type in upper case and the default
// display name.
struct ServiceType {
    std::string type;
    std::string name;
};

// Meant for a single run(): the members fill up as the document is read, and information_ is
// appended to without being cleared. The private methods rely on the tables that run() has filled
// before it calls them.
class CatalogParser {
public:
    explicit CatalogParser(const base::JsonReader& root) : root_(root) {}

    std::vector<std::shared_ptr<const DeviceKind>> run() {
        root_.allowOnly({"formatVersion", "services", "characteristics", "informationService", "kinds"});
        if (root_.number("formatVersion") != 1) root_.field("formatVersion").fail("only format version 1 is understood");
        for (const auto& [name, r] : root_.field("services").members()) {
            r.allowOnly({"type", "name"});
            serviceTypes_[name] = ServiceType{uuidText(r.field("type")), r.text("name")};
        }
        for (const auto& [name, r] : root_.field("characteristics").members()) {
            r.allowOnly({"type", "format", "units", "min", "max", "step", "description", "properties", "value"});
            CharacteristicDefinition definition;
            // The table name doubles as the characteristic's key. Using the same entry twice
            // within one kind therefore clashes unless one of the two is given a key of its own.
            definition.key = name;
            bool haveFormat = false, haveProperties = false;
            readCharacteristicFields(r, definition, haveFormat, haveProperties);
            // A table entry has no defaults behind it, so the format and the properties must be
            // written out.
            if (!haveFormat) r.fail("missing field \"format\"");
            if (!haveProperties) r.fail("missing field \"properties\"");
            finishCharacteristic(r, definition);
            characteristicTypes_[name] = definition;
        }
        const base::JsonReader infoList = root_.field("informationService");
        // Resolved through characteristic(), which needs the characteristic table above to be
        // complete.
        for (const base::JsonReader& e : infoList.elements()) information_.push_back(characteristic(e, "informationService"));
        for (std::string_view key : informationKeys) {
            const bool present = std::any_of(information_.begin(), information_.end(),
                                             [&](const CharacteristicDefinition& c) { return c.key == key; });
            if (!present) infoList.fail("the accessory information service needs \"" + std::string(key) + "\"");
        }
        // kind() fetches this entry with at(). Checking here reports the missing service at its
        // place in the document, before any kind is built.
        if (!serviceTypes_.count("accessoryInformation")) {
            root_.field("services").fail("missing the service \"accessoryInformation\"");
        }

        std::vector<std::shared_ptr<const DeviceKind>> kinds;
        std::set<std::string> ids;
        for (const base::JsonReader& r : root_.field("kinds").elements()) {
            auto kind = this->kind(r);
            // Ids must be unique because Catalog::kind returns the first match, so a second kind
            // with the same id could never be reached.
            if (!ids.insert(kind->id).second) r.fail("a second kind with the id \"" + kind->id + "\"");
            kinds.push_back(std::move(kind));
        }
        if (kinds.empty()) root_.field("kinds").fail("the catalog has no kinds");
        return kinds;
    }

private:
    // Accepts three forms: a bare string copies a table entry, an object with "use" copies one and
    // overrides fields, and an object without it defines the characteristic in full. `where` only
    // serves the error message of the first form.
    CharacteristicDefinition characteristic(const base::JsonReader& r, std::string_view where) {
        CharacteristicDefinition definition;
        bool haveFormat = false, haveProperties = false;
        if (r.node().is_string()) {
            auto it = characteristicTypes_.find(r.asText());
            if (it == characteristicTypes_.end()) r.fail("unknown characteristic \"" + r.asText() + "\" in " + std::string(where));
            // Returned without another check, since the entry went through finishCharacteristic
            // when the table was read.
            return it->second;
        }
        r.allowOnly({"use", "key", "type", "format", "units", "min", "max", "step", "description", "properties", "value"});
        if (auto use = r.optionalField("use")) {
            auto it = characteristicTypes_.find(use->asText());
            if (it == characteristicTypes_.end()) use->fail("unknown characteristic \"" + use->asText() + "\"");
            definition = it->second;
            // The table entry already has both, so the two checks below pass even when the
            // overrides mention neither.
            haveFormat = haveProperties = true;
            // A new value is checked afresh against the (possibly new) bounds.
        } else {
            // The key has no table name to fall back on here, unlike with "use".
            if (!r.has("key")) r.fail("a characteristic without \"use\" needs a \"key\"");
            if (!r.has("type")) r.fail("missing field \"type\"");
        }
        if (auto key = r.optionalText("key")) {
            if (key->empty()) r.field("key").fail("the key is empty");
            definition.key = *key;
        }
        readCharacteristicFields(r, definition, haveFormat, haveProperties);
        if (!haveFormat) r.fail("missing field \"format\"");
        if (!haveProperties) r.fail("missing field \"properties\"");
        finishCharacteristic(r, definition);
        return definition;
    }

    // Builds one service either from a table entry, whose name, type and key become the defaults,
    // or from fields written out in full. The characteristics are always listed by the kind,
    // because the service table holds none.
    ServiceDefinition service(const base::JsonReader& r) {
        r.allowOnly({"service", "type", "key", "name", "primary", "userInteractive", "characteristics"});
        ServiceDefinition definition;
        if (auto s = r.optionalField("service")) {
            auto it = serviceTypes_.find(s->asText());
            if (it == serviceTypes_.end()) s->fail("unknown service \"" + s->asText() + "\"");
            // A table service fixes its own type, so a second one beside it would be ambiguous.
            if (r.has("type")) r.fail("give either \"service\" or \"type\", not both");
            definition.key = it->first;
            definition.type = it->second.type;
            definition.name = it->second.name;
        } else {
            definition.type = uuidText(r.field("type"));
            definition.key = r.text("key");
            definition.name = r.text("name");
        }
        if (auto key = r.optionalText("key")) definition.key = *key;
        if (auto name = r.optionalText("name")) definition.name = *name;
        // Checked after the override, so that neither way of giving the key can leave it empty.
        if (definition.key.empty()) r.fail("the service key is empty");
        definition.primary = r.flag("primary", false);
        definition.userInteractive = r.flag("userInteractive", true);
        for (const base::JsonReader& c : r.field("characteristics").elements()) {
            definition.characteristics.push_back(characteristic(c, r.path()));
        }
        if (definition.characteristics.empty()) r.fail("a service needs at least one characteristic");
        return definition;
    }

    std::shared_ptr<const DeviceKind> kind(const base::JsonReader& raw) {
        auto kind = std::make_shared<DeviceKind>();
        kind->id = raw.text("id");
        // The id is read from the unlabelled reader first, because the label for all further
        // reading, and so for its error messages, is made from it.
        const base::JsonReader r = raw.labelled(kind->id);
        r.allowOnly({"id", "category", "name", "manufacturer", "model", "firmware", "serialPrefix", "identify",
                     "bridge", "services", "behaviours"});
        if (kind->id.empty()) r.fail("the id is empty");
        kind->category = r.text("category");
        if (!isKnownCategory(kind->category)) r.field("category").fail("unknown category \"" + kind->category + "\"");
        kind->defaultName = r.text("name");
        kind->manufacturer = r.text("manufacturer");
        kind->model = r.text("model");
        kind->firmwareRevision = r.text("firmware");
        kind->serialPrefix = r.optionalText("serialPrefix").value_or("SIM");
        kind->identifyAction = r.optionalText("identify").value_or("identifies itself");
        kind->bridge = r.flag("bridge", false);

        ServiceDefinition information;
        information.key = std::string(info::service);
        information.type = serviceTypes_.at("accessoryInformation").type;
        information.name = serviceTypes_.at("accessoryInformation").name;
        information.userInteractive = false;
        // A copy for each kind, so filling in one kind's manufacturer or model leaves the shared
        // list and the other kinds untouched.
        information.characteristics = information_;
        for (CharacteristicDefinition& c : information.characteristics) {
            if (c.key == info::manufacturer) c.initialValue = kind->manufacturer;
            if (c.key == info::model) c.initialValue = kind->model;
            if (c.key == info::firmwareRevision) c.initialValue = kind->firmwareRevision;
            if (c.key == info::name) c.initialValue = kind->defaultName;
        }
        // Goes in first; the key check below takes it from services.front().
        kind->services.push_back(std::move(information));

        // Starts with the information service's key, so that a service of the kind cannot claim
        // it.
        std::set<std::string> serviceKeys{std::string(info::service)};
        // Characteristic keys must be unique across the whole kind, not just within a service,
        // because behaviours name a characteristic by its key alone.
        std::set<std::string> characteristicKeys;
        for (const CharacteristicDefinition& c : kind->services.front().characteristics) characteristicKeys.insert(c.key);
        for (const base::JsonReader& s : r.field("services").elements()) {
            ServiceDefinition definition = service(s);
            if (!serviceKeys.insert(definition.key).second) {
                s.fail("a second service with the key \"" + definition.key + "\" (give it a \"key\" of its own)");
            }
            for (const CharacteristicDefinition& c : definition.characteristics) {
                if (!characteristicKeys.insert(c.key).second) {
                    s.fail("a second characteristic with the key \"" + c.key + "\" (give it a \"key\" of its own)");
                }
            }
            kind->services.push_back(std::move(definition));
        }
        if (auto behaviours = r.optionalField("behaviours")) {
            // Comes last because each rule looks its characteristics up in the services gathered
            // above.
            for (const base::JsonReader& b : behaviours->elements()) kind->behaviours.push_back(behaviour(b, *kind));
        }
        return kind;
    }

    // A characteristic of the kind that a rule names; numeric (or boolean) when asked.
    const CharacteristicDefinition& reference(const base::JsonReader& r, std::string_view field, const DeviceKind& kind,
                                        bool numeric) {
        // The reference returned points into the kind's services, which must not change while a
        // rule is being read. kind() keeps to this by adding the services before the behaviours.
        const std::string key = r.text(field);
        const CharacteristicDefinition* definition = kind.characteristic(key);
        if (!definition) r.field(field).fail("no characteristic \"" + key + "\" in this kind");
        // Asking for a number rules out strings only; booleans pass. Rules that need real
        // arithmetic on their target test isNumericFormat as well.
        if (numeric && definition->format == Format::string) r.field(field).fail("\"" + key + "\" is not a number");
        // This is the case for a write-only characteristic without a value in the catalog, since
        // only readable ones get a default.
        if (!definition->initialValue) r.field(field).fail("\"" + key + "\" has no value to work with");
        return *definition;
    }

    // Puts a rule's constant in the format of the characteristic it belongs to, so that both use
    // the same representation.
    DeviceValue valueFor(const base::JsonReader& r, const CharacteristicDefinition& definition) {
        const DeviceValue raw = readDeviceValue(r);
        auto v = coerceValue(definition.format, raw);
        if (!v) r.fail(describeValue(raw) + " does not fit the format of \"" + definition.key + "\"");
        return *v;
    }

    BehaviourDefinition behaviour(const base::JsonReader& r, const DeviceKind& kind) {
        BehaviourDefinition definition;
        const std::string rule = r.text("rule");
        if (auto w = r.optionalField("when")) {
            const bool eq = w->has("equals"), ne = w->has("notEquals");
            // Equal flags mean that both or neither were given, so one comparison catches the two
            // mistakes.
            if (eq == ne) w->fail("give exactly one of \"equals\" and \"notEquals\"");
            w->allowOnly({"key", eq ? "equals" : "notEquals"});
            const CharacteristicDefinition& on = reference(*w, "key", kind, false);
            // The last member records the sense of the test: true for "equals", false for
            // "notEquals".
            definition.when = Condition{on.key, valueFor(w->field(eq ? "equals" : "notEquals"), on), eq};
        }
        if (rule == "drift") {
            r.allowOnly({"rule", "when", "key", "every", "step", "low", "high", "resolution"});
            const CharacteristicDefinition& target = reference(r, "key", kind, true);
            if (!isNumericFormat(target.format)) r.field("key").fail("a drift needs a numeric characteristic");
            DriftRule d{target.key, seconds(r, "every", false), r.number("step"), r.number("low"), r.number("high"),
                        r.optionalNumber("resolution")};
            if (d.step <= 0) r.field("step").fail("must be positive");
            if (d.low > d.high) r.fail("low is above high");
            // Only a range wholly outside the bounds is refused. For a characteristic from 0 to
            // 15, a drift from 10 to 20 passes because the two overlap, while 20 to 30 fails
            // because its low is above 15.
            if ((target.minimum && d.high < *target.minimum) || (target.maximum && d.low > *target.maximum)) {
                r.fail("low to high lies outside the characteristic's min and max");
            }
            if (d.resolution && *d.resolution <= 0) r.field("resolution").fail("must be positive");
            // Falls back on the characteristic's own step and stays empty when that has none
            // either.
            if (!d.resolution) d.resolution = target.step;
            definition.rule = d;
        } else if (rule == "approach") {
            r.allowOnly({"rule", "when", "key", "toward", "every", "rate"});
            const CharacteristicDefinition& target = reference(r, "key", kind, true);
            if (!isNumericFormat(target.format)) r.field("key").fail("an approach needs a numeric characteristic");
            // The goal may be a boolean, while the characteristic that moves may not.
            const CharacteristicDefinition& toward = reference(r, "toward", kind, true);
            ApproachRule a{target.key, toward.key, seconds(r, "every", false), r.number("rate")};
            if (a.rate <= 0) r.field("rate").fail("must be positive");
            definition.rule = a;
        } else if (rule == "pulse") {
            r.allowOnly({"rule", "when", "key", "every", "chance", "hold", "rest", "active"});
            const CharacteristicDefinition& target = reference(r, "key", kind, false);
            // The hold time may be zero, but the period may not. Both values are converted to the
            // target's format, so the target can be of any format, strings included.
            PulseRule p{target.key, seconds(r, "every", false), r.number("chance"), seconds(r, "hold", true),
                        valueFor(r.field("rest"), target), valueFor(r.field("active"), target)};
            if (p.chance < 0 || p.chance > 1) r.field("chance").fail("must lie between 0 and 1");
            definition.rule = p;
        } else if (rule == "derive") {
            r.allowOnly({"rule", "when", "key", "from", "limits", "values"});
            const CharacteristicDefinition& target = reference(r, "key", kind, false);
            const CharacteristicDefinition& from = reference(r, "from", kind, true);
            DeriveRule d{target.key, from.key, {}, {}};
            for (const base::JsonReader& l : r.field("limits").elements()) {
                d.limits.push_back(l.asNumber());
                // Compares each limit with the one before it as soon as it is read, so the error
                // points at the offending element. Equal neighbours are accepted.
                if (d.limits.size() > 1 && d.limits[d.limits.size() - 2] > d.limits.back()) l.fail("limits must ascend");
            }
            for (const base::JsonReader& v : r.field("values").elements()) d.values.push_back(valueFor(v, target));
            // The limits cut the number line into one more range than there are limits: two limits
            // such as 50 and 100 need three values.
            if (d.values.size() != d.limits.size() + 1) r.field("values").fail("needs one value more than limits");
            definition.rule = d;
        } else if (rule == "compare") {
            r.allowOnly({"rule", "when", "key", "left", "right", "tolerance", "less", "equal", "greater"});
            const CharacteristicDefinition& target = reference(r, "key", kind, false);
            // The two sides must be numbers or booleans, but the outcome takes the target's
            // format, so a comparison may also set a string.
            CompareRule c{target.key,
                          reference(r, "left", kind, true).key,
                          reference(r, "right", kind, true).key,
                          r.optionalNumber("tolerance").value_or(0),
                          valueFor(r.field("less"), target),
                          valueFor(r.field("equal"), target),
                          valueFor(r.field("greater"), target)};
            if (c.tolerance < 0) r.field("tolerance").fail("must not be negative");
            definition.rule = c;
        } else if (rule == "hvac") {
            r.allowOnly({"rule", "when", "key", "current", "target", "mode", "tolerance"});
            const CharacteristicDefinition& target = reference(r, "key", kind, true);
            // Stricter than the numeric request above, which would let a boolean or a fractional
            // format through.
            if (!isIntegerFormat(target.format)) r.field("key").fail("a heating/cooling state is a whole number");
            HvacRule h{target.key, reference(r, "current", kind, true).key, reference(r, "target", kind, true).key,
                       reference(r, "mode", kind, true).key, r.optionalNumber("tolerance").value_or(0)};
            if (h.tolerance < 0) r.field("tolerance").fail("must not be negative");
            definition.rule = h;
        } else {
            r.field("rule").fail("unknown rule \"" + rule + "\" (drift, approach, pulse, derive, compare, hvac)");
        }
        return definition;
    }

    base::JsonReader root_;
    std::map<std::string, ServiceType> serviceTypes_;
    std::map<std::string, CharacteristicDefinition> characteristicTypes_;
    std::vector<CharacteristicDefinition> information_;
};

}  // namespace

bool isKnownCategory(std::string_view name) {
    return std::find(categories.begin(), categories.end(), name) != categories.end();
}

bool isKnownUnit(std::string_view name) { return std::find(units.begin(), units.end(), name) != units.end(); }

base::Result<Catalog> Catalog::parse(std::string_view jsonText) {
    try {
        // Outside CatalogParser on purpose: text that is not JSON at all throws nlohmann's own
        // exception, which gets a different message below.
        const nlohmann::json doc = nlohmann::json::parse(jsonText.begin(), jsonText.end());
        Catalog catalog;
        // The kinds are assigned only once run() has returned, so a failure halfway leaves no
        // partly filled catalog behind.
        catalog.kinds_ = CatalogParser(base::JsonReader(doc, "")).run();
        return catalog;
    } catch (const base::JsonError& f) {
        return base::failure(std::string(f.what()));
    } catch (const nlohmann::json::exception& e) {
        return base::failure(std::string("not valid JSON: ") + e.what());
    } catch (const std::exception& e) {
        // The general handler has to stay last: nlohmann's exceptions derive from std::exception
        // and would otherwise lose their own message.
        return base::failure(std::string("cannot be loaded: ") + e.what());
    }
}

base::Result<Catalog> Catalog::loadFile(const std::filesystem::path& file) {
    auto text = readTextFile(file);
    if (!text) return base::failure(text.error());
    auto catalog = parse(text.value());
    // Adds the file name, which parse cannot know; a reading error is passed on as it came.
    if (!catalog) return base::failure(file.string() + ": " + catalog.error());
    return catalog;
}

base::Result<Catalog> Catalog::loadDefault() { return loadFile(resources::path("catalog.json")); }

// A linear search. The caller shares ownership of the kind, which therefore stays alive even when
// the catalog is gone.
std::shared_ptr<const DeviceKind> Catalog::kind(std::string_view id) const {
    for (const auto& k : kinds_) {
        if (k->id == id) return k;
    }
    return nullptr;
}

}  // namespace sim
