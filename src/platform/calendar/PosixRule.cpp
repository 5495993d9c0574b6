/*
 * Turns a POSIX TZ text into a rule and finds the stretch of constant offset around a UTC second.
 * The parsing helpers share one string_view and shorten it from the front, so they must run in the
 * order of the text, and the first failure ends the parse. A lookup computes the daylight-saving
 * changes of three neighbouring years, sorts them, drops those without effect and returns the
 * stretch between the two changes around the instant.
 */
#include "platform/calendar/PosixRule.h"

#include "platform/calendar/Civil.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace calendar {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to `maxDigits` decimal digits taken from the front of `text`; -1 when there are none.
int readNumber(std::string_view& text, int maxDigits) {
    int value = 0;
    int digits = 0;
    // Digits past maxDigits stay in the text for the next step to meet: with a limit of 2, "123"
    // yields 12 and leaves "3".
    while (!text.empty() && isDigit(text.front()) && digits < maxDigits) {
        value = value * 10 + (text.front() - '0');
        text.remove_prefix(1);
        ++digits;
    }
    // No sign is ever read here, so -1 cannot be a real value, and the callers' lower-bound checks
    // catch a missing number too.
    return digits == 0 ? -1 : value;
}

// A zone abbreviation: three or more letters, or <...> holding letters, digits, + and -.
base::Result<std::string> parseName(std::string_view& text) {
    std::string name;
    if (!text.empty() && text.front() == '<') {
        std::size_t close = text.find('>');
        if (close == std::string_view::npos) return base::failure(std::string("unterminated <...> zone name"));
        // The brackets are not part of the name: in "<-03>" the '>' is at index 4, so three
        // characters are taken from index 1.
        name = std::string(text.substr(1, close - 1));
        for (char c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-')
                return base::failure(std::string("bad character in zone name <" + name + ">"));
        }
        text.remove_prefix(close + 1);
    } else {
        std::size_t n = 0;
        while (n < text.size() && std::isalpha(static_cast<unsigned char>(text[n]))) ++n;
        name = std::string(text.substr(0, n));
        text.remove_prefix(n);
    }
    // Holds for both forms, and also rejects an empty text or one that starts with neither a
    // letter nor '<'.
    if (name.size() < 3) return base::failure(std::string("zone name shorter than three characters"));
    return name;
}

// [+-]h[h...][:mm[:ss]] as seconds, the hours at most `maxHours`.
base::Result<std::int32_t> parseTime(std::string_view& text, int maxHours) {
    // The sign is applied to the whole sum at the end, so "-1:30" is -(3600 + 1800) = -5400 and
    // the minutes count in the same direction as the hours.
    int sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') sign = -1;
        text.remove_prefix(1);
    }
    auto number = [&text](int maxDigits) { return readNumber(text, maxDigits); };
    // Three digits leave room for rule times up to 167 hours; maxHours then holds offsets to 24.
    int hours = number(3);
    if (hours < 0 || hours > maxHours) return base::failure(std::string("bad hours in a time or offset"));
    int minutes = 0;
    int seconds = 0;
    if (!text.empty() && text.front() == ':') {
        text.remove_prefix(1);
        minutes = number(2);
        if (minutes < 0 || minutes > 59) return base::failure(std::string("bad minutes in a time or offset"));
        if (!text.empty() && text.front() == ':') {
            text.remove_prefix(1);
            seconds = number(2);
            if (seconds < 0 || seconds > 59) return base::failure(std::string("bad seconds in a time or offset"));
        }
    }
    return sign * (hours * 3600 + minutes * 60 + seconds);
}

}  // namespace

