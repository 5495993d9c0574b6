/*
 * Tests how an accessory's JSON answers become typed data. A description is parsed in one go into
 * accessories, services and characteristics, which the tests then look up by instance number or by
 * type; a bad description gives an error whose message names the place. Lists of values are read
 * by a separate function into the same value type, and the last test covers the texts and errors
 * made from status numbers. The tests share only a constant JSON text, so their order does not
 * matter.
 */
#include "platform/hap/AccessoryDatabase.h"
#include "platform/hap/Status.h"

#include <gtest/gtest.h>

using namespace hap;

namespace {
// The lamp's characteristics each cover a different case: permissions, limits, allowed values, an
// unsigned 64-bit value, null, and both length keys. Types appear short, long and in lower case,
// and flags as a number or as false.
const char* bridge = R"({"accessories":[
 {"aid":1,"services":[{"iid":1,"type":"3E","characteristics":[
   {"iid":2,"type":"14","perms":["pw"],"format":"bool"},
   {"iid":3,"type":"23","perms":["pr"],"format":"string","value":"Bridge"}]}]},
 {"aid":2000000008,"services":[
   {"iid":1,"type":"3e","characteristics":[{"iid":5,"type":"23","perms":["pr"],"format":"string","value":"Lamp"}]},
   {"iid":9,"type":"00000043-0000-1000-8000-0026bb765291","primary":1,"hidden":false,"linked":[1],"characteristics":[
     {"iid":10,"type":"25","perms":["pr","pw","ev"],"format":"bool","value":0,"description":"On"},
     {"iid":11,"type":"8","perms":["pr","pw","ev","hd"],"format":"int","value":-5,"unit":"percentage","minValue":0,"maxValue":100,"minStep":1},
     {"iid":12,"type":"13","perms":["pr","pw","ev","tw","aa","wr"],"format":"float","value":120.5,"unit":"arcdegrees","maxValue":360},
     {"iid":13,"type":"B0","perms":["pr"],"format":"uint8","value":2,"valid-values":[0,1,2]},
     {"iid":14,"type":"E3","perms":["pr"],"format":"uint64","value":18446744073709551615},
     {"iid":15,"type":"E4","perms":["pw"],"format":"tlv8","value":null},
     {"iid":16,"type":"E5","perms":["pr"],"format":"string","value":"x","maxLen":64},
     {"iid":17,"type":"E6","perms":["pr"],"format":"data","value":"AAE=","maxDataLen":2}]}]}]})";
}  // namespace

TEST(AccessoryDatabase, MapsABridgeWithItsAccessoriesAndMetadata) {
    auto db = AccessoryDatabase::parse(bridge);
    ASSERT_TRUE(db) << db.error().description();
    ASSERT_EQ(db->accessories.size(), 2u);
    EXPECT_EQ(db->accessories[0].name(), "Bridge");
    const AccessoryInfo* lamp = db->accessory(2000000008);
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->name(), "Lamp");
    // The short type finds a service that the JSON names in long lower-case form, since stored
    // types are expanded and put in upper case.
    const ServiceInfo* bulb = lamp->service("43");
    ASSERT_TRUE(bulb);
    EXPECT_EQ(bulb->type, "00000043-0000-1000-8000-0026BB765291");
    EXPECT_TRUE(bulb->primary);
    EXPECT_FALSE(bulb->hidden);
    EXPECT_EQ(bulb->linked, std::vector<std::uint64_t>{1});

    const CharacteristicInfo* on = bulb->characteristic("25");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->type, "00000025-0000-1000-8000-0026BB765291");
    EXPECT_EQ(on->format, Format::boolean);
    EXPECT_EQ(on->value, Value(false));  // 0 as a boolean
    EXPECT_TRUE(on->readable && on->writable && on->events && !on->hidden);
    EXPECT_EQ(on->description, "On");

    const CharacteristicInfo* brightness = bulb->characteristic("8");
    // -5 lies below the minimum of 0 and is kept: parsing records the limits without holding the
    // value to them.
    EXPECT_EQ(brightness->value, Value(std::int64_t{-5}));
    EXPECT_TRUE(brightness->hidden);
    EXPECT_EQ(brightness->unit, "percentage");
    EXPECT_EQ(brightness->minValue, 0.0);
    EXPECT_EQ(brightness->maxValue, 100.0);
    EXPECT_EQ(brightness->minStep, 1.0);

    const CharacteristicInfo* hue = bulb->characteristic("13");
    EXPECT_EQ(hue->value, Value(120.5));
    EXPECT_TRUE(hue->timedWrite && hue->additionalAuthorization && hue->writeResponse);
    // An absent limit stays absent rather than becoming 0; this characteristic has only a maximum.
    EXPECT_EQ(hue->minValue, std::nullopt);

    EXPECT_EQ(bulb->characteristic("B0")->validValues, (std::vector<double>{0, 1, 2}));
    // Too large for a signed 64-bit integer, so it has to arrive as the unsigned alternative.
    EXPECT_EQ(bulb->characteristic("E3")->value, Value(std::uint64_t{18446744073709551615u}));
    // null gives an empty value, and with "pw" as the only permission the characteristic is not
    // readable.
    EXPECT_EQ(bulb->characteristic("E4")->value, Value());
    EXPECT_FALSE(bulb->characteristic("E4")->readable);
    // maxLen and maxDataLen both end up in maxLength.
    EXPECT_EQ(bulb->characteristic("E5")->maxLength, 64u);
    EXPECT_EQ(bulb->characteristic("E6")->maxLength, 2u);
    EXPECT_EQ(bulb->characteristic("E6")->value, Value(std::string("AAE=")));
}

