// Every kind of change, applied to the database and to the platform's own rules
// (hk::applyChange) from the same starting homes: both must agree on the error and on
// every record, and the database's result must be what a reopened file holds.

#include "DatabaseTestSupport.h"
#include "SampleHome.h"

#include <functional>

using namespace hk::change;
using hk::ErrorCode;
using sample::id;

namespace {

// Home 1 ("Maison", primary) and home 2 ("Chalet"), as sample::home builds them.
hk::Snapshot startingHomes() {
    hk::Snapshot s;
    s.homes = {sample::home(1, "Maison"), sample::home(2, "Chalet")};
    // Has to agree with the flags given to HomeAdded in the test below, where home 1 is added as
    // primary and home 2 is not; otherwise the two sides would start from different states.
    s.primaryHomeIdentifier = s.homes[0].uniqueIdentifier;
    return s;
}

// These constants name objects of the starting homes by tag and number. They are defined before
// the table of cases, whose functions use them when a test runs.
const hk::Uuid home1 = id(sample::tag::home, 1);
const hk::Uuid home2 = id(sample::tag::home, 2);
// The room that stands for the entire home. The cases let it be renamed but not removed, and its
// identifier counts as taken when a room is added.
const hk::Uuid entireRoom1 = id(sample::tag::room, 100);
const hk::Uuid salon1 = id(sample::tag::room, 101);
const hk::Uuid grenier1 = id(sample::tag::room, 103);
const hk::Uuid salon2 = id(sample::tag::room, 201);
const hk::Uuid lamp1 = id(sample::tag::accessory, 101);
const hk::Uuid sensor1 = id(sample::tag::accessory, 102);
const hk::Uuid bridge1 = id(sample::tag::accessory, 103);
const hk::Uuid bridged1a = id(sample::tag::accessory, 104);
const hk::Uuid bridged1b = id(sample::tag::accessory, 105);
const hk::Uuid lamp2 = id(sample::tag::accessory, 201);
const hk::Uuid lampLight1 = id(sample::tag::service, 202);
const hk::Uuid lampOn1 = id(sample::tag::characteristic, 1015);
// The 2 here is no home number: this characteristic belongs to sensor1, in home 1.
const hk::Uuid sensorCo2 = id(sample::tag::characteristic, 1026);
const hk::Uuid zen1 = id(sample::tag::actionSet, 101);
const hk::Uuid economies1 = id(sample::tag::actionSet, 102);
const hk::Uuid zen2 = id(sample::tag::actionSet, 201);
// Starts out linked to both zen1 and economies1, while comparison1 is linked to neither. The link
// and unlink cases depend on this: linking economies1 succeeds on comparison1 and is a duplicate
// here.
const hk::Uuid eventTrigger1 = id(sample::tag::trigger, 101);
const hk::Uuid comparison1 = id(sample::tag::trigger, 102);
const hk::Uuid timer2 = id(sample::tag::trigger, 203);
// Must match no object of the starting homes, since the cases use it for whatever should not be
// found.
const hk::Uuid unknown = id(0xEE, 0xEEEE);

struct ChangeCase {
    const char* name;
    // A function rather than a ready value, so that the records are built only when the case runs.
    // Each lambda returns its own kind of change, which std::function converts to StorageChange.
    std::function<hk::StorageChange()> change;
    // No value means that the change must succeed.
    std::optional<ErrorCode> expected;  // what the platform's rules answer
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter;
// without it, the parameter would show as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

// A home that keeps a zone, a place and a trigger's last firing.
hk::HomeRecord homeWithSettings() {
    // Number 3 is used by neither starting home, so adding this one is not refused as a duplicate.
    hk::HomeRecord h = sample::home(3, "Studio");
    h.timeZone = "America/Argentina/Buenos_Aires";
    h.location = hk::GeoLocation{-34.6037, -58.3816};
    // The firing is set only if the sample home has a trigger, as front() on an empty list is
    // undefined.
    if (!h.triggers.empty()) h.triggers.front().lastFireDate = hk::Date(std::chrono::seconds(1774699200));
    return h;
}

// The number goes into both the lamp's record and its name, so 150 gives "Nouvelle lampe 150".
// Callers use numbers from 150 on where the accessory has to be new to both homes.
hk::AccessoryRecord newLamp(std::uint16_t n, std::optional<hk::Uuid> roomId) {
    return sample::lamp(n, "Nouvelle lampe " + std::to_string(n), roomId);
}

// Names double as test names, so each must be unique and made of letters and digits. Refusals come
// beside the successes they border on: an object of the other home, an unknown identifier or one
// already in use. Most kinds of change differ in what they name, so a new kind needs its own rows
// here.
const ChangeCase changeCases[] = {
    // Homes.
    {"HomeAddedAsPrimary", [] { return HomeAdded{sample::home(3, "Studio"), true}; }, {}},
    {"HomeAddedKeepsPrimary", [] { return HomeAdded{sample::home(3, "Studio"), false}; }, {}},
    {"HomeAddedTwice", [] { return HomeAdded{sample::home(2, "Chalet bis"), false}; }, ErrorCode::objectAlreadyExists},
    {"PrimaryHomeRemoved", [] { return HomeRemoved{home1}; }, {}},
    {"OtherHomeRemoved", [] { return HomeRemoved{home2}; }, {}},
    {"UnknownHomeRemoved", [] { return HomeRemoved{unknown}; }, ErrorCode::objectNotFound},
    {"HomeRenamed", [] { return HomeRenamed{home2, "Chalet d'été"}; }, {}},
    {"UnknownHomeRenamed", [] { return HomeRenamed{unknown, "x"}; }, ErrorCode::objectNotFound},
    {"PrimaryHomeSet", [] { return PrimaryHomeSet{home2}; }, {}},
    {"UnknownPrimaryHomeSet", [] { return PrimaryHomeSet{unknown}; }, ErrorCode::objectNotFound},
    // Rooms.
    {"RoomAdded", [] { return RoomAdded{home1, {id(sample::tag::room, 150), "Bureau"}}; }, {}},
    {"RoomAddedWithTheEntireHomesIdentifier", [] { return RoomAdded{home1, {entireRoom1, "Bis"}}; },
     ErrorCode::objectAlreadyExists},
    {"RoomAddedToUnknownHome", [] { return RoomAdded{unknown, {id(sample::tag::room, 150), "Bureau"}}; },
     ErrorCode::objectNotFound},
    {"RoomRenamed", [] { return RoomRenamed{home1, salon1, "Séjour"}; }, {}},
    {"RoomForEntireHomeRenamed", [] { return RoomRenamed{home1, entireRoom1, "Toute la maison"}; }, {}},
    {"RoomOfOtherHomeRenamed", [] { return RoomRenamed{home1, salon2, "x"}; }, ErrorCode::objectNotFound},
    {"RoomRemovedMovesItsAccessories", [] { return RoomRemoved{home1, salon1}; }, {}},
    {"RoomForEntireHomeRemoved", [] { return RoomRemoved{home1, entireRoom1}; }, ErrorCode::invalidParameter},
    {"UnknownRoomRemoved", [] { return RoomRemoved{home1, unknown}; }, ErrorCode::objectNotFound},
    // Accessories.
    {"BridgeWithBridgedAccessoriesAdded",
     [] {
         auto a = newLamp(150, entireRoom1);  // the entire home's room named explicitly is kept as given
         auto b = newLamp(151, grenier1);
         // Both lamps are marked as bridged before being copied into the change; marking them
         // later would not reach the copies in its list.
         a.isBridged = b.isBridged = true;
         // The bridge refers to the two lamps by identifier and stands before them in the list, so
         // the change has to be accepted although the bridge names accessories that come after it.
         auto bridge = sample::bridge(152, "Nouveau pont", {a.uniqueIdentifier, b.uniqueIdentifier});
         return AccessoriesAdded{home1, {bridge, a, b}};
     },
     {}},
    {"AccessoryOfOtherHomeAdded", [] { return AccessoriesAdded{home1, {newLamp(150, {}), sample::lamp(201, "x", {})}}; },
     ErrorCode::objectAlreadyExists},
    {"AccessoryAddedTwice", [] { return AccessoriesAdded{home1, {newLamp(150, {}), newLamp(150, {})}}; },
     ErrorCode::objectAlreadyExists},
    {"AccessoryAddedInOtherHomesRoom", [] { return AccessoriesAdded{home1, {newLamp(150, salon2)}}; },
     ErrorCode::objectNotFound},
    {"BridgeRemovedWithItsActions", [] { return AccessoriesRemoved{home1, {bridge1, bridged1a, bridged1b}}; }, {}},
    {"AccessoryListedTwiceRemoved", [] { return AccessoriesRemoved{home1, {lamp1, lamp1}}; }, {}},
    {"AccessoriesRemovedWithOneUnknown", [] { return AccessoriesRemoved{home1, {lamp1, unknown}}; },
     ErrorCode::objectNotFound},
    {"AccessoryOfOtherHomeRemoved", [] { return AccessoriesRemoved{home1, {lamp2}}; }, ErrorCode::objectNotFound},
    {"AccessoryRenamed", [] { return AccessoryRenamed{home1, lamp1, "Lampe de chevet"}; }, {}},
    {"AccessoryOfOtherHomeRenamed", [] { return AccessoryRenamed{home1, lamp2, "x"}; }, ErrorCode::objectNotFound},
    {"AccessoryRenamedInUnknownHome", [] { return AccessoryRenamed{unknown, lamp1, "x"}; }, ErrorCode::objectNotFound},
    {"AccessoryMovedToRoom", [] { return AccessoryRoomChanged{home1, lamp1, grenier1}; }, {}},
    {"AccessoryMovedToEntireHomeByIdentifier", [] { return AccessoryRoomChanged{home1, lamp1, entireRoom1}; }, {}},
    {"AccessoryMovedToNoRoom", [] { return AccessoryRoomChanged{home1, lamp1, std::nullopt}; }, {}},
    {"AccessoryMovedToOtherHomesRoom", [] { return AccessoryRoomChanged{home1, lamp1, salon2}; },
     ErrorCode::objectNotFound},
    {"AccessoryStateChanged", [] { return AccessoryStateChanged{home1, sensor1, std::string("\0\x01{state}", 9)}; }, {}},
    // The values that changed with the state are stored with it; one of a characteristic the
    // accessory does not have (another accessory's, an unknown one) is passed over.
    {"AccessoryStateChangedWithValues",
     [] {
         // Three values travel in one change and only the first belongs to sensor1, yet the case
         // expects success. Naming lampOn1 under sensor1 in a CharacteristicValueChanged, further
         // down, is refused with objectNotFound instead.
         return AccessoryStateChanged{home1, sensor1, "{}",
                                      {{sensorCo2, hk::Value(hk::Number::fromDouble(1204.5))},
                                       {lampOn1, hk::Value(hk::Number::fromBool(false))},
                                       {unknown, hk::Value(hk::Number::fromInt(1))}}};
     },
     {}},
    {"AccessoryStateChangedOfUnknownAccessory",
     [] { return AccessoryStateChanged{home1, unknown, "{}", {{sensorCo2, hk::Value(hk::Number::fromInt(7))}}}; },
     ErrorCode::objectNotFound},
    {"AccessoryServicesReplacedActionsStay",
     [] { return AccessoryServicesChanged{home1, lamp1, {sample::informationService(990, "Seul service")}}; }, {}},
    {"AccessoryServicesEmptied", [] { return AccessoryServicesChanged{home1, sensor1, {}}; }, {}},
    {"ServiceRenamed", [] { return ServiceRenamed{home1, lamp1, lampLight1, "Lumière"}; }, {}},
    {"ServiceOfOtherAccessoryRenamed", [] { return ServiceRenamed{home1, sensor1, lampLight1, "x"}; },
     ErrorCode::objectNotFound},
    {"CharacteristicValueToText",
     [] { return CharacteristicValueChanged{home1, lamp1, lampOn1, hk::Value(std::string("allumé"))}; }, {}},
    {"CharacteristicValueToAbsent", [] { return CharacteristicValueChanged{home1, lamp1, lampOn1, hk::Value()}; }, {}},
    {"CharacteristicValueToFloating",
     [] { return CharacteristicValueChanged{home1, sensor1, sensorCo2, hk::Value(hk::Number::fromDouble(912.75))}; },
     {}},
    {"CharacteristicOfOtherAccessoryChanged",
     [] { return CharacteristicValueChanged{home1, sensor1, lampOn1, hk::Value(hk::Number::fromBool(false))}; },
     ErrorCode::objectNotFound},
    // Action sets.
    {"ActionSetAdded",
     [] {
         // The set arrives with an action already in it, so set and action have to be stored
         // together. Action number 150 is new, unlike 101, which ActionAddedTwice expects to find
         // in use.
         return ActionSetAdded{home1, {id(sample::tag::actionSet, 150), "Good Night",
                                       {{id(sample::tag::action, 150), lampOn1, hk::Value(hk::Number::fromBool(false))}}}};
     },
     {}},
    {"ActionSetAddedTwice", [] { return ActionSetAdded{home1, {zen1, "Zen bis", {}}}; }, ErrorCode::objectAlreadyExists},
    {"ActionSetRemovedWithItsTriggerLinks", [] { return ActionSetRemoved{home1, zen1}; }, {}},
    {"ActionSetOfOtherHomeRemoved", [] { return ActionSetRemoved{home1, zen2}; }, ErrorCode::objectNotFound},
    {"ActionSetRenamed", [] { return ActionSetRenamed{home1, economies1, "Économies d'énergie"}; }, {}},
    {"UnknownActionSetRenamed", [] { return ActionSetRenamed{home1, unknown, "x"}; }, ErrorCode::objectNotFound},
    {"ActionAdded",
     [] { return ActionAdded{home1, economies1, {id(sample::tag::action, 150), sensorCo2, hk::Value(hk::Number::fromInt(3))}}; },
     {}},
    {"ActionAddedTwice", [] { return ActionAdded{home1, zen1, {id(sample::tag::action, 101), lampOn1, hk::Value()}}; },
     ErrorCode::objectAlreadyExists},
    {"ActionAddedToUnknownSet", [] { return ActionAdded{home1, unknown, {id(sample::tag::action, 150), lampOn1, hk::Value()}}; },
     ErrorCode::objectNotFound},
    // Triggers.
    {"TriggerAddedNamingActionSetsThatAreGone",
     [] {
         auto t = sample::eventTrigger(250, "Déclencheur neuf", sensorCo2);
         // One identifier belongs to nothing and the other is an action set of home 2, where the
         // trigger is added. The change succeeds all the same, in contrast to
         // TriggerActionSetAdded, which refuses an action set it cannot find in the home. What the
         // trigger keeps of this list is settled by comparing the two snapshots.
         t.actionSetIdentifiers = {unknown, zen2};
         return TriggerAdded{home2, t};
     },
     {}},
    {"TriggerOfOtherHomeAdded", [] { return TriggerAdded{home1, sample::timerTrigger(203, "x")}; },
     ErrorCode::objectAlreadyExists},
    {"TriggerRemoved", [] { return TriggerRemoved{home1, eventTrigger1}; }, {}},
    {"TriggerOfOtherHomeRemoved", [] { return TriggerRemoved{home1, timer2}; }, ErrorCode::objectNotFound},
    {"TriggerActionSetLinked", [] { return TriggerActionSetAdded{home1, comparison1, economies1}; }, {}},
    {"TriggerActionSetLinkedTwice", [] { return TriggerActionSetAdded{home1, eventTrigger1, economies1}; },
     ErrorCode::objectAlreadyExists},
    {"TriggerLinkedToOtherHomesActionSet", [] { return TriggerActionSetAdded{home1, comparison1, zen2}; },
     ErrorCode::objectNotFound},
    {"TriggerActionSetUnlinked", [] { return TriggerActionSetRemoved{home1, eventTrigger1, zen1}; }, {}},
    {"TriggerActionSetNotLinkedUnlinked", [] { return TriggerActionSetRemoved{home1, comparison1, zen1}; },
     ErrorCode::objectNotFound},
    {"TriggerEnabled", [] { return TriggerEnabled{home1, eventTrigger1, true}; }, {}},
    {"TriggerDisabled", [] { return TriggerEnabled{home1, comparison1, false}; }, {}},
    {"UnknownTriggerEnabled", [] { return TriggerEnabled{home1, unknown, true}; }, ErrorCode::objectNotFound},
    // What the trigger engine keeps with the homes.
    {"HomeAddedWithItsZonePlaceAndFirings", [] { return HomeAdded{homeWithSettings(), false}; }, {}},
    {"HomeTimeZoneSet", [] { return HomeTimeZoneSet{home2, "Europe/Paris"}; }, {}},
    {"HomeTimeZoneCleared", [] { return HomeTimeZoneSet{home1, std::nullopt}; }, {}},
    {"UnknownHomeTimeZoneSet", [] { return HomeTimeZoneSet{unknown, "UTC"}; }, ErrorCode::objectNotFound},
    {"HomeLocationSet", [] { return HomeLocationSet{home1, hk::GeoLocation{-33.9249, 18.4241}}; }, {}},
    {"HomeLocationCleared", [] { return HomeLocationSet{home2, std::nullopt}; }, {}},
    {"UnknownHomeLocationSet", [] { return HomeLocationSet{unknown, hk::GeoLocation{0, 0}}; }, ErrorCode::objectNotFound},
    {"TriggerFired", [] { return TriggerFired{home1, eventTrigger1, hk::Date(std::chrono::seconds(1774699200))}; }, {}},
    {"TriggerOfOtherHomeFired", [] { return TriggerFired{home2, eventTrigger1, hk::Date{}}; }, ErrorCode::objectNotFound},
    {"UnknownTriggerFired", [] { return TriggerFired{home1, unknown, hk::Date{}}; }, ErrorCode::objectNotFound},
    {"NearbyStateKept", [] { return NearbyStateChanged{"{\"accessories\": [\"Lampe \u00E9\"]}", hk::Uuid()}; }, {}},
};

// Joins the database fixture, which supplies open, apply and reopenAndLoad to the test, with one
// ChangeCase per run.
class ChangeRules : public DatabaseTest, public testing::WithParamInterface<ChangeCase> {};

// Turns an error into its number and success into an empty optional, so that one comparison covers
// a wrong code, a missing error and an unexpected one.
std::optional<long> codeOf(const hk::OptionalError& error) {
    return error ? std::optional<long>(error->code) : std::nullopt;
}

}  // namespace

// Runs the change first on a snapshot in memory and then on a database filled with the same homes,
// and compares error codes, messages and the records left behind. Refused changes go the whole way
// too, so a change that fails halfway, such as removing lamp1 together with an unknown accessory,
// must leave both sides alike.
TEST_P(ChangeRules, DatabaseMatchesThePlatformRulesAndKeepsTheResultAcrossReopening) {
    hk::Snapshot expected = startingHomes();
    // Built once and given to both sides, so that they work from identical records.
    hk::StorageChange change = GetParam().change();
    auto expectedCode = GetParam().expected ? std::optional<long>(static_cast<long>(*GetParam().expected)) : std::nullopt;
    // Alters expected in place, which from here on is the state the database has to reach.
    hk::OptionalError ruleError = hk::applyChange(expected, change);
    // Checks the table against the rules before any database is opened. If they disagree the test
    // stops here, since comparing the database with a wrong expectation would tell nothing.
    ASSERT_EQ(codeOf(ruleError), expectedCode) << "the case does not test what it says";

    {
        // The handle lives only within this block, so it is released before the file is opened
        // again below.
        auto database = open();
        ASSERT_TRUE(database);
        // Takes the homes from startingHomes() afresh, because expected has already been through
        // the change. Home 1 goes in first and as primary, giving the same order and primary home
        // as the snapshot.
        ASSERT_FALSE(apply(*database, HomeAdded{startingHomes().homes[0], true}));
        ASSERT_FALSE(apply(*database, HomeAdded{startingHomes().homes[1], false}));
        hk::OptionalError error = apply(*database, change);
        // A mismatch is recorded without ending the test, so the stored records are still compared
        // and show what the database did.
        EXPECT_EQ(codeOf(error), expectedCode) << (error ? error->localizedDescription() : "no error");
        // Messages can be compared only when both sides gave an error; if just one did, the check
        // of the codes has already reported it.
        if (ruleError && error) {
            EXPECT_EQ(error->localizedDescription(), ruleError->localizedDescription());
        }
    }
    hk::Snapshot stored = reopenAndLoad();
    // Covers both homes in full, so a change that also touched records it did not name, for
    // instance in the other home, is caught here.
    EXPECT_EQ(stored, expected);
    // Compares the kinds of the values separately, so that a number that comes back as another
    // kind, say a floating 912.75 or a boolean false, is reported whether or not the equality
    // above tells kinds apart.
    EXPECT_EQ(valueKinds(stored), valueKinds(expected));
}

// The function takes the case's own name in place of a running index, so a single case can be
// picked with a filter such as *RoomRenamed.
INSTANTIATE_TEST_SUITE_P(HomeDatabase, ChangeRules, testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });
