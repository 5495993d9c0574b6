/*
 * Checks the translation between what a network accessory says and what the platform keeps. A
 * parsed accessory database becomes one record per accessory, and each record carries an encoded
 * NetworkAccessoryState that must decode to the same device. Single values are converted in both
 * directions under the characteristic's format, and network errors become platform errors with a
 * code and a readable text. The functions under test are called directly on literals, so no
 * connection or run loop is needed.
 */
#include "platform/hap/NetworkRecords.h"

#include "platform/hap/Status.h"
#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/CharacteristicConstants.h"

#include <gtest/gtest.h>

using namespace hap;

namespace {

// Accessory 1 is the bridge and accessory 7 the lamp behind it. Instance ids repeat between them
// (both have an iid 1 and 2), so an identifier built without the aid would clash.
const char* bridge = R"({"accessories":[
 {"aid":1,"services":[{"iid":1,"type":"3E","characteristics":[
   {"iid":2,"type":"14","perms":["pw"],"format":"bool"},
   {"iid":3,"type":"23","perms":["pr"],"format":"string","value":"Hall Bridge"},
   {"iid":4,"type":"20","perms":["pr"],"format":"string","value":"Acme"},
   {"iid":5,"type":"21","perms":["pr"],"format":"string","value":"HB-2"}]}]},
 {"aid":7,"services":[
   {"iid":1,"type":"3E","characteristics":[{"iid":2,"type":"23","perms":["pr","pw"],"format":"string","value":"Lamp"}]},
   {"iid":9,"type":"43","primary":true,"characteristics":[
     {"iid":10,"type":"25","perms":["pr","pw","ev"],"format":"bool","value":1},
     {"iid":11,"type":"8","perms":["pr","pw","ev","hd"],"format":"int","value":50,"unit":"percentage","minValue":0,"maxValue":100,"minStep":1},
     {"iid":12,"type":"13","perms":["pr","pw"],"format":"float","value":120.5,"maxValue":360,"minStep":0.5},
     {"iid":13,"type":"E6","perms":["pr"],"format":"string","value":"x","maxLen":64,"description":"Label"}]}]}]})";

// Describes the bridge, hence the aid of 1 at the end; the tests change single fields of a copy to
// get other devices.
const NetworkAccessoryState where{"1A:2B:3C:4D:5E:6F", Bytes(32, 0xAB), "192.168.1.20", 51826, 1};

}  // namespace

