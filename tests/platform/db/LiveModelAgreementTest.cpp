// The three appliers of changes agree: random sequences of changes (from fixed seeds), made
// against the current homes, go to the platform's rules on records (hk::applyChange), and,
// as a change made elsewhere, through a platform whose storage is a database file: committed
// to the file, then applied to the live model of a home manager. After every step the live
// model, the records and what the file holds describe the same homes; a change the rules
// refuse is refused by the file alike and reaches no model. At the end, a later run's model,
// built from the reopened file, still describes them.

#include "DatabaseTestSupport.h"
#include "SampleHome.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/RecordConversion.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/Trigger.h"

#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace hk::change;
using nlohmann::json;

namespace {

// --- One description of homes, whoever holds them ---
//
// What the live model does not keep (the device side's kind and state, the nearby state) is
// left out; what it resolves (a description looked up from the type, an accessory placed in
// the room for the entire home by that room's identifier) is resolved the same way here. An
// action, event or comparison whose characteristic the home no longer has refers to nothing:
// the records keep the identifier, a model built from them has no object for it, and one that
// saw the characteristic go may still hold the old object.

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

// Absent metadata becomes null, while metadata that is present but empty becomes an object of null
// fields, so the comparison tells the two apart.
json describeMetadata(const std::optional<hk::Metadata>& m) {
    if (!m) return nullptr;
    auto number = [](const std::optional<hk::Number>& n) { return n ? db::JsonCodec::encode(*n) : json(); };
    return {{"format", optionalText(m->format)},
            {"units", optionalText(m->units)},
            {"min", number(m->minimumValue)},
            {"max", number(m->maximumValue)},
            {"step", number(m->stepValue)},
            {"maxLength", m->maxLength ? json(*m->maxLength) : json()},
            {"manufacturerDescription", optionalText(m->manufacturerDescription)}};
}

// Turns a snapshot into JSON that can be compared as text. Arrays keep the order of the records,
// so a room or action in another position counts as a difference, while the library sorts object
// keys, which makes two descriptions line up. Both the records and the live model (through
// recordsOf) pass through here, so a field left out here is compared on neither side.
json describeHomes(const hk::Snapshot& snapshot) {
    json homes = json::array();
    for (const auto& h : snapshot.homes) {
        // Gathered before the rest of the home is described, because the actions and triggers
        // below are checked against it. The set is made anew per home, so a characteristic of
        // another home counts as absent.
        std::set<hk::Uuid> present;
        for (const auto& a : h.accessories) {
            for (const auto& s : a.services) {
                for (const auto& c : s.characteristics) present.insert(c.uniqueIdentifier);
            }
        }
        // Gives null both for an identifier that is not set and for one the home has no
        // characteristic for, which makes the two indistinguishable in the description.
        auto reference = [&](const std::optional<hk::Uuid>& id) {
            return id && present.count(*id) ? json(id->toString()) : json();
        };
        json rooms = json::array(), accessories = json::array(), actionSets = json::array(), triggers = json::array();
        for (const auto& r : h.rooms) rooms.push_back({r.uniqueIdentifier.toString(), r.name});
        for (const auto& a : h.accessories) {
            json services = json::array();
            for (const auto& s : a.services) {
                json characteristics = json::array();
                for (const auto& c : s.characteristics) {
                    characteristics.push_back(
                        {{"id", c.uniqueIdentifier.toString()},
                         {"type", c.characteristicType},
                         {"description", c.localizedDescription.value_or(
                                             hk::localizedDescriptionForCharacteristicType(c.characteristicType))},
                         {"properties", c.properties},
                         {"metadata", describeMetadata(c.metadata)},
                         {"value", db::JsonCodec::encode(c.value)}});
                }
                services.push_back(
                    {{"id", s.uniqueIdentifier.toString()},
                     {"type", s.serviceType},
                     {"name", s.name},
                     {"associated", optionalText(s.associatedServiceType)},
                     {"description", s.localizedDescription.value_or(hk::localizedDescriptionForServiceType(s.serviceType))},
                     {"primary", s.isPrimaryService},
                     {"interactive", s.isUserInteractive},
                     {"characteristics", characteristics}});
            }
            // A record may name the room for the entire home or leave the room unset; both are
            // written as null. recordsOf leaves the identifier unset for that room, so without
            // this a record naming it explicitly would differ from the model.
            bool inEntireHome = !a.roomIdentifier || *a.roomIdentifier == h.roomForEntireHome.uniqueIdentifier;
            // Null means the accessory has no list of bridged accessories; an empty list stays an
            // empty array, so the difference is kept.
            json bridged = json();
            if (a.bridgedAccessoryIdentifiers) {
                bridged = json::array();
                for (const auto& id : *a.bridgedAccessoryIdentifiers) bridged.push_back(id.toString());
            }
            accessories.push_back({{"id", a.uniqueIdentifier.toString()},
                                   {"name", a.name},
                                   {"room", inEntireHome ? json() : json(a.roomIdentifier->toString())},
                                   {"category", a.categoryType},
                                   {"manufacturer", optionalText(a.manufacturer)},
                                   {"model", optionalText(a.model)},
                                   {"firmware", optionalText(a.firmwareVersion)},
                                   {"bridged", a.isBridged},
                                   {"bridgedAccessories", bridged},
                                   {"blocked", a.isBlocked},
                                   {"identify", a.supportsIdentify},
                                   {"services", services}});
        }
        for (const auto& set : h.actionSets) {
            json actions = json::array();
            for (const auto& action : set.actions) {
                actions.push_back({action.uniqueIdentifier.toString(), reference(action.characteristicIdentifier),
                                   db::JsonCodec::encode(action.targetValue)});
            }
            actionSets.push_back({{"id", set.uniqueIdentifier.toString()}, {"name", set.name}, {"actions", actions}});
        }
        // Taken by value on purpose: the trigger is changed below before it is encoded, and the
        // snapshot is const.
        for (auto t : h.triggers) {
            // A time window compares nothing: its operator and value mean nothing either.
            if (t.predicate && t.predicate->kind == hk::Predicate::Kind::timeWindow) {
                // Set to fixed values on both sides, so that whatever either holder keeps in these
                // two fields cannot make the encoded details differ.
                t.predicate->operatorType = hk::PredicateOperator::equalTo;
                t.predicate->value = hk::Value();
            }
            // Clears an identifier in place instead of returning null as reference does, because
            // the trigger is handed whole to encodeDetails and has to be adjusted beforehand.
            auto keepPresent = [&](std::optional<hk::Uuid>& id) {
                if (id && !present.count(*id)) id.reset();
            };
            if (t.predicate) keepPresent(t.predicate->characteristicIdentifier);
            for (auto* events : {&t.events, &t.endEvents}) {
                for (auto& e : *events) keepPresent(e.characteristicIdentifier);
            }
            json links = json::array();
            for (const auto& id : t.actionSetIdentifiers) links.push_back(id.toString());
            triggers.push_back({{"id", t.uniqueIdentifier.toString()},
                                {"name", t.name},
                                {"timer", t.kind == hk::TriggerRecord::Kind::timer},
                                {"enabled", t.isEnabled},
                                {"actionSets", links},
                                {"details", db::JsonCodec::encodeDetails(t)},
                                {"lastFire", t.lastFireDate ? json(t.lastFireDate->time_since_epoch().count()) : json()}});
        }
        homes.push_back({{"id", h.uniqueIdentifier.toString()},
                         {"name", h.name},
                         {"entireRoom", {h.roomForEntireHome.uniqueIdentifier.toString(), h.roomForEntireHome.name}},
                         {"rooms", rooms},
                         {"accessories", accessories},
                         {"actionSets", actionSets},
                         {"triggers", triggers},
                         {"timeZone", h.timeZone ? json(*h.timeZone) : json()},
                         {"location", h.location ? json::array({h.location->latitude, h.location->longitude}) : json()}});
    }
    auto primary = snapshot.primaryHomeIdentifier;
    return {{"primary", primary ? json(primary->toString()) : json()}, {"homes", homes}};
}

// The live model read back through its accessors, as records.
hk::Snapshot recordsOf(hk::HomeManager& manager) {
    // The primary home stays unset when the manager has none, which describeHomes writes as null,
    // just as for records without one.
    hk::Snapshot s;
    if (auto primary = manager.primaryHome()) s.primaryHomeIdentifier = primary->uniqueIdentifier();
    for (const auto& home : manager.homes()) {
        hk::HomeRecord h;
        h.uniqueIdentifier = home->uniqueIdentifier();
        h.name = home->name();
        h.roomForEntireHome = {home->roomForEntireHome()->uniqueIdentifier(), home->roomForEntireHome()->name()};
        for (const auto& r : home->rooms()) h.rooms.push_back({r->uniqueIdentifier(), r->name()});
        // Where the rooms' listings place each accessory; one listed nowhere, twice, in
        // another room than its own, or out of the home's order in its room's listing,
        // stands in a room no home has.
        std::map<hk::Uuid, std::vector<std::shared_ptr<hk::Room>>> listedIn;
        std::map<hk::Uuid, std::size_t> position;
        // Numbers the accessories 0, 1, 2 in the home's order: size() is read before the entry
        // goes in. An identifier met a second time keeps its first position, as emplace does not
        // overwrite.
        for (const auto& accessory : home->accessories()) position.emplace(accessory->uniqueIdentifier(), position.size());
        std::vector<std::shared_ptr<hk::Room>> rooms = home->rooms();
        // Added to a copy of the rooms, so that accessories standing in the room for the entire
        // home are looked up too. Without it they would be listed nowhere and be reported as
        // misplaced.
        rooms.push_back(home->roomForEntireHome());
        for (const auto& room : rooms) {
            // Starts afresh for each room, since order matters only within one room's listing.
            std::optional<std::size_t> previous;
            for (const auto& a : home->accessoriesInRoom(*room)) {
                listedIn[a->uniqueIdentifier()].push_back(room);
                auto at = position.find(a->uniqueIdentifier());
                // The extra null entry makes the number of listings differ from one, which marks
                // the accessory as misplaced below. With the home's order A, B, C (0, 1, 2) and a
                // listing of C, A, C sets previous to 2, then A at 0 is not beyond 2 and gets the
                // mark. The "<=" also catches the same accessory twice in a row.
                if (at == position.end() || (previous && at->second <= *previous)) listedIn[a->uniqueIdentifier()].push_back(nullptr);
                if (at != position.end()) previous = at->second;
            }
        }
        // Makes a placement error visible: describeHomes writes this identifier as the accessory's
        // room, where the records give null or a room of the home.
        const hk::Uuid misplaced = sample::id(0xEF, 0xEFEF);
        for (const auto& accessory : home->accessories()) {
            hk::AccessoryRecord a;
            a.uniqueIdentifier = accessory->uniqueIdentifier();
            a.name = accessory->name();
            // The lookup creates an empty vector for an accessory no room listed, so its size is 0
            // and the test below sends it to the misplaced room.
            const auto& listings = listedIn[a.uniqueIdentifier];
            auto room = accessory->room();
            // Compares the room objects, not their identifiers: the listing and the accessory must
            // lead to the very same Room. The size is tested first, so that listings[0] is read
            // only when there is one.
            if (listings.size() != 1 || listings[0] != room) {
                a.roomIdentifier = misplaced;
            } else if (!room->isRoomForEntireHome()) {
                a.roomIdentifier = room->uniqueIdentifier();
            }
            a.categoryType = accessory->category().categoryType();
            a.manufacturer = accessory->manufacturer();
            a.model = accessory->model();
            a.firmwareVersion = accessory->firmwareVersion();
            a.isBridged = accessory->isBridged();
            a.bridgedAccessoryIdentifiers = accessory->uniqueIdentifiersForBridgedAccessories();
            a.isBlocked = accessory->isBlocked();
            a.supportsIdentify = accessory->supportsIdentify();
            for (const auto& service : accessory->services()) {
                // The values follow the order of the record's fields; the characteristics start
                // empty and are added in the loop below.
                hk::ServiceRecord sr{service->uniqueIdentifier(), service->serviceType(), service->name(),
                                     service->associatedServiceType(), service->localizedDescription(),
                                     service->isPrimaryService(), service->isUserInteractive(), {}};
                for (const auto& c : service->characteristics()) {
                    sr.characteristics.push_back({c->uniqueIdentifier(), c->characteristicType(), c->localizedDescription(),
                                                  c->properties(), c->metadata(), c->value()});
                }
                a.services.push_back(std::move(sr));
            }
            h.accessories.push_back(std::move(a));
        }
        for (const auto& set : home->actionSets()) {
            hk::ActionSetRecord sr{set->uniqueIdentifier(), set->name(), {}};
            for (const auto& action : set->actions()) sr.actions.push_back(hk::records::fromAction(*action));
            h.actionSets.push_back(std::move(sr));
        }
        for (const auto& t : home->triggers()) h.triggers.push_back(hk::records::fromTrigger(*t));
        h.timeZone = home->timeZoneName();
        h.location = home->location();
        s.homes.push_back(std::move(h));
    }
    return s;
}

// --- Random changes against the current homes ---

// An identifier no sample record has: the tag, a marker byte, then a running number.
class Identifiers {
public:
    // The counter is raised first and written to the last four bytes with the highest byte first.
    // When next_ is 258 (0x0102), byte 15 becomes 2 and byte 14 becomes 1; bytes 2 to 11 stay
    // zero.
    hk::Uuid fresh(std::uint8_t tag) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = tag;
        bytes[1] = 0xAA;
        ++next_;
        for (int i = 0; i < 4; ++i) bytes[15 - i] = static_cast<std::uint8_t>(next_ >> (8 * i));
        return hk::Uuid(bytes);
    }

private:
    // One counter serves all tags, so two identifiers from the same object differ even in their
    // number, until 32 bits are used up.
    std::uint32_t next_ = 0;
};