// The first character picks the form: 'J', 'M', or otherwise a plain zero-based day number. Only
// the characters of the date are consumed, so parse() can check for the comma or the end of the
// text itself.
base::Result<PosixRule::YearDay> PosixRule::parseYearDay(std::string_view& text) {
    YearDay date;
    auto number = [&text]() { return readNumber(text, 3); };
    if (!text.empty() && text.front() == 'J') {
        text.remove_prefix(1);
        date.kind = YearDay::Kind::julianNoLeap;
        date.day = number();
        if (date.day < 1 || date.day > 365) return base::failure(std::string("bad Jn day in a rule"));
    } else if (!text.empty() && text.front() == 'M') {
        text.remove_prefix(1);
        date.kind = YearDay::Kind::monthWeekDay;
        date.month = number();
        // A number that is missing comes back as -1 and fails the range test, and each later part
        // is read only while ok holds, so one error covers every malformed Mm.w.d.
        bool ok = date.month >= 1 && date.month <= 12 && !text.empty() && text.front() == '.';
        if (ok) {
            text.remove_prefix(1);
            date.week = number();
            ok = date.week >= 1 && date.week <= 5 && !text.empty() && text.front() == '.';
        }
        if (ok) {
            text.remove_prefix(1);
            date.weekday = number();
            ok = date.weekday >= 0 && date.weekday <= 6;
        }
        if (!ok) return base::failure(std::string("bad Mm.w.d date in a rule"));
    } else {
        date.kind = YearDay::Kind::julianZeroBased;
        date.day = number();
        if (date.day < 0 || date.day > 365) return base::failure(std::string("bad day in a rule"));
    }
    // Without a '/' the time keeps its default of 7200, which is 02:00; "/3" makes it 10800.
    if (!text.empty() && text.front() == '/') {
        text.remove_prefix(1);
        auto time = parseTime(text, 167);
        if (!time) return base::failure(time.error());
        date.time = *time;
    }
    return date;
}

base::Result<PosixRule> PosixRule::parse(std::string_view text) {
    std::string_view rest = text;
    PosixRule rule;
    auto name = parseName(rest);
    if (!name) return base::failure(name.error());
    auto offset = parseTime(rest, 24);
    if (!offset) return base::failure(offset.error());
    // The text counts west as positive while ZoneSegment counts local minus UTC, so the sign
    // flips: "CET-1" parses to -3600 and is stored as 3600.
    rule.standard_ = {-*offset, std::move(*name)};
    if (rest.empty()) return rule;

    auto dstName = parseName(rest);
    if (!dstName) return base::failure(dstName.error());
    // A daylight zone without its own offset is one hour ahead of standard time: 7200 for
    // "CET-1CEST". An explicit offset replaces this below.
    rule.daylight_ = {rule.standard_.offset + 3600, std::move(*dstName)};
    if (!rest.empty() && rest.front() != ',') {
        auto dstOffset = parseTime(rest, 24);
        if (!dstOffset) return base::failure(dstOffset.error());
        rule.daylight_.offset = -*dstOffset;
    }
    // TZif footers always name the dates; POSIX leaves the default to each system.
    if (rest.empty() || rest.front() != ',')
        return base::failure(std::string("daylight saving without the dates it starts and ends"));
    rest.remove_prefix(1);
    auto start = parseYearDay(rest);
    if (!start) return base::failure(start.error());
    if (rest.empty() || rest.front() != ',') return base::failure(std::string("missing the end date of daylight saving"));
    rest.remove_prefix(1);
    auto end = parseYearDay(rest);
    if (!end) return base::failure(end.error());
    if (!rest.empty()) return base::failure("unexpected text after the rule: " + std::string(rest));
    rule.start_ = *start;
    rule.end_ = *end;
    rule.hasDst_ = true;
    return rule;
}

PosixRule PosixRule::fixed(std::int32_t offset, std::string abbreviation) {
    PosixRule rule;
    rule.standard_ = {offset, std::move(abbreviation)};
    return rule;
}

// Resolves the yearly date to a day number; the time of day is left to startOf and endOf, since it
// may be negative or exceed 24 hours and so move the change to another day.
std::int64_t PosixRule::YearDay::daysInYear(int year) const {
    std::int64_t first = civil::daysFrom(year, 1, 1);
    switch (kind) {
    case Kind::julianNoLeap:
        // Jn skips February 29, so from day 60 on a leap year needs one day more: J60 is March 1
        // in every year.
        return first + day - 1 + ((civil::isLeap(year) && day >= 60) ? 1 : 0);
    case Kind::julianZeroBased:
        return first + day;
    case Kind::monthWeekDay: {
        std::int64_t firstOfMonth = civil::daysFrom(year, month, 1);
        int firstWeekday = civil::weekdayOf(firstOfMonth);
        // Finds the first such weekday of the month, then adds whole weeks; a week 5 past the
        // month's end steps back to the last one. For M10.5.0 in 2024, October 1 is a Tuesday (2),
        // so 1 + 5 + 28 = 34, which becomes 27.
        int dayOfMonth = 1 + (weekday - firstWeekday + 7) % 7 + (week - 1) * 7;
        int length = civil::daysInMonth(year, month);
        while (dayOfMonth > length) dayOfMonth -= 7;
        return firstOfMonth + dayOfMonth - 1;
    }
    }
    return first;
}

