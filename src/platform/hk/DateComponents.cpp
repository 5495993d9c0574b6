/*
 * Turns optional date fields into text and tells whether none is set. Both texts and isEmpty() go
 * through one visitor, which passes on the set fields in a fixed order. A field left out of that
 * visitor would be missing from the texts and would not count in isEmpty().
 */
#include "platform/hk/DateComponents.h"

#include <utility>

namespace hk {

namespace {

// The fields in the order they are written: largest unit first, then calendar and time zone.
template <class F>
void forEachSetField(const DateComponents& c, F&& f) {
    // This table, not the struct's declaration order, decides the output order. It holds pointers
    // into c, so no optional is copied.
    const std::pair<const char*, const std::optional<long>*> numeric[] = {
        {"era", &c.era},
        {"year", &c.year},
        {"yearForWeekOfYear", &c.yearForWeekOfYear},
        {"quarter", &c.quarter},
        {"month", &c.month},
        {"weekOfYear", &c.weekOfYear},
        {"weekOfMonth", &c.weekOfMonth},
        {"weekday", &c.weekday},
        {"weekdayOrdinal", &c.weekdayOrdinal},
        {"day", &c.day},
        {"hour", &c.hour},
        {"minute", &c.minute},
        {"second", &c.second},
        {"nanosecond", &c.nanosecond},
    };
    for (const auto& [name, field] : numeric) {
        // The first * follows the pointer, the second reads the optional. Zero counts as set:
        // hourMinute(8, 0) gives "hour: 8, minute: 0".
        if (field->has_value()) f(name, std::to_string(**field));
    }
    if (c.calendar) f("calendar", *c.calendar);
    if (c.timeZone) f("timeZone", *c.timeZone);
}

std::string joinedFields(const DateComponents& c) {
    std::string out;
    forEachSetField(c, [&](const char* name, const std::string& value) {
        if (!out.empty()) out += ", ";
        out += name;
        out += ": ";
        out += value;
    });
    return out;
}

}  // namespace

DateComponents DateComponents::hourMinute(long hour, long minute) {
    DateComponents c;
    c.hour = hour;
    c.minute = minute;
    return c;
}

bool DateComponents::isEmpty() const {
    bool any = false;
    forEachSetField(*this, [&](const char*, const std::string&) { any = true; });
    return !any;
}

std::string DateComponents::description() const {
    std::string fields = joinedFields(*this);
    // Each set field writes at least its name, so empty text means none is set.
    return fields.empty() ? std::string("(no components)") : fields;
}

std::string DateComponents::debugDescription() const {
    return "DateComponents(" + joinedFields(*this) + ")";
}

}  // namespace hk