// A change together with the outcome it was built for. The test compares this expectation with
// what the rules say, so a wrong flag fails the run just as a wrong rule does.
struct Step {
    hk::StorageChange change;
    bool refused = false;  // made to break a rule
};

// Makes the next change from the snapshot it is given and remembers nothing about homes itself;
// only the generator and the identifier counter carry over between calls. Each draw moves the
// generator on, so adding, removing or reordering a draw changes the rest of the sequence for a
// seed. The standard does not fix the results of its distributions, so a seed may give another
// sequence with another standard library.
class ChangeMaker {
public:
    explicit ChangeMaker(std::uint32_t seed) : random_(seed) {}

    Step next(const hk::Snapshot& now) {
        // Has to come first: both makers below dereference a randomly picked home and need at
        // least one. The new home becomes primary only when the snapshot has no primary home.
        if (now.homes.empty()) return {HomeAdded{newHome(), !now.primaryHomeIdentifier}};
        if (chance(6)) {
            // When the rule drawn cannot be broken in the current homes, for example because there
            // is no trigger, the step falls through to a valid change.
            if (auto refused = refusedChange(now)) return {*refused, true};
        }
        // Draws again until a change fits the current homes. This ends because some cases, such as
        // renaming a home or adding a room, need nothing but the home itself.
        for (;;) {
            if (auto change = validChange(now)) return {*change};
        }
    }

private:
    bool chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(random_) == 1; }
    // Gives 0 to n - 1. n must be at least 1: with 0 the unsigned subtraction would wrap round to
    // the largest value.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    template <class T>
    const T* pick(const std::vector<T>& items) {
        // Points into the vector passed in, so that vector must outlive the use of the result;
        // callers keep lists they build themselves in a local variable. An empty vector gives null
        // and uses up no draw.
        return items.empty() ? nullptr : &items[below(items.size())];
    }
    // With a thousand numbers per stem, names can repeat within a run. Things are told apart by
    // identifier alone.
    std::string name(const char* stem) { return std::string(stem) + " " + std::to_string(below(1000)); }

    std::optional<std::string> randomZone() {
        static const char* const zones[] = {"Europe/Paris", "UTC", "Asia/Kolkata", "America/St_Johns"};
        // No zone is a result in its own right: in a HomeTimeZoneSet it stands for a home without
        // a time zone.
        if (chance(4)) return std::nullopt;
        return zones[below(std::size(zones))];
    }
    std::optional<hk::GeoLocation> randomLocation() {
        if (chance(4)) return std::nullopt;
        // Inside braces the two draws are made from left to right, so latitude takes the first and
        // longitude the second.
        return hk::GeoLocation{std::uniform_real_distribution<double>(-90, 90)(random_),
                               std::uniform_real_distribution<double>(-180, 180)(random_)};
    }

    // Covers the kinds of number, text and the empty value, with numbers chosen where a conversion
    // on the way to the file or the model would show.
    hk::Value randomValue() {
        switch (below(6)) {
            case 0: return hk::Value(hk::Number::fromBool(chance(2)));
            // The cast to a signed type comes before the subtraction, otherwise results below zero
            // would wrap round. The range is -100 to 99.
            case 1: return hk::Value(hk::Number::fromInt(static_cast<std::int64_t>(below(200)) - 100));
            // The nine largest unsigned 64-bit values. They do not fit a signed 64-bit integer,
            // and a double cannot tell them apart, so passing through either would alter them.
            case 2: return hk::Value(hk::Number::fromUnsigned(std::numeric_limits<std::uint64_t>::max() - below(9)));
            // Eighths are exact in binary: 999 gives 124.875 with no rounding, so equality after a
            // round trip is a fair demand.
            case 3: return hk::Value(hk::Number::fromDouble(static_cast<double>(below(1000)) / 8));
            case 4: return hk::Value(name("texte"));
            default: return hk::Value();
        }
    }

    // Starts without accessories, action sets or triggers; these come through later changes to the
    // home.
    hk::HomeRecord newHome() {
        hk::HomeRecord h;
        h.uniqueIdentifier = ids_.fresh(sample::tag::home);
        h.name = name("Maison");
        h.roomForEntireHome = {ids_.fresh(sample::tag::room), hk::roomForEntireHomeName};
        if (chance(2)) h.rooms.push_back({ids_.fresh(sample::tag::room), name("Pièce")});
        // randomZone itself gives none one time in four, so about a quarter of the new homes (1/3
        // times 3/4) start with a zone.
        if (chance(3)) h.timeZone = randomZone();
        if (chance(3)) h.location = randomLocation();
        return h;
    }

    // A sample record under fresh identifiers, so that any number of them can join.
    void renumber(hk::ServiceRecord& s) {
        s.uniqueIdentifier = ids_.fresh(sample::tag::service);
        for (auto& c : s.characteristics) c.uniqueIdentifier = ids_.fresh(sample::tag::characteristic);
    }
    // Takes a copy and gives it back with new identifiers for the accessory, its services and
    // their characteristics. The identifiers in a bridge's list of accessories are left as they
    // are.
    hk::AccessoryRecord renumbered(hk::AccessoryRecord a) {
        a.uniqueIdentifier = ids_.fresh(sample::tag::accessory);
        for (auto& s : a.services) renumber(s);
        return a;
    }

    // Covers both ways of placing an accessory in the room for the entire home: no identifier, or
    // that room's own. A home without other rooms also ends in no identifier.
    std::optional<hk::Uuid> randomRoom(const hk::HomeRecord& h) {
        if (chance(4)) return std::nullopt;
        if (chance(4)) return h.roomForEntireHome.uniqueIdentifier;  // named explicitly
        const auto* room = pick(h.rooms);
        return room ? std::optional<hk::Uuid>(room->uniqueIdentifier) : std::nullopt;
    }

    // Makes a lamp, a sensor, or a bridge with two lamps behind it, so that one change may bring
    // several accessories that refer to one another.
    std::vector<hk::AccessoryRecord> newAccessories(const hk::HomeRecord& h) {
        switch (below(3)) {
            case 0: return {renumbered(sample::lamp(1, name("Lampe"), randomRoom(h)))};
            case 1: return {renumbered(sample::sensor(1, name("Capteur"), randomRoom(h)))};
            default: {
                // The two lamps get their final identifiers before the bridge is made, because the
                // bridge's list is built from them and renumbering does not adjust it.
                auto a = renumbered(sample::lamp(1, name("Lampe pontée"), randomRoom(h)));
                auto b = renumbered(sample::lamp(2, name("Lampe pontée"), randomRoom(h)));
                a.isBridged = b.isBridged = true;
                auto bridge = renumbered(sample::bridge(3, name("Pont"), {a.uniqueIdentifier, b.uniqueIdentifier}));
                return {bridge, a, b};
            }
        }
    }

    static std::vector<hk::Uuid> characteristicsOf(const hk::AccessoryRecord& a) {
        std::vector<hk::Uuid> ids;
        for (const auto& s : a.services) {
            for (const auto& c : s.characteristics) ids.push_back(c.uniqueIdentifier);
        }
        return ids;
    }
    static std::vector<hk::Uuid> characteristicsOf(const hk::HomeRecord& h) {
        std::vector<hk::Uuid> ids;
        for (const auto& a : h.accessories) {
            auto more = characteristicsOf(a);
            ids.insert(ids.end(), more.begin(), more.end());
        }
        return ids;
    }

    hk::TriggerRecord newTrigger(const hk::HomeRecord& h) {
        auto characteristics = characteristicsOf(h);
        const hk::Uuid* watched = pick(characteristics);
        hk::TriggerRecord t;
        // A home without characteristics can only get a timer. Otherwise the three kinds are
        // equally likely: one third here, then half of the remaining two thirds for each of the
        // others. The null test comes first, so *watched is read below only when there is one.
        if (!watched || chance(3)) {
            t = sample::timerTrigger(1, name("Minuterie"));
        } else if (chance(2)) {
            t = sample::comparisonTrigger(1, name("Seuil"), *watched);
        } else {
            t = sample::eventTrigger(1, name("Événement"), *watched);
        }
        t.uniqueIdentifier = ids_.fresh(sample::tag::trigger);
        // The samples are made with the same number 1 whatever the trigger, so the start and end
        // events get fresh identifiers as the trigger itself does.
        for (auto* events : {&t.events, &t.endEvents}) {
            for (auto& e : *events) e.uniqueIdentifier = ids_.fresh(sample::tag::event);
        }
        t.isEnabled = chance(2);
        // Goes through the sets once, so a set is linked at most once, in the home's order.
        for (const auto& set : h.actionSets) {
            if (chance(2)) t.actionSetIdentifiers.push_back(set.uniqueIdentifier);
        }
        return t;
    }

    // The services a device reports after an update: some dropped, renamed or given other
    // metadata, maybe a new one; the characteristics that stay keep their current values.
    std::vector<hk::ServiceRecord> updatedServices(const hk::AccessoryRecord& a) {
        std::vector<hk::ServiceRecord> services;
        // Works on a copy of the service; one that is skipped is thereby dropped from the report.
        // Dropping them all without adding a new one gives an empty list, which is a valid update
        // too.
        for (auto s : a.services) {
            if (chance(4)) continue;
            if (chance(3)) s.name = name("Service");
            if (chance(3)) s.isPrimaryService = !s.isPrimaryService;
            for (auto& c : s.characteristics) {
                if (!chance(3)) continue;
                // A characteristic without metadata gets some here, so the change from absent to
                // present is exercised as well.
                if (!c.metadata) c.metadata = hk::Metadata{};
                c.metadata->maxLength = static_cast<int>(below(100)) + 1;
                c.metadata->manufacturerDescription = name("Réglage");
            }
            // Actions and triggers may still name the characteristic removed here. That leads to
            // the dangling references that describeHomes reduces to null.
            if (chance(4) && !s.characteristics.empty()) s.characteristics.pop_back();
            services.push_back(std::move(s));
        }
        if (chance(2)) {
            auto extra = sample::informationService(1, name("Service neuf"));
            renumber(extra);
            services.push_back(std::move(extra));
        }
        return services;
    }

    // Draws the possible targets first, then the kind of change. No result means that the kind
    // drawn has no target in this home, and next() draws again. The pointers lead into the
    // snapshot, but the change returned holds copies, so the snapshot can be modified afterwards.
    std::optional<hk::StorageChange> validChange(const hk::Snapshot& now) {
        const hk::HomeRecord& h = *pick(now.homes);
        const hk::Uuid home = h.uniqueIdentifier;
        const hk::AccessoryRecord* a = pick(h.accessories);
        const hk::ActionSetRecord* set = pick(h.actionSets);
        const hk::TriggerRecord* t = pick(h.triggers);
        const hk::RoomRecord* room = pick(h.rooms);
        auto characteristics = characteristicsOf(h);
        // The bound counts the cases: 0 to 26 and the default for 27. A case added without raising
        // it would never be drawn.
        switch (below(28)) {
            case 0: return HomeAdded{newHome(), !now.primaryHomeIdentifier};
            case 1:
                // The last home goes only one time in four, so a run can still reach the state
                // without homes that next() handles.
                if (now.homes.size() < 2 && !chance(4)) return std::nullopt;  // keep something to change
                return HomeRemoved{home};
            case 2: return HomeRenamed{home, name("Maison")};
            case 3: return PrimaryHomeSet{home};
            case 4: return RoomAdded{home, {ids_.fresh(sample::tag::room), name("Pièce")}};
            case 5: {
                // The room for the entire home can be renamed like the others, though
                // refusedChange counts on its removal being refused.
                hk::Uuid renamed = room && chance(2) ? room->uniqueIdentifier : h.roomForEntireHome.uniqueIdentifier;
                return RoomRenamed{home, renamed, name("Pièce")};
            }
            case 6:
                if (!room) return std::nullopt;
                return RoomRemoved{home, room->uniqueIdentifier};
            case 7: return AccessoriesAdded{home, newAccessories(h)};
            case 8: {
                if (!a) return std::nullopt;
                // A bridge goes together with the accessories behind it.
                std::vector<hk::Uuid> gone{a->uniqueIdentifier};
                if (a->bridgedAccessoryIdentifiers) {
                    for (const auto& id : *a->bridgedAccessoryIdentifiers) {
                        for (const auto& other : h.accessories) {
                            // The bridge's list may name accessories that are no longer in the
                            // home, and naming one that is not there gets the whole removal
                            // refused. If A went earlier, a bridge listing A and B gives the
                            // bridge and B.
                            if (other.uniqueIdentifier == id) gone.push_back(id);
                        }
                    }
                }
                return AccessoriesRemoved{home, gone};
            }
            case 9:
                if (!a) return std::nullopt;
                return AccessoryRenamed{home, a->uniqueIdentifier, name("Accessoire")};
            case 10:
                if (!a) return std::nullopt;
                return AccessoryRoomChanged{home, a->uniqueIdentifier, randomRoom(h)};
            case 11: {
                if (!a) return std::nullopt;
                AccessoryStateChanged c{home, a->uniqueIdentifier, name("{state}")};
                auto own = characteristicsOf(*a);
                // The same characteristic may be drawn twice with different values, so the order
                // of the list matters; applyElsewhere reports the values in that same order.
                for (int i = 0; i < 2 && !own.empty(); ++i) c.values.push_back({*pick(own), randomValue()});
                // One of another accessory is passed over.
                if (chance(3) && !characteristics.empty()) c.values.push_back({*pick(characteristics), randomValue()});
                return c;
            }
            case 12:
                if (!a) return std::nullopt;
                return AccessoryServicesChanged{home, a->uniqueIdentifier, updatedServices(*a)};
            case 13: {
                const hk::ServiceRecord* s = a ? pick(a->services) : nullptr;
                if (!s) return std::nullopt;
                return ServiceRenamed{home, a->uniqueIdentifier, s->uniqueIdentifier, name("Service")};
            }
            case 14: {
                auto own = a ? characteristicsOf(*a) : std::vector<hk::Uuid>{};
                if (own.empty()) return std::nullopt;
                return CharacteristicValueChanged{home, a->uniqueIdentifier, *pick(own), randomValue()};
            }
            case 15: {
                hk::ActionSetRecord added{ids_.fresh(sample::tag::actionSet), name("Scène"), {}};
                // The characteristics come from the whole home, so one set may act on several
                // accessories.
                for (int i = 0; i < 2 && !characteristics.empty(); ++i)
                    added.actions.push_back({ids_.fresh(sample::tag::action), *pick(characteristics), randomValue()});
                return ActionSetAdded{home, added};
            }
            case 16:
                if (!set) return std::nullopt;
                return ActionSetRemoved{home, set->uniqueIdentifier};
            case 17:
                if (!set) return std::nullopt;
                return ActionSetRenamed{home, set->uniqueIdentifier, name("Scène")};
            case 18:
                if (!set || characteristics.empty()) return std::nullopt;
                return ActionAdded{home, set->uniqueIdentifier,
                                   {ids_.fresh(sample::tag::action), *pick(characteristics), randomValue()}};
            case 19: return TriggerAdded{home, newTrigger(h)};
            case 20:
                if (!t) return std::nullopt;
                return TriggerRemoved{home, t->uniqueIdentifier};
            case 21: {
                if (!t || !set) return std::nullopt;
                const auto& linked = t->actionSetIdentifiers;
                // Linking a set a second time is refused, which refusedChange uses as a case of
                // its own, so it must not be offered here as valid.
                if (std::find(linked.begin(), linked.end(), set->uniqueIdentifier) != linked.end()) return std::nullopt;
                return TriggerActionSetAdded{home, t->uniqueIdentifier, set->uniqueIdentifier};
            }
            case 22: {
                const hk::Uuid* linked = t ? pick(t->actionSetIdentifiers) : nullptr;
                if (!linked) return std::nullopt;
                return TriggerActionSetRemoved{home, t->uniqueIdentifier, *linked};
            }
            case 23:
                if (!t) return std::nullopt;
                return TriggerEnabled{home, t->uniqueIdentifier, chance(2)};
            case 24: return HomeTimeZoneSet{home, randomZone()};
            case 25: return HomeLocationSet{home, randomLocation()};
            case 26:
                if (!t) return std::nullopt;
                // The date is a whole number of seconds, drawn from a span of a million.
                return TriggerFired{home, t->uniqueIdentifier,
                                    hk::Date(std::chrono::seconds(1774699200 + static_cast<long>(below(1000000))))};
            default: return NearbyStateChanged{name("{nearby}"), hk::Uuid()};
        }
    }

    // A change that breaks one of the rules: it names what is not there, or adds what is.
    std::optional<hk::StorageChange> refusedChange(const hk::Snapshot& now) {
        const hk::HomeRecord& h = *pick(now.homes);
        const hk::Uuid home = h.uniqueIdentifier;
        // A tag of its own keeps it apart from the identifiers this class hands out for homes,
        // rooms and the rest.
        const hk::Uuid unknown = ids_.fresh(0xEE);
        const hk::AccessoryRecord* a = pick(h.accessories);
        const hk::TriggerRecord* t = pick(h.triggers);
        // Twelve cases, though not in numerical order: 0 to 8, 10 and 11 are written out and 9
        // falls to the default.
        switch (below(12)) {
            case 0: return PrimaryHomeSet{unknown};
            case 10: return HomeLocationSet{unknown, randomLocation()};
            case 11:
                if (!t || now.homes.size() < 2) return std::nullopt;
                // A firing of a trigger named in the wrong home.
                for (const auto& other : now.homes) {
                    if (other.uniqueIdentifier != home) return TriggerFired{other.uniqueIdentifier, t->uniqueIdentifier, {}};
                }
                return std::nullopt;
            case 1: return HomeRenamed{unknown, name("Maison")};
            // The home and the room both exist; what the rules refuse is removing this particular
            // room.
            case 2: return RoomRemoved{home, h.roomForEntireHome.uniqueIdentifier};
            case 3: return RoomAdded{home, h.roomForEntireHome};
            case 4: {
                // A new accessory together with one the homes have already: neither joins.
                if (!a) return std::nullopt;
                auto added = newAccessories(h);
                // Placed last, so an applier that adds the accessories one by one has already met
                // the new ones when it reaches the duplicate. Leaving them in would show in the
                // comparison after the step.
                added.push_back(*a);
                return AccessoriesAdded{home, added};
            }
            case 5:
                if (!a) return std::nullopt;
                // The known accessory comes first, so that removing it before noticing the unknown
                // one would show as a difference.
                return AccessoriesRemoved{home, {a->uniqueIdentifier, unknown}};
            case 6:
                if (!a) return std::nullopt;
                return CharacteristicValueChanged{home, a->uniqueIdentifier, unknown, randomValue()};
            case 7: {
                const hk::ActionSetRecord* set = pick(h.actionSets);
                if (!set) return std::nullopt;
                // The set goes in again unchanged, so its identifier is already taken.
                return ActionSetAdded{home, *set};
            }
            case 8: {
                const hk::Uuid* linked = t ? pick(t->actionSetIdentifiers) : nullptr;
                if (!linked) return std::nullopt;
                return TriggerActionSetAdded{home, t->uniqueIdentifier, *linked};
            }
            default:
                if (!t || now.homes.size() < 2) return std::nullopt;
                // A trigger named in the wrong home.
                for (const auto& other : now.homes) {
                    if (other.uniqueIdentifier != home) return TriggerRemoved{other.uniqueIdentifier, t->uniqueIdentifier};
                }
                return std::nullopt;
        }
    }

    std::mt19937 random_;
    Identifiers ids_;
};