// The start is read on the standard clock, the one in effect until then: 02:00 at offset 3600 is
// 01:00 UTC.
std::int64_t PosixRule::startOf(int year) const {
    return start_.daysInYear(year) * civil::kSecondsPerDay + start_.time - standard_.offset;
}

// The end is read on the daylight clock, which is still running at that moment: 03:00 at offset
// 7200 is 01:00 UTC.
std::int64_t PosixRule::endOf(int year) const {
    return end_.daysInYear(year) * civil::kSecondsPerDay + end_.time - daylight_.offset;
}

// The abbreviation is a view into this rule's own string, so the rule must outlive the segment and
// stay unchanged while it is used.
ZoneSegment PosixRule::segmentOf(const Zone& zone, bool dst, std::int64_t begin, std::int64_t end) const {
    return {begin, end, zone.offset, dst, zone.abbreviation};
}

ZoneSegment PosixRule::segmentAt(std::int64_t utc) const {
    if (!hasDst_) return segmentOf(standard_, false, ZoneSegment::kPast, ZoneSegment::kFuture);

    // The changes of the year around `utc` and of the years on either side: each year's
    // change falls within a week of that year, so the ones before and after `utc` are here.
    std::int64_t localDays = civil::floorDiv(utc + standard_.offset, civil::kSecondsPerDay);
    int year = static_cast<int>(civil::dateOf(localDays).year());
    struct Change {
        std::int64_t at;
        bool toDst;
    };
    std::array<Change, 6> changes{};
    std::size_t count = 0;
    for (int y = year - 1; y <= year + 1; ++y) {
        changes[count++] = {startOf(y), true};
        changes[count++] = {endOf(y), false};
    }
    // At equal instants the end sorts before the start, so an end that meets the next year's start
    // forms an adjacent pair for the loop below.
    std::sort(changes.begin(), changes.begin() + count,
              [](const Change& a, const Change& b) { return a.at < b.at || (a.at == b.at && !a.toDst && b.toDst); });
    // A change that the next one undoes at the same instant (daylight saving all year: it ends
    // on December 31 at 24:00 as it starts again) is no change.
    std::array<Change, 6> kept{};
    std::size_t keptCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && changes[i].at == changes[i + 1].at && changes[i].toDst != changes[i + 1].toDst) {
            ++i;
            continue;
        }
        // A change into the state already in effect is dropped and the earlier one stays, so that
        // kept alternates between starts and ends.
        if (keptCount > 0 && kept[keptCount - 1].toDst == changes[i].toDst) continue;
        kept[keptCount++] = changes[i];
    }

    // keptCount stands for "no change at or before utc". The list is sorted, so the last match is
    // the latest change, and a change exactly at utc already counts, as [begin, end) requires.
    std::size_t current = keptCount;
    for (std::size_t i = 0; i < keptCount; ++i) {
        if (kept[i].at <= utc) current = i;
    }
    std::int64_t begin = current < keptCount ? kept[current].at : ZoneSegment::kPast;
    // Before the first kept change the opposite state is in effect: if that change starts daylight
    // saving, standard time precedes it.
    bool dst = current < keptCount ? kept[current].toDst : !(keptCount > 0 && kept[0].toDst);
    std::size_t next = current < keptCount ? current + 1 : 0;
    std::int64_t end = next < keptCount ? kept[next].at : ZoneSegment::kFuture;
    if (keptCount == 0) dst = true;  // every change undone: daylight saving all year
    return segmentOf(dst ? daylight_ : standard_, dst, begin, end);
}

}  // namespace calendar
