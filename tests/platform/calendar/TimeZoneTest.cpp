/*
 * Exercises conversion between UTC instants and wall-clock times in both directions, the checking
 * of zone names and the reading of TZif bytes. The first four tests run on named zones, either
 * against a table of expected results or by sending an instant to local time and back. The later
 * tests mostly build their own input: Tzif turns fields into bytes, europeanLike supplies a valid
 * sample, and the refusal test spoils that sample in one way at a time. Instants and wall times
 * are written as text, converted by utc, wall and text.
 */
#include "platform/calendar/TimeZone.h"

#include "CalendarTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace calendar;
using namespace calendar::testing;
using std::chrono::hours;
using std::chrono::seconds;

// Serves both as an expected row of a table and as what changesIn measures, so the two can be
// compared field by field. For Paris in March 2026 it holds "2026-03-29 01:00:00", 7200 and true:
// the first second of the new offset, and the state from that second on.
struct Change {
    std::string at;  // UTC
    long offsetAfter;
    bool dstAfter;
};

// Every change of offset in a year, found by walking it hour by hour and then narrowing each
// change down to its second.
std::vector<Change> changesIn(const TimeZone& zone, int year) {
    std::vector<Change> changes;
    auto begin = std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(year) / 1 / 1));
    auto end = std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(year + 1) / 1 / 1));
    // The last step compares 23:00 on 31 December with the following midnight, so a change exactly
    // at end is reported. One exactly at begin is not, because the new offset already holds in the
    // first comparison.
    for (auto t = begin; t < end; t += hours(1)) {
        // Only the offsets at the two ends of the hour are compared. A change undone within the
        // hour, or one that alters just the flag or the abbreviation, does not appear in the
        // result.
        if (zone.offsetAt(t) == zone.offsetAt(t + hours(1))) continue;
        auto low = t;
        auto high = t + hours(1);
        // Throughout, low has the old offset and high the new one, so once they are a second apart
        // high is the first second of the new offset. For Paris on 2026-03-29, low starts at
        // 00:00:00 and high at 01:00:00; the middles 00:30:00, 00:45:00 and so on still have the
        // old offset, so low climbs to 00:59:59 and high never moves.
        while (high - low > seconds(1)) {
            // Whole-second division truncates, but with a distance of at least 2 the middle falls
            // strictly between the ends, so each pass shortens the range and the loop ends.
            auto middle = low + (high - low) / 2;
            (zone.offsetAt(middle) == zone.offsetAt(low) ? low : high) = middle;
        }
        LocalTime after = zone.toLocal(high);
        changes.push_back({text(high), static_cast<long>(after.offset.count()), after.dst});
    }
    return changes;
}

TEST(TimeZone, FindsEveryDaylightSavingChangeOfAYear) {
    struct Case {
        const char* zone;
        int year;
        std::vector<Change> changes;
    };
    // The instants are UTC, which puts Sydney's changes on the day before the local one:
    // 2026-04-04 16:00:00 is 03:00 on 5 April at +11 hours, when the clock goes back to 02:00 at
    // +10, hence 36000.
    const Case cases[] = {
        {"Europe/Paris", 2026, {{"2026-03-29 01:00:00", 7200, true}, {"2026-10-25 01:00:00", 3600, false}}},
        {"America/New_York", 2026, {{"2026-03-08 07:00:00", -14400, true}, {"2026-11-01 06:00:00", -18000, false}}},
        // Southern hemisphere: summer time ends in April and starts in October.
        {"Australia/Sydney", 2026, {{"2026-04-04 16:00:00", 36000, false}, {"2026-10-03 16:00:00", 39600, true}}},
        {"Asia/Kolkata", 2026, {}},
        // Past the file's listed changes: the footer rule alone.
        {"Europe/Paris", 2040, {{"2040-03-25 01:00:00", 7200, true}, {"2040-10-28 01:00:00", 3600, false}}},
        {"America/New_York", 2040, {{"2040-03-11 07:00:00", -14400, true}, {"2040-11-04 06:00:00", -18000, false}}},
        {"Australia/Sydney", 2040, {{"2040-03-31 16:00:00", 36000, false}, {"2040-10-06 16:00:00", 39600, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year));
        auto changes = changesIn(zone(c.zone), c.year);
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i. For Asia/Kolkata this is the whole check: both lists are empty and the loop does not
        // run.
        ASSERT_EQ(changes.size(), c.changes.size());
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].at, c.changes[i].at);
            EXPECT_EQ(changes[i].offsetAfter, c.changes[i].offsetAfter);
            EXPECT_EQ(changes[i].dstAfter, c.changes[i].dstAfter);
        }
    }
}

