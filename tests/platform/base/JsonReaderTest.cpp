/*
 * Reads a small catalog through base::JsonReader to check typed access, defaults, and the path and
 * wording of errors. readKinds is the common reader: one test gives it a well-formed document, the
 * parameterised one spoils that document in one place per case and compares the complaint, and
 * another passes its own wording. Whole numbers are tested on a separate document.
 */
#include "platform/base/JsonReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using nlohmann::json;

// A small catalog read the way the loaders read theirs.
struct Kind {
    std::string name;
    std::vector<std::string> serviceTypes;
    // readKinds sets this to 1 when the document has no interval, so the 0 does not show in its
    // results.
    double interval = 0;
    bool bridge = false;
};

// The first fault throws base::JsonError out of the whole function, so a caller gets the full list
// or none.
std::vector<Kind> readKinds(const json& doc, const base::JsonWording& wording = base::JsonWording::standard()) {
    base::JsonReader root(doc, "", wording);
    // Unknown fields are refused only where allowOnly is called: at the top and in each kind, but
    // not in the entries of services.
    root.allowOnly({"kinds"});
    std::vector<Kind> kinds;
    for (const auto& k : root.field("kinds").elements()) {
        k.allowOnly({"name", "services", "interval", "bridge"});
        Kind kind{k.text("name"), {}, k.optionalNumber("interval").value_or(1), k.flag("bridge", false)};
        // The label puts the kind's name into the paths below it, as in "kinds[0]
        // (lamp).services[2].type". The fields read from k itself stay unlabelled, so a bad
        // interval is reported at "kinds[1].interval". The name has to be read first to serve as
        // the label.
        for (const auto& s : k.labelled(kind.name).field("services").elements()) kind.serviceTypes.push_back(s.text("type"));
        kinds.push_back(std::move(kind));
    }
    return kinds;
}

// The lamp leaves out interval and bridge to exercise the defaults, and the plug sets both.
json sample() {
    return json::parse(R"({"kinds": [
        {"name": "lamp", "services": [{"type": "light"}, {"type": "info"}, {"type": "battery"}]},
        {"name": "plug", "services": [], "interval": 2.5, "bridge": true}]})");
}

TEST(JsonReader, ReadsAWellFormedDocument) {
    auto kinds = readKinds(sample());
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].serviceTypes, (std::vector<std::string>{"light", "info", "battery"}));
    EXPECT_EQ(kinds[0].interval, 1) << "an absent optional number takes the default";
    EXPECT_EQ(kinds[1].interval, 2.5);
    EXPECT_TRUE(kinds[1].bridge);
}

struct BadDocument {
    // Also becomes part of the test's name, where GoogleTest wants letters and digits without
    // spaces.
    const char* name;
    // Changes a fresh copy of sample(), so the cases do not affect one another.
    std::function<void(json&)> spoil;
    const char* path;
    const char* message;
};

class JsonReaderComplaint : public testing::TestWithParam<BadDocument> {};

TEST_P(JsonReaderComplaint, NamesThePlaceAndTheFault) {
    json doc = sample();
    GetParam().spoil(doc);
    try {
        readKinds(doc);
        FAIL() << "the spoilt document was read";
    } catch (const base::JsonError& error) {
        EXPECT_EQ(error.path(), GetParam().path);
        EXPECT_EQ(error.message(), GetParam().message);
        // A fault at the top of the document has an empty path, and then what() is the message
        // alone, with no leading ": ".
        EXPECT_EQ(std::string(error.what()),
                  std::string(GetParam().path).empty() ? std::string(GetParam().message)
                                                       : std::string(GetParam().path) + ": " + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderComplaint,
    testing::Values(
        BadDocument{"wrongTypeDeepInside", [](json& d) { d["kinds"][0]["services"][2]["type"] = 7; },
                    "kinds[0] (lamp).services[2].type", "expected a text, found a number"},
        BadDocument{"missingField", [](json& d) { d["kinds"][1].erase("name"); }, "kinds[1]", "missing field \"name\""},
        BadDocument{"unknownField", [](json& d) { d["kinds"][1]["colour"] = "red"; }, "kinds[1]", "unknown field \"colour\""},
        BadDocument{"notAList", [](json& d) { d["kinds"] = json::object(); }, "kinds", "expected an array, found an object"},
        BadDocument{"elementNotAnObject", [](json& d) { d["kinds"][0]["services"][0] = nullptr; },
                    "kinds[0] (lamp).services[0]", "expected an object, found null"},
        BadDocument{"notFinite", [](json& d) { d["kinds"][1]["interval"] = std::nan(""); }, "kinds[1].interval",
                    "the number is not finite"},
        BadDocument{"boolean", [](json& d) { d["kinds"][1]["bridge"] = "yes"; }, "kinds[1].bridge",
                    "expected true or false, found a text"},
        BadDocument{"topNotAnObject", [](json& d) { d = json::array(); }, "", "expected an object, found an array"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonReader, KeepsTheWordingItIsGiven) {
    static const base::JsonWording terse{
        [](base::JsonKind, const json&) { return std::string("wrong kind"); },
        [](std::string_view name) { return std::string(name) + "?"; },
        [](std::string_view name) { return std::string(name) + "!"; },
        [] { return std::string("infinite"); },
    };
    json doc = sample();
    doc["kinds"][0]["services"][1]["type"] = false;
    try {
        readKinds(doc, terse);
        FAIL();
    } catch (const base::JsonError& error) {
        EXPECT_STREQ(error.what(), "kinds[0] (lamp).services[1].type: wrong kind") << "the wording reaches nested readers";
    }
}

TEST(JsonReader, WholeNumbersRefuseFractionsAndWhatAnInt64CannotHold) {
    // The huge value is 2^64 - 1, which JSON can hold as an unsigned number but which is above the
    // largest int64, 9223372036854775807.
    json doc = {{"n", 3}, {"half", 1.5}, {"huge", 18446744073709551615ull}};
    base::JsonReader r(doc);
    EXPECT_EQ(r.optionalInteger("n"), 3);
    // A missing field is no error here, unlike a field that is present but does not fit.
    EXPECT_EQ(r.optionalInteger("absent"), std::nullopt);
    EXPECT_THROW(r.optionalInteger("half"), base::JsonError);
    EXPECT_THROW(r.optionalInteger("huge"), base::JsonError);
}

}  // namespace
