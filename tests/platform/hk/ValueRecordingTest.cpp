// What the platform hands to the value history: every number or boolean it learns of a
// readable characteristic (a device's event, a read, a write), once, at the wall clock's time;
// nothing for texts, failed operations or characteristics that cannot be read.

#include "Fixture.h"

#include "platform/hk/ValueHistory.h"

namespace {

using namespace std::chrono_literals;

// One call to record(), kept as it came. Equality is exact, for the time as well as the value,
// which works because the tests control the clock.
struct Recorded {
    hk::Uuid characteristic;
    std::chrono::system_clock::time_point time;
    double value;
    bool operator==(const Recorded&) const = default;
};

// A history that only remembers what it is given, in call order. Queries return nothing, as these
// tests look at the recorded list directly.
class RecordingHistory : public hk::ValueHistory {
public:
    void record(const hk::Uuid& characteristic, std::chrono::system_clock::time_point time, double value) override {
        recorded.push_back({characteristic, time, value});
    }
    std::vector<hk::HistoryPoint> points(const hk::HistoryQuery&) override { return {}; }

    std::vector<Recorded> recorded;
};

class ValueRecording : public hktest::HomeFixture {
public:
    // The clock and the history are installed before start(), so nothing the home learns while
    // starting can bypass them or carry a real time.
    void SetUp() override {
        // The lambda reads wallNow on every call, so a test moves the platform's time simply by
        // changing the member.
        env.platform->setWallClock([this] { return wallNow; });
        env.platform->setValueHistory(history);
        start();
    }

    std::chrono::system_clock::time_point wallNow = std::chrono::sys_days(std::chrono::December / 1 / 2026) + 8h;
    // Shared with the platform, while the test keeps this pointer to read the results.
    std::shared_ptr<RecordingHistory> history = std::make_shared<RecordingHistory>();
};

// Takes four values by three routes, moving the clock a second between them, so that each expected
// entry has a time of its own and a late or repeated record would show.
TEST_F(ValueRecording, EventsReadsAndWritesAreEachRecordedOnce) {
    // A second manager on the same platform takes the event too; the history hears it once.
    auto other = env.makeManager();
    ASSERT_TRUE(other->homeWithIdentifier(builder.id()));

    linkOf(sensorId)->pushValue(co2Id, hk::Number::fromDouble(812.5));
    env.run();
    wallNow += 1s;
    // This changes what the device will answer without announcing it. The value 640 is learned
    // only through the read that follows, and so appears once, at t0 + 1s.
    linkOf(sensorId)->setValue(co2Id, hk::Number::fromDouble(640));
    hktest::Outcome read;
    co2->readValue(read.completion());
    env.run();
    ASSERT_TRUE(read.succeeded());
    wallNow += 1s;
    hktest::Outcome wrote;
    brightness->writeValue(hk::Number::fromInt(70), wrote.completion());
    env.run();
    ASSERT_TRUE(wrote.succeeded());
    wallNow += 1s;
    hktest::Outcome switched;
    // A boolean is stored as a number, so true is expected as 1 in the history.
    on->writeValue(hk::Number::fromBool(true), switched.completion());
    env.run();
    ASSERT_TRUE(switched.succeeded());

    auto t0 = std::chrono::sys_days(std::chrono::December / 1 / 2026) + 8h;
    EXPECT_EQ(history->recorded, (std::vector<Recorded>{{co2Id, t0, 812.5},
                                                         {co2Id, t0 + 1s, 640},
                                                         {brightnessId, t0 + 2s, 70},
                                                         {onId, t0 + 3s, 1}}));
}

// Sends a text by event and by read, then lets a write and a read of numeric characteristics fail.
// The list must stay empty throughout.
TEST_F(ValueRecording, TextsFailuresAndUnreadableCharacteristicsAreNotRecorded) {
    linkOf(lampId)->pushValue(nameId, std::string("Ampoule du salon"));
    hktest::Outcome readName;
    name->readValue(readName.completion());
    env.run();
    ASSERT_TRUE(readName.succeeded());

    // A refused write and a failed read learn nothing.
    linkOf(lampId)->setFailure(hk::testing::FakeLink::Op::write, hk::Error::make(hk::ErrorCode::communicationFailure, "no"));
    linkOf(sensorId)->setFailure(hk::testing::FakeLink::Op::read, hk::Error::make(hk::ErrorCode::communicationFailure, "no"));
    hktest::Outcome wrote, read;
    brightness->writeValue(hk::Number::fromInt(10), wrote.completion());
    co2->readValue(read.completion());
    env.run();
    // Confirms that both operations really failed; without this, an empty history could not be
    // credited to the failures.
    EXPECT_TRUE(wrote.error);
    EXPECT_TRUE(read.error);
    EXPECT_TRUE(history->recorded.empty());
}

// Checks the rule itself on bare characteristics, without a home or a device. A value is recorded
// when the characteristic is readable and its format is boolean or numeric; a missing format
// counts as recordable, while string, tlv8 and data do not.
TEST(ValueRecordingRules, OnlyReadableNumbersAndBooleansAreRecorded) {
    struct Case {
        const char* format;  // nullptr: no metadata
        bool readable;
        bool recorded;
    };
    const Case cases[] = {
        {hk::Format::boolean, true, true},  {hk::Format::uint8, true, true},  {hk::Format::uint64, true, true},
        {hk::Format::integer, true, true},  {hk::Format::floating, true, true}, {hk::Format::string, true, false},
        {hk::Format::tlv8, true, false},    {hk::Format::data, true, false},  {hk::Format::floating, false, false},
        {nullptr, true, true},
    };
    for (const auto& c : cases) {
        auto traits = std::make_shared<hk::CharacteristicTraits>();
        traits->characteristicType = hk::CharacteristicType::brightness;
        if (c.readable) traits->properties.push_back(hk::Property::readable);
        // Every case is writable, so the case without the readable property is a write-only
        // characteristic rather than one with no properties at all.
        traits->properties.push_back(hk::Property::writable);
        // For a null format the metadata stays absent altogether, which is a different state from
        // metadata with an empty format.
        if (c.format) {
            traits->metadata.emplace();
            traits->metadata->format = c.format;
        }
        hk::Characteristic characteristic(traits, hk::Uuid::random());
        EXPECT_EQ(hk::Platform::recordsValues(characteristic), c.recorded)
            << (c.format ? c.format : "no format") << (c.readable ? ", readable" : ", write-only");
    }
}

}  // namespace