// The live model and the records alike, or the first lines where their descriptions part.
testing::AssertionResult describeTheSameHomes(hk::HomeManager& manager, const hk::Snapshot& records) {
    // An indent of 1 puts each value on a line of its own, which lets the loop compare line by
    // line and report the first difference instead of two whole documents.
    std::istringstream live(describeHomes(recordsOf(manager)).dump(1)), kept(describeHomes(records).dump(1));
    std::vector<std::string> context;
    std::string a, b;
    for (int line = 1;; ++line) {
        bool more = static_cast<bool>(std::getline(live, a)), moreKept = static_cast<bool>(std::getline(kept, b));
        if (!more && !moreKept) return testing::AssertionSuccess();
        if (more != moreKept || a != b) {
            std::string shown;
            for (const auto& c : context) shown += "    " + c + "\n";
            return testing::AssertionFailure() << "the descriptions part at line " << line << ":\n"
                                               << shown << "live:    " << a << "\nrecords: " << b;
        }
        context.push_back(a);
        // Keeps the last six equal lines, enough to show which object the differing line belongs
        // to.
        if (context.size() > 6) context.erase(context.begin());
    }
}

// Reduces an error to its code, with nothing for success, so that the file and the rules have to
// agree on the reason for a refusal but not on its wording.
std::optional<long> codeOf(const hk::OptionalError& error) {
    return error ? std::optional<long>(error->code) : std::nullopt;
}

