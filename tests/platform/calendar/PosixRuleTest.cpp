/*
 * Checks POSIX time zone rules such as "EST5EDT,M3.2.0,M11.1.0": which stretch of time an instant
 * falls in, and which texts are refused. Instants are written as UTC text and turned into seconds
 * since 1970, the unit in which the ends of a segment are compared. The first test parses a rule,
 * asks it for the segment around one instant and compares that with a table row. The second looks
 * only at whether parsing fails.
 */
#include "platform/calendar/PosixRule.h"

#include "CalendarTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace calendar;
using namespace calendar::testing;

std::int64_t at(const char* text) { return utc(text).time_since_epoch().count(); }

TEST(PosixRule, GivesTheZoneInEffectAndWhenItBeginsAndEnds) {
    struct Case {
        const char* rule;
        const char* instant;
        // Seconds east of UTC, the reverse of the sign inside the rule: "CET-1" gives 3600, and
        // "<+0530>-5:30" gives 5 * 3600 + 30 * 60 = 19800.
        long offset;
        bool dst;
        const char* abbreviation;
        const char* begin;  // empty: at least a year away
        const char* end;
    };
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2031-07-01 00:00:00", 7200, true, "CEST", "2031-03-30 01:00:00",
         "2031-10-26 01:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2031-12-01 00:00:00", 3600, false, "CET", "2031-10-26 01:00:00",
         "2032-03-28 01:00:00"},
        // Southern hemisphere: the summer spans the new year.
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2031-01-01 00:00:00", 39600, true, "AEDT", "2030-10-05 16:00:00",
         "2031-04-05 16:00:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2031-03-09 07:00:00", -14400, true, "EDT", "2031-03-09 07:00:00",
         "2031-11-02 06:00:00"},
        // Quoted numeric names and half-hour offsets.
        {"<+0530>-5:30", "2031-07-01 00:00:00", 19800, false, "+0530", "", ""},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2031-07-01 00:00:00", -7200, true, "-02", "2031-03-30 01:00:00",
         "2031-10-26 01:00:00"},
        // Jn never counts February 29; n does (2032 is a leap year).
        {"AAA0BBB,J60/0,J300/0", "2032-03-01 00:00:00", 3600, true, "BBB", "2032-03-01 00:00:00",
         "2032-10-26 23:00:00"},
        {"AAA0BBB,59/0,299/0", "2032-02-29 12:00:00", 3600, true, "BBB", "2032-02-29 00:00:00",
         "2032-10-25 23:00:00"},
        // Daylight saving all year: January 1 00:00 to December 31 24:00 plus the hour.
        {"EST5EDT,0/0,J365/25", "2031-06-01 00:00:00", -14400, true, "EDT", "", ""},
        // Week 5 is the last such weekday even in a month with four.
        {"AAA0BBB,M2.5.0/0,M11.5.0/0", "2031-03-01 00:00:00", 3600, true, "BBB", "2031-02-23 00:00:00",
         "2031-11-29 23:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " at " + c.instant);
        auto rule = PosixRule::parse(c.rule);
        ASSERT_TRUE(rule) << rule.error();
        // A segment holds its begin but not its end: the EST5EDT row asks at the very second of
        // the change and expects EDT, and the end of CEST in the first row is the begin of CET in
        // the second.
        ZoneSegment segment = rule->segmentAt(at(c.instant));
        EXPECT_EQ(segment.offset, c.offset);
        EXPECT_EQ(segment.dst, c.dst);
        EXPECT_EQ(segment.abbreviation, c.abbreviation);
        // The length of a leap year, so that the bound is a full year wherever the instant lies. A
        // rule without changes, or with daylight saving all year, must give a segment reaching at
        // least this far both ways.
        const std::int64_t year = 366 * 86400;
        if (*c.begin) EXPECT_EQ(segment.begin, at(c.begin));
        else EXPECT_LE(segment.begin, at(c.instant) - year);
        if (*c.end) EXPECT_EQ(segment.end, at(c.end));
        else EXPECT_GE(segment.end, at(c.instant) + year);
    }
}

TEST(PosixRule, RefusesMalformedRules) {
    // Several of these are one step past a limit: J0 where Jn starts at 1, 366 where n ends at
    // 365, week 6 after 5, weekday 7 after 6. "CET-1CEST" is refused as well: a daylight saving
    // name needs its two dates, and no default dates are filled in.
    for (const char* text : {"", "C-1", "CET", "CET-25", "CET-1:60", "<CET-1", "<C*T>-1", "CET-1CEST",
                             "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0",
                             "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J365", "CET-1CEST,366,0",
                             "CET-1CEST,M3.5.0/168,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0/3x"}) {
        EXPECT_FALSE(PosixRule::parse(text)) << text;
    }
}

}  // namespace