TEST(NetworkRecords, ABridgeBecomesItsRecordAndThoseOfItsAccessoriesWithStableIdentifiers) {
    auto db = AccessoryDatabase::parse(bridge);
    ASSERT_TRUE(db) << db.error().description();
    // "Fallback" must not show up as a name here, since both accessories have a Name
    // characteristic of their own.
    auto records = accessoryRecords(*db, where, 2, "Fallback");
    ASSERT_EQ(records.size(), 2u);
    const auto& hub = records[0];
    const auto& lamp = records[1];
    EXPECT_EQ(hub.name, "Hall Bridge");
    EXPECT_EQ(hub.categoryType, std::string(hk::CategoryType::bridge));
    EXPECT_EQ(hub.manufacturer, "Acme");
    EXPECT_EQ(hub.model, "HB-2");
    EXPECT_FALSE(hub.isBridged);
    ASSERT_TRUE(hub.bridgedAccessoryIdentifiers);
    // Lists only the accessories behind the bridge, by the same identifiers their own records
    // have; the bridge itself is not in it.
    EXPECT_EQ(*hub.bridgedAccessoryIdentifiers, std::vector<hk::Uuid>{lamp.uniqueIdentifier});
    EXPECT_TRUE(hub.supportsIdentify);
    EXPECT_EQ(lamp.name, "Lamp");
    EXPECT_TRUE(lamp.isBridged);
    EXPECT_FALSE(lamp.supportsIdentify) << "no Identify characteristic";
    EXPECT_EQ(lamp.categoryType, std::string(hk::CategoryType::lightbulb)) << "from its primary service";

    // Each record keeps where and who its device is, with its own instance id.
    auto state = NetworkAccessoryState::decode(lamp.deviceState);
    ASSERT_TRUE(state);
    // Starts from the bridge's state and changes only the aid: host, port, key and pairing id are
    // those of the bridge, through which the lamp is reached.
    NetworkAccessoryState expected = where;
    expected.aid = 7;
    EXPECT_EQ(*state, expected);
    EXPECT_EQ(lamp.deviceKind, networkDeviceKind);

    // The same database read again gives the same identifiers; another device other ones.
    EXPECT_EQ(accessoryRecords(*db, where, 2, "")[1], lamp);
    NetworkAccessoryState other = where;
    other.pairingId = "AA:AA:AA:AA:AA:AA";
    // Same database but another pairing id: the identifiers depend on the device and not on the
    // aid alone, or two bridges would give equal ones.
    EXPECT_NE(accessoryRecords(*db, other, 2, "")[1].uniqueIdentifier, lamp.uniqueIdentifier);

    ASSERT_EQ(lamp.services.size(), 2u);
    EXPECT_FALSE(lamp.services[0].isUserInteractive) << "the information service";
    const auto& bulb = lamp.services[1];
    EXPECT_TRUE(bulb.isPrimaryService);
    // The order is that of the database, so indexes 0 to 3 below are the iids 10 to 13.
    ASSERT_EQ(bulb.characteristics.size(), 4u);
    const auto& brightness = bulb.characteristics[1];
    EXPECT_EQ(brightness.uniqueIdentifier, characteristicIdentifier(where.pairingId, 7, 11));
    // The permissions pr, pw, ev and hd, in this order, give these four properties.
    EXPECT_EQ(brightness.properties, (std::vector<std::string>{hk::Property::readable, hk::Property::writable,
                                                                hk::Property::supportsEventNotification, hk::Property::hidden}));
    ASSERT_TRUE(brightness.metadata);
    EXPECT_EQ(brightness.metadata->format, "int");
    EXPECT_EQ(brightness.metadata->units, "percentage");
    EXPECT_EQ(brightness.metadata->maximumValue, hk::Number::fromInt(100));
    EXPECT_EQ(brightness.metadata->stepValue, hk::Number::fromInt(1));
    EXPECT_EQ(brightness.value, hk::Value(hk::Number::fromInt(50)));
    // A step of 0.5 has to stay a fraction, while the whole-number limits above compare equal to
    // integers.
    EXPECT_EQ(bulb.characteristics[2].metadata->stepValue, hk::Number::fromDouble(0.5));
    EXPECT_EQ(bulb.characteristics[3].metadata->maxLength, 64);
    EXPECT_EQ(bulb.characteristics[3].metadata->manufacturerDescription, "Label");
    // The database writes this bool as 1; its format, not its JSON type, makes it a true boolean.
    EXPECT_EQ(bulb.characteristics[0].value, hk::Value(hk::Number::fromBool(true)));
}

TEST(NetworkRecords, AKeptStateThatIsNotOneIsRefused) {
    EXPECT_EQ(NetworkAccessoryState::decode(where.encode()), where);
    // Each text fails for a different reason: nothing at all, an object without fields, an array,
    // no JSON, and then fields out of range. Port 70000 is above 65535, the highest there is, and
    // must not be cut down to 4464.
    for (const char* text : {"", "{}", "[1]", "not json",
                             R"({"pairingId":"X","publicKey":"abcd","host":"h","port":1,"aid":1})",  // short key
                             R"({"pairingId":"","publicKey":"00","host":"h","port":1,"aid":1})",
                             R"({"pairingId":"X","host":"h","port":70000,"aid":1,"publicKey":"abababababababababababababababababababababababababababababababab"})"}) {
        EXPECT_FALSE(NetworkAccessoryState::decode(text)) << text;
    }
}

TEST(NetworkRecords, ValuesFitTheFormatBothWays) {
    // An empty wire means that the value does not fit the format and the conversion must refuse
    // it.
    struct Case {
        const char* name;
        Format format;
        hk::Value platform;
        std::optional<Value> wire;
    };
    const std::vector<Case> cases = {
        {"bool from true", Format::boolean, hk::Value(hk::Number::fromBool(true)), Value(true)},
        {"bool from 0", Format::boolean, hk::Value(hk::Number::fromInt(0)), Value(false)},
        {"bool from 2", Format::boolean, hk::Value(hk::Number::fromInt(2)), std::nullopt},
        {"int", Format::int32, hk::Value(hk::Number::fromInt(-5)), Value(std::int64_t{-5})},
        {"int from a fraction", Format::uint8, hk::Value(hk::Number::fromDouble(2.5)), std::nullopt},
        {"float", Format::float32, hk::Value(hk::Number::fromDouble(21.5)), Value(21.5)},
        {"string", Format::string, hk::Value(std::string("Lamp")), Value(std::string("Lamp"))},
        {"string from a number", Format::string, hk::Value(hk::Number::fromInt(1)), std::nullopt},
        {"number from a text", Format::uint16, hk::Value(std::string("1")), std::nullopt},
    };
    // Nothing is rounded or guessed: 2 is no bool, 2.5 does not become 2 or 3, and the text "1" is
    // not read as a number.
    for (const auto& c : cases) EXPECT_EQ(networkValue(c.platform, c.format), c.wire) << c.name;

    EXPECT_EQ(platformValue(Value(std::int64_t{1}), Format::boolean), hk::Value(hk::Number::fromBool(true)));
    // A device may send 21 for a float; the result still has to be of the floating kind, so the
    // type follows the format.
    EXPECT_EQ(platformValue(Value(std::int64_t{21}), Format::float32).number()->kind(), hk::Number::Kind::floating);
    // This is 2^64 - 1, which a signed 64-bit integer cannot hold, so the value has to stay
    // unsigned all the way.
    EXPECT_EQ(platformValue(Value(std::uint64_t{18446744073709551615u}), Format::uint64),
              hk::Value(hk::Number::fromUnsigned(18446744073709551615u)));
    EXPECT_TRUE(platformValue(Value(), Format::boolean).isAbsent());
}

TEST(NetworkRecords, EveryNetworkErrorBecomesAPlatformErrorAPersonCanActOn) {
    struct Case {
        Error error;
        hk::ErrorCode code;
        const char* text;  // a part of the description
    };
    // Many kinds share communicationFailure, so the text is what tells them apart. The 30 in the
    // backoff case is the waiting time that must appear in its text, and the connection case must
    // keep the host and port from its message.
    const std::vector<Case> cases = {
        {Error::make(ErrorKind::authentication, "refused"), hk::ErrorCode::incorrectSetupCode, "The set-up code is not right"},
        {Error::make(ErrorKind::invalidSetupCode, "form"), hk::ErrorCode::incorrectSetupCode, "typed as 123-45-678"},
        {Error::make(ErrorKind::unavailable, "paired"), hk::ErrorCode::communicationFailure, "already paired with another controller"},
        {Error::make(ErrorKind::maxTries, "tries"), hk::ErrorCode::communicationFailure, "too many wrong set-up codes"},
        {Error{ErrorKind::backoff, "wait", 30u, 0}, hk::ErrorCode::communicationFailure, "wait 30 seconds"},
        {Error::make(ErrorKind::busy, "busy"), hk::ErrorCode::communicationFailure, "pairing with another controller"},
        {Error::make(ErrorKind::maxPeers, "full"), hk::ErrorCode::communicationFailure, "no room for another controller"},
        {Error::make(ErrorKind::timedOut, "late"), hk::ErrorCode::timedOut, "did not answer in time"},
        {Error::make(ErrorKind::connection, "cannot connect to h:1: refused"), hk::ErrorCode::accessoryNotReachable, "cannot connect to h:1"},
        {statusError(-70404), hk::ErrorCode::readOnlyCharacteristic, "read-only"},
        {statusError(-70405), hk::ErrorCode::writeOnlyCharacteristic, "write-only"},
        {statusError(-70406), hk::ErrorCode::notificationNotSupported, "notifications"},
        {statusError(-70410), hk::ErrorCode::invalidParameter, "out of range"},
        {statusError(-70412), hk::ErrorCode::communicationFailure, "current state"},
        {statusError(-70403), hk::ErrorCode::communicationFailure, "busy"},
        {statusError(-70408), hk::ErrorCode::timedOut, "timed out"},
        {Error::make(ErrorKind::malformed, "bad JSON"), hk::ErrorCode::communicationFailure, "bad JSON"},
    };
    for (const auto& c : cases) {
        hk::Error e = platformError(c.error);
        EXPECT_EQ(e.code, static_cast<long>(c.code)) << c.error.description();
        // Looks for a part only, so the wording around it may change without breaking the test.
        EXPECT_NE(e.localizedDescription().find(c.text), std::string::npos) << e.localizedDescription();
    }
    // The accessory's own number is kept as text beside the platform code, since several numbers
    // share one code.
    EXPECT_EQ(platformError(statusError(-70410)).userInfo.at("AccessoryStatus"), "-70410");
}