class LiveModelAgreement : public DatabaseTest, public testing::WithParamInterface<std::uint32_t> {
protected:
    // Home 1 ("Maison", primary) and home 2 ("Chalet"), as sample::home builds them.
    hk::Snapshot startingHomes() {
        hk::Snapshot s;
        s.homes = {sample::home(1, "Maison"), sample::home(2, "Chalet")};
        s.primaryHomeIdentifier = s.homes[0].uniqueIdentifier;
        return s;
    }

    // Running the loop until it is idle lets the work queued at creation finish, so the caller can
    // compare the manager's homes at once.
    std::shared_ptr<hk::HomeManager> managerOn(std::shared_ptr<hk::HomeStorage> storage) {
        auto platform = std::make_shared<hk::Platform>(std::move(storage), nullptr, nullptr);
        auto manager = std::make_shared<hk::HomeManager>(platform);
        loop.runUntilIdle();
        return manager;
    }

    // Commits a change made elsewhere to the file and the live model; the device side
    // reports the values that changed with a state itself.
    hk::OptionalError applyElsewhere(hk::HomeManager& manager, const hk::StorageChange& change) {
        // Counts the callbacks, since the completion has to come exactly once, for refused changes
        // too.
        int calls = 0;
        hk::OptionalError result;
        // The callback writes to local variables by reference, so it has to run before this
        // function returns; the loop below is run for that.
        manager.platform()->applyExternalChange(change, [&](hk::OptionalError error) {
            ++calls;
            result = std::move(error);
        });
        loop.runUntilIdle();
        // A refused state change reports no values, as it must leave the model as it was.
        if (auto* state = std::get_if<AccessoryStateChanged>(&change); state && !result) {
            for (const auto& v : state->values) manager.deviceDidUpdateValue(state->accessory, v.characteristicIdentifier, v.value);
            // Moves the loop on by the database's state write interval, so that writes held back
            // for that time are due before the file is next compared.
            loop.advance(db::HomeDatabase::stateWriteInterval);
        }
        EXPECT_EQ(calls, 1) << hk::describeChange(change);
        return result;
    }
};

}  // namespace