TEST(AccessoryDatabase, RefusesMalformedDescriptionsNamingThePlace) {
    // Places one characteristic in an otherwise valid description, so its errors start with
    // accessories[0].services[0].characteristics[0].
    auto wrap = [](const std::string& characteristic) {
        return R"({"accessories":[{"aid":1,"services":[{"iid":1,"type":"3E","characteristics":[)" + characteristic + "]}]}]}";
    };
    struct Case {
        std::string json;
        const char* message;
    };
    // Messages give the zero-based path, then the problem; (top) stands for the whole document.
    // Text that is not JSON, or is nested too deeply, has no path. The value cases have an empty
    // perms list and still reach the value check, so an empty list is accepted. 256 is one past
    // the uint8 range, and 2 is refused as a boolean although 0 is read as false in the test
    // above.
    const Case cases[] = {
        {"not json", "the accessory's answer is not valid JSON"},
        {"[]", "(top): not an object"},
        {"{}", "(top): missing \"accessories\""},
        {R"({"accessories":[{"aid":-1,"services":[]}]})", "accessories[0].aid: not an instance id (a whole number from 0)"},
        {R"({"accessories":[{"aid":1,"services":[]},{"aid":1,"services":[]}]})", "accessories[1].aid: a second accessory 1"},
        {R"({"accessories":[{"aid":1,"services":[{"iid":1,"type":"3G","characteristics":[]}]}]})",
         "accessories[0].services[0].type: not a type identifier: \"3G\""},
        {wrap(R"({"iid":2,"type":"23","perms":["pr"],"format":"matrix"})"),
         "accessories[0].services[0].characteristics[0].format: unknown format \"matrix\""},
        {wrap(R"({"iid":2,"type":"23","perms":"pr","format":"bool"})"),
         "accessories[0].services[0].characteristics[0].perms: not an array"},
        {wrap(R"({"iid":2,"type":"23","perms":[],"format":"bool","value":2})"),
         "accessories[0].services[0].characteristics[0].value: not a boolean"},
        {wrap(R"({"iid":2,"type":"23","perms":[],"format":"uint8","value":256})"),
         "accessories[0].services[0].characteristics[0].value: out of the format's range"},
        {wrap(R"({"iid":2,"type":"23","perms":[],"format":"int","value":1.5})"),
         "accessories[0].services[0].characteristics[0].value: not a whole number"},
        {wrap(R"({"iid":2,"type":"23","perms":[],"format":"string","value":5})"),
         "accessories[0].services[0].characteristics[0].value: not a text"},
        {wrap(R"({"iid":2,"type":"23","perms":[],"format":"float","minValue":"0"})"),
         "accessories[0].services[0].characteristics[0].minValue: not a number"},
        {std::string(100, '[') + std::string(100, ']'), "JSON nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto db = AccessoryDatabase::parse(c.json);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().kind, ErrorKind::malformed);
        EXPECT_EQ(db.error().message, c.message);
    }
}

TEST(AccessoryDatabase, ExpandsShortTypesAndRefusesOthers) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    // One to eight hexadecimal digits are padded on the left to eight and joined to the fixed
    // ending, so "25" becomes 00000025 plus that ending. Long forms are only put in upper case.
    // Empty text, nine digits, a wrong separator and a sign are refused.
    const Case cases[] = {
        {"25", "00000025-0000-1000-8000-0026BB765291"},
        {"3e", "0000003E-0000-1000-8000-0026BB765291"},
        {"12345678", "12345678-0000-1000-8000-0026BB765291"},
        {"a1b2c3d4-0000-1000-8000-0026bb765291", "A1B2C3D4-0000-1000-8000-0026BB765291"},
        {"", std::nullopt},
        {"123456789", std::nullopt},
        {"a1b2c3d4-0000-1000-8000_0026bb765291", std::nullopt},
        {"-25", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(expandType(c.in), c.out) << c.in;
}

TEST(AccessoryDatabase, ReadsCharacteristicValuesWithStatuses) {
    // Without a format to go by, the number itself decides its type: 42 is signed, a number beyond
    // the signed range unsigned, and -1.5 a double. The second entry has a status and no value, so
    // a value is not required.
    auto values = parseCharacteristicValues(
        R"({"characteristics":[{"aid":2,"iid":10,"value":true},{"aid":2,"iid":11,"status":-70402},{"aid":3,"iid":4,"value":"x","status":0},)"
        R"({"aid":3,"iid":5,"value":42},{"aid":3,"iid":6,"value":18446744073709551615},{"aid":3,"iid":7,"value":-1.5}]})");
    ASSERT_TRUE(values) << values.error().description();
    // Has to stop here on a wrong count, since the lines below index up to 5.
    ASSERT_EQ(values->size(), 6u);
    EXPECT_EQ((*values)[3].value, Value(std::int64_t{42}));
    EXPECT_EQ((*values)[4].value, Value(std::uint64_t{18446744073709551615u}));
    EXPECT_EQ((*values)[5].value, Value(-1.5));
    EXPECT_EQ((*values)[0].value, Value(true));
    EXPECT_EQ((*values)[0].status, std::nullopt);
    EXPECT_EQ((*values)[1].status, -70402);
    EXPECT_EQ((*values)[2].value, Value(std::string("x")));
    // An entry needs its iid, and a status has to be a number.
    EXPECT_FALSE(parseCharacteristicValues(R"({"characteristics":[{"aid":2}]})"));
    EXPECT_FALSE(parseCharacteristicValues(R"({"characteristics":[{"aid":2,"iid":1,"status":"bad"}]})"));
}

TEST(Status, EveryProtocolStatusHasItsOwnText) {
    struct Case {
        int code;
        const char* text;
    };
    // The last code has no sentence of its own and gets a general one holding its number.
    const Case cases[] = {
        {-70401, "The request was denied for insufficient privileges."},
        {-70402, "The accessory could not communicate with the device."},
        {-70403, "The accessory is busy; try again."},
        {-70404, "The characteristic is read-only."},
        {-70405, "The characteristic is write-only."},
        {-70406, "The characteristic does not support notifications."},
        {-70407, "The accessory is out of resources."},
        {-70408, "The operation timed out."},
        {-70409, "The resource does not exist."},
        {-70410, "The value is out of range or invalid."},
        {-70411, "The request needs further authorization."},
        {-70412, "The operation is not allowed in the accessory's current state."},
        {-70499, "The accessory answered with status -70499."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusText(c.code), c.text);
        // The error carries the code itself, so a caller can tell statuses apart without comparing
        // texts.
        Error e = statusError(c.code);
        EXPECT_EQ(e.kind, ErrorKind::accessoryStatus);
        EXPECT_EQ(e.status, c.code);
    }
}