TEST(TimeZone, ShowsInstantsWithOffsetFlagAndAbbreviation) {
    struct Case {
        const char* zone;
        const char* instant;
        const char* local;
        long offset;
        bool dst;
        const char* abbreviation;
    };
    // Two of the Paris rows are one second apart across the March change: 00:59:59 shows as
    // 01:59:59, and 01:00:00 as 03:00:00. In the row for 1800 the offset is not a whole minute:
    // 561 seconds is 9 minutes 21 seconds.
    const Case cases[] = {
        {"Europe/Paris", "2026-07-14 10:00:00", "2026-07-14 12:00:00", 7200, true, "CEST"},
        {"Europe/Paris", "2026-01-01 00:00:00", "2026-01-01 01:00:00", 3600, false, "CET"},
        {"Europe/Paris", "2026-03-29 00:59:59", "2026-03-29 01:59:59", 3600, false, "CET"},
        {"Europe/Paris", "2026-03-29 01:00:00", "2026-03-29 03:00:00", 7200, true, "CEST"},
        {"Asia/Kolkata", "2026-06-01 06:30:00", "2026-06-01 12:00:00", 19800, false, "IST"},
        {"Australia/Sydney", "2026-12-31 13:00:00", "2027-01-01 00:00:00", 39600, true, "AEDT"},
        {"America/New_York", "2055-07-04 16:00:00", "2055-07-04 12:00:00", -14400, true, "EDT"},
        // Before the first listed change: local mean time.
        {"Europe/Paris", "1800-01-01 00:00:00", "1800-01-01 00:09:21", 561, false, "LMT"},
        {"UTC", "2026-07-14 10:00:00", "2026-07-14 10:00:00", 0, false, "UTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.instant);
        LocalTime local = zone(c.zone).toLocal(utc(c.instant));
        EXPECT_EQ(text(local.time), c.local);
        EXPECT_EQ(local.offset.count(), c.offset);
        EXPECT_EQ(local.dst, c.dst);
        EXPECT_EQ(local.abbreviation, c.abbreviation);
    }
}

TEST(TimeZone, ResolvesWallClockTimesInGapsAndOverlaps) {
    using Kind = LocalMapping::Kind;
    struct Case {
        const char* zone;
        const char* local;
        Kind kind;
        // Both results are UTC instants. They are equal for a unique time; in an overlap, first is
        // the earlier of the two; in a gap, both are the instant of the change, however far into
        // the gap the wall time lies.
        const char* first;
        const char* second;
    };
    // A gap or overlap includes its first second and excludes its end: on 2026-10-25 in Paris
    // 02:00:00 is an overlap and 03:00:00 is unique. For 02:30:00 that day, taking off the summer
    // offset of two hours gives 00:30:00, and the winter offset of one hour gives 01:30:00.
    const Case cases[] = {
        {"Europe/Paris", "2026-03-29 01:59:59", Kind::unique, "2026-03-29 00:59:59", "2026-03-29 00:59:59"},
        {"Europe/Paris", "2026-03-29 02:00:00", Kind::gap, "2026-03-29 01:00:00", "2026-03-29 01:00:00"},
        {"Europe/Paris", "2026-03-29 02:30:00", Kind::gap, "2026-03-29 01:00:00", "2026-03-29 01:00:00"},
        {"Europe/Paris", "2026-03-29 03:00:00", Kind::unique, "2026-03-29 01:00:00", "2026-03-29 01:00:00"},
        {"Europe/Paris", "2026-10-25 01:59:59", Kind::unique, "2026-10-24 23:59:59", "2026-10-24 23:59:59"},
        {"Europe/Paris", "2026-10-25 02:00:00", Kind::overlap, "2026-10-25 00:00:00", "2026-10-25 01:00:00"},
        {"Europe/Paris", "2026-10-25 02:30:00", Kind::overlap, "2026-10-25 00:30:00", "2026-10-25 01:30:00"},
        {"Europe/Paris", "2026-10-25 03:00:00", Kind::unique, "2026-10-25 02:00:00", "2026-10-25 02:00:00"},
        {"America/New_York", "2026-03-08 02:30:00", Kind::gap, "2026-03-08 07:00:00", "2026-03-08 07:00:00"},
        {"America/New_York", "2026-11-01 01:30:00", Kind::overlap, "2026-11-01 05:30:00", "2026-11-01 06:30:00"},
        {"Australia/Sydney", "2026-04-05 02:30:00", Kind::overlap, "2026-04-04 15:30:00", "2026-04-04 16:30:00"},
        {"Australia/Sydney", "2026-10-04 02:30:00", Kind::gap, "2026-10-03 16:00:00", "2026-10-03 16:00:00"},
        {"Asia/Kolkata", "2026-03-29 02:30:00", Kind::unique, "2026-03-28 21:00:00", "2026-03-28 21:00:00"},
        {"Europe/Paris", "2040-03-25 02:30:00", Kind::gap, "2040-03-25 01:00:00", "2040-03-25 01:00:00"},
        {"Europe/Paris", "2040-10-28 02:30:00", Kind::overlap, "2040-10-28 00:30:00", "2040-10-28 01:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.local);
        const TimeZone z = zone(c.zone);
        LocalMapping mapping = z.resolve(wall(c.local));
        EXPECT_EQ(mapping.kind, c.kind);
        EXPECT_EQ(text(mapping.first), c.first);
        EXPECT_EQ(text(mapping.second), c.second);
        // The single-valued conversion has to agree with first for every kind, so it takes the
        // earlier instant of an overlap and the moment of change for a gap.
        EXPECT_EQ(z.toUtc(wall(c.local)), mapping.first);
    }
}

TEST(TimeZone, EveryInstantOfAYearComesBackFromItsWallClockTime) {
    for (const char* name : {"Europe/Paris", "America/New_York", "Australia/Sydney", "Asia/Kolkata"}) {
        SCOPED_TRACE(name);
        const TimeZone z = zone(name);
        auto begin = utc("2026-01-01 00:00:00");
        // 2026 has 365 days, so 366 days run through the first day of 2027. Half-hour steps land
        // inside the one-hour overlaps as well as on their first second.
        for (auto t = begin; t < begin + hours(24 * 366); t += std::chrono::minutes(30)) {
            LocalMapping mapping = z.resolve(z.toLocal(t).time);
            // A wall-clock time obtained from a real instant was shown by the clock, so it can
            // never be one that a gap skips.
            ASSERT_NE(mapping.kind, LocalMapping::Kind::gap) << text(t);
            // In an overlap two instants share a wall-clock time, and t may be either. In Paris on
            // 2026-10-25, 01:30:00 UTC shows as 02:30:00, whose first is 00:30:00 and whose second
            // is t.
            ASSERT_TRUE(mapping.first == t || mapping.second == t) << text(t);
        }
    }
}

TEST(TimeZone, BuildsUtcAndFixedOffsetsWithoutTheDatabase) {
    const std::filesystem::path nowhere = "/nonexistent-zoneinfo";
    auto utcZone = TimeZone::load("UTC", nowhere);
    ASSERT_TRUE(utcZone);
    EXPECT_EQ(utcZone->name(), "UTC");
    EXPECT_EQ(utcZone->offsetAt(utc("2026-07-01 00:00:00")).count(), 0);

    struct Case {
        long offset;
        const char* name;
    };
    // Each offset is built once from seconds and once from its name. -34200 is nine and a half
    // hours west, hence "UTC-09:30"; zero is named plain "UTC"; a full day is still accepted.
    for (Case c : {Case{19800, "UTC+05:30"}, Case{-34200, "UTC-09:30"}, Case{86400, "UTC+24:00"}, Case{0, "UTC"}}) {
        auto fixed = TimeZone::fixed(seconds(c.offset));
        ASSERT_TRUE(fixed) << c.name;
        EXPECT_EQ(fixed->name(), c.name);
        EXPECT_EQ(fixed->offsetAt(utc("2026-07-01 00:00:00")).count(), c.offset);
        auto byName = TimeZone::load(c.name, nowhere);
        ASSERT_TRUE(byName) << c.name;
        EXPECT_EQ(byName->offsetAt(utc("2026-01-01 00:00:00")).count(), c.offset);
        // This wall time falls in a gap in Paris, but a fixed offset has no changes, so it must be
        // unique. With 19800 it gives 2026-03-28 21:00:00 UTC.
        LocalMapping mapping = fixed->resolve(wall("2026-03-29 02:30:00"));
        EXPECT_EQ(mapping.kind, LocalMapping::Kind::unique);
        EXPECT_EQ(mapping.first, utc("2026-03-29 02:30:00") - seconds(c.offset));
    }
    // One minute beyond 24 hours is refused in either direction, and so is an offset that is not a
    // whole number of minutes.
    EXPECT_FALSE(TimeZone::fixed(seconds(86460)));
    EXPECT_FALSE(TimeZone::fixed(seconds(-86460)));
    EXPECT_FALSE(TimeZone::fixed(seconds(30)));
    EXPECT_FALSE(TimeZone::load("UTC+25:00", nowhere));
}

TEST(TimeZone, ChecksNamesStrictly) {
    struct Case {
        const char* name;
        bool valid;
    };
    // The refused names show the rules: no empty part between or after slashes, no part starting
    // with a hyphen, and no dot, backslash, space or accented letter. A hyphen or plus sign
    // further into a part is accepted, as in "Etc/GMT-14".
    const Case cases[] = {
        {"Europe/Paris", true},
        {"America/Argentina/Buenos_Aires", true},
        {"Etc/GMT+5", true},
        {"Etc/GMT-14", true},
        {"EST5EDT", true},
        {"", false},
        {"/etc/passwd", false},
        {"../etc/passwd", false},
        {"Europe/../../etc/passwd", false},
        {"Europe//Paris", false},
        {"Europe/", false},
        {"Europe/Paris.bak", false},
        {"-rf", false},
        {"Europe/-Paris", false},
        {"Europe\\Paris", false},
        {"Europe/Paris ", false},
        {"Europé/Paris", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeZone::isValidName(c.name), c.valid) << c.name;
    EXPECT_FALSE(TimeZone::isValidName(std::string(256, 'A')));
    EXPECT_TRUE(TimeZone::isValidName(std::string(255, 'A')));
    // The explicit length 14 keeps the zero byte and the x after it; without it the string would
    // end at the 12 characters of a valid name.
    EXPECT_FALSE(TimeZone::isValidName(std::string("Europe/Paris\0x", 14)));

    auto refused = TimeZone::load("../../etc/passwd");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not a time zone name: \"../../etc/passwd\"");
    // This name is well formed, so it passes the name check and fails at the lookup, with a
    // different message from the malformed one above.
    auto unknown = TimeZone::load("Mars/Olympus_Mons");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown time zone: Mars/Olympus_Mons");
    // A folder of the database is no zone.
    EXPECT_FALSE(TimeZone::load("Europe"));
}

// A TZif file written field by field, so that each malformed variant differs from a good one
// in a single place.
struct Tzif {
    struct Type {
        std::int32_t offset;
        bool dst;
        // Byte position in chars where the abbreviation starts; it runs up to the next zero byte.
        std::uint8_t abbreviation;
    };
    char version = '2';
    std::vector<std::int64_t> times;
    // Runs parallel to times: indices[i] is the position in types of the type that holds from
    // times[i] on.
    std::vector<std::uint8_t> indices;
    std::vector<Type> types{{0, false, 0}};
    // Length 4 keeps the literal's terminating zero, which the format needs after each
    // abbreviation.
    std::string chars{"UTC", 4};
    std::uint32_t leapCount = 0;
    std::string footer = "\nUTC0\n";

    std::string bytes() const {
        std::string out;
        // Writes the low bytes of value, highest first: 946684800 in 4 bytes becomes 38 6D 43 80
        // in hexadecimal. The test on i also avoids shifting a 64-bit value by 64 bits or more,
        // which is undefined.
        auto put = [&out](std::uint64_t value, int width) {
            // Big-endian; a field wider than the value (a leap record) starts with zero bytes.
            for (int i = width - 1; i >= 0; --i)
                out.push_back(i >= 8 ? '\0' : static_cast<char>((value >> (8 * i)) & 0xff));
        };
        // Writes one header of 44 bytes and its data; width is the size of a transition time. The
        // six counts must stand in this order, and the data after them in the order times,
        // indices, types, abbreviations, leap records, because a reader finds each part from the
        // counts alone.
        auto block = [&](int width) {
            out += "TZif";
            out.push_back(version);
            out.append(15, '\0');
            for (std::uint64_t count : {std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{leapCount},
                                        std::uint64_t{times.size()}, std::uint64_t{types.size()},
                                        std::uint64_t{chars.size()}})
                put(count, 4);
            for (auto t : times) put(static_cast<std::uint64_t>(t), width);
            for (auto i : indices) put(i, 1);
            for (const Type& t : types) {
                put(static_cast<std::uint32_t>(t.offset), 4);
                put(t.dst ? 1 : 0, 1);
                put(t.abbreviation, 1);
            }
            out += chars;
            for (std::uint32_t i = 0; i < leapCount; ++i) put(0, width + 4);
        };
        // Version 2 and later files repeat the data with 64-bit times after the 32-bit block and
        // then add the footer; version 1 ends after the first block.
        block(4);
        if (version != '\0') {
            block(8);
            out += footer;
        }
        return out;
    }
};

// A zone an hour east of UTC that moved to two hours east in 2000, then by its footer rule
// keeps European summer time.
Tzif europeanLike() {
    Tzif file;
    file.times = {946684800};  // 2000-01-01 00:00:00 UTC
    file.indices = {1};
    file.types = {{3600, false, 0}, {7200, false, 4}};
    file.chars = std::string("AAA\0BBB\0", 8);
    // Offsets in a footer rule count westward, so BBB-2 is two hours east. CCC gives no offset and
    // so is one hour further, 10800 seconds. It runs from the last Sunday of March at 02:00, the
    // default hour, to the last Sunday of October at 03:00.
    file.footer = "\nBBB-2CCC,M3.5.0,M10.5.0/3\n";
    return file;
}

TEST(TimeZone, ReadsTzifDataFollowingItsFooterRule) {
    auto z = TimeZone::fromTzif("Test/Zone", europeanLike().bytes());
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(z->name(), "Test/Zone");
    EXPECT_EQ(z->toLocal(utc("1999-07-01 00:00:00")).abbreviation, "AAA");
    EXPECT_EQ(z->toLocal(utc("2000-01-01 00:00:00")).abbreviation, "BBB");
    EXPECT_EQ(z->offsetAt(utc("2000-01-01 00:00:00")).count(), 7200);
    LocalTime summer = z->toLocal(utc("2030-07-01 00:00:00"));
    EXPECT_EQ(summer.abbreviation, "CCC");
    EXPECT_EQ(summer.offset.count(), 10800);
    EXPECT_TRUE(summer.dst);
    EXPECT_EQ(z->resolve(wall("2030-03-31 02:30:00")).kind, LocalMapping::Kind::gap);

    // Version 1: 32-bit times and no footer; the last listed type goes on for ever.
    Tzif old = europeanLike();
    old.version = '\0';
    auto v1 = TimeZone::fromTzif("Old", old.bytes());
    ASSERT_TRUE(v1) << v1.error();
    // The same instant gave 10800 with the footer rule; 7200 shows that type BBB simply continues.
    EXPECT_EQ(v1->offsetAt(utc("2030-07-01 00:00:00")).count(), 7200);

    // An empty footer: no rule, the last type again.
    Tzif bare = europeanLike();
    bare.footer = "\n\n";
    auto noRule = TimeZone::fromTzif("Bare", bare.bytes());
    ASSERT_TRUE(noRule) << noRule.error();
    EXPECT_EQ(noRule->offsetAt(utc("2030-07-01 00:00:00")).count(), 7200);
}

TEST(TimeZone, RefusesMalformedOrOversizedTzifData) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string good = europeanLike().bytes();
    // Applies one change to a fresh sample each time, so the cases cannot affect one another.
    auto with = [](auto change) {
        Tzif file = europeanLike();
        change(file);
        return file.bytes();
    };
    // The cuts count back from the end of the sample: the footer is 27 bytes, so removing 27
    // leaves none, 40 also cuts into the last block, and 1 takes just the closing newline. Several
    // values are the first ones out of range: type index 2 with two types, abbreviation 8 in 8
    // bytes of chars, and one second over 26 hours.
    const Case cases[] = {
        {"empty", ""},
        {"truncated header", good.substr(0, 30)},
        {"truncated data", good.substr(0, good.size() - 40)},
        {"no footer", good.substr(0, good.size() - 27)},
        {"unterminated footer", good.substr(0, good.size() - 1)},
        {"bad magic", "TZix" + good.substr(4)},
        {"unknown version", with([](Tzif& f) { f.version = '9'; })},
        {"no types", with([](Tzif& f) { f.types.clear(); f.times.clear(); f.indices.clear(); })},
        {"type index out of range", with([](Tzif& f) { f.indices = {2}; })},
        {"abbreviation out of range", with([](Tzif& f) { f.types[1].abbreviation = 8; })},
        {"unterminated abbreviation", with([](Tzif& f) { f.chars = std::string("AAA\0BBB", 7); })},
        {"transitions out of order",
         with([](Tzif& f) { f.times = {946684800, 946684800}; f.indices = {1, 0}; })},
        {"offset beyond 26 hours", with([](Tzif& f) { f.types[1].offset = 26 * 3600 + 1; })},
        {"leap seconds", with([](Tzif& f) { f.leapCount = 1; })},
        {"bad footer rule", with([](Tzif& f) { f.footer = "\nBBB-2CCC\n"; })},
        {"too many transitions", with([](Tzif& f) {
             f.times.clear();
             f.indices.clear();
             // The bound is inclusive, giving one transition more than kMaxTransitions. Times
             // still increase and type 0 exists, so only the count is wrong.
             for (std::size_t i = 0; i <= TimeZone::kMaxTransitions; ++i) {
                 f.times.push_back(static_cast<std::int64_t>(i));
                 f.indices.push_back(0);
             }
         })},
        {"too large", good + std::string(TimeZone::kMaxFileSize, '\n')},
    };
    for (const Case& c : cases) {
        auto zone = TimeZone::fromTzif("Bad", c.bytes);
        EXPECT_FALSE(zone) << c.what;
    }
}

TEST(TimeZone, RefusesAnOversizedFileOnDisk) {
    auto directory = std::filesystem::path(::testing::TempDir()) / "calendar-zoneinfo";
    std::filesystem::create_directories(directory / "Test");
    // One byte over the limit. The temporary stream is destroyed at the end of the statement,
    // which closes the file before load reads it.
    std::ofstream(directory / "Test/Big", std::ios::binary) << std::string(TimeZone::kMaxFileSize + 1, '\0');
    std::ofstream(directory / "Test/Good", std::ios::binary) << europeanLike().bytes();
    auto big = TimeZone::load("Test/Big", directory);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "time zone file too large: Test/Big");
    // A valid file in the same directory must load, which shows that the refusal above comes from
    // the size and not from the path.
    auto good = TimeZone::load("Test/Good", directory);
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->name(), "Test/Good");
    std::filesystem::remove_all(directory);
}

}  // namespace