TEST_P(LiveModelAgreement, RandomChangesLeaveTheLiveModelTheRecordsAndTheFileAlike) {
    hk::Snapshot records = startingHomes();
    {
        // The homes are stored in a scope of their own, so this handle is released before the file
        // is opened again and the manager starts from what was stored.
        auto database = open();
        ASSERT_TRUE(database);
        // The flag is true for the first home alone, so the file gets the same primary home as the
        // records. The assertion expects no error from apply.
        for (const auto& h : records.homes)
            ASSERT_FALSE(apply(*database, HomeAdded{h, h.uniqueIdentifier == *records.primaryHomeIdentifier}));
    }
    auto database = open();
    ASSERT_TRUE(database);
    // The test keeps its own hold on the database beside the manager's platform, because the loop
    // below also reads the file back directly.
    auto manager = managerOn(database);
    ASSERT_TRUE(describeTheSameHomes(*manager, records)) << "loaded from the file";

    ChangeMaker maker(GetParam());
    for (int step = 0; step < 300; ++step) {
        // Made from the records, which the previous step showed to match the model, so the change
        // suits both.
        Step next = maker.next(records);
        const std::string what = "step " + std::to_string(step) + ": " + hk::describeChange(next.change);
        hk::Snapshot before = records;
        // Changes the records in place, which is why they are copied first: after a refusal they
        // must still equal the copy, with no half-applied change.
        hk::OptionalError ruleError = hk::applyChange(records, next.change);
        ASSERT_EQ(static_cast<bool>(ruleError), next.refused)
            << what << (ruleError ? " refused: " + ruleError->localizedDescription() : " accepted");
        if (ruleError) {
            ASSERT_EQ(records, before) << what;
        }

        // Runs for refused changes as well; the file must give the same error code and the
        // comparison below then shows that the model did not move.
        hk::OptionalError fileError = applyElsewhere(*manager, next.change);
        ASSERT_EQ(codeOf(fileError), codeOf(ruleError)) << what;

        ASSERT_TRUE(describeTheSameHomes(*manager, records)) << what;
        // A difference in the file stays there: reading it back now and then finds it.
        if (step % 10 == 9) {
            hk::Snapshot stored = load(*database);
            ASSERT_EQ(stored, records) << what;
            // Checked apart from the equality, so a value whose kind changed on its way through
            // the file is caught even if the two compare equal.
            ASSERT_EQ(valueKinds(stored), valueKinds(records)) << what;
        }
    }

    // The manager's platform was given the storage too, so both holds are dropped before the file
    // is opened anew.
    database.reset();
    manager.reset();
    hk::Snapshot stored = reopenAndLoad();
    // The final checks use EXPECT, so a difference in the stored records does not keep the later
    // run's model from being tested as well.
    EXPECT_EQ(stored, records);
    EXPECT_EQ(valueKinds(stored), valueKinds(records));
    auto reopened = open();
    ASSERT_TRUE(reopened);
    auto later = managerOn(reopened);
    EXPECT_TRUE(describeTheSameHomes(*later, records)) << "a later run";
}

// Each seed is a test of its own, named Seed1, Seed19 and Seed2024, so a failing sequence can be
// run alone by its name.
INSTANTIATE_TEST_SUITE_P(Seeds, LiveModelAgreement, testing::Values(1u, 19u, 2024u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });
