/*
 * Converts between UTC instants and the wall clock of a zone, which is UTC, a fixed offset or the
 * content of a TZif file. Loading checks the bytes in full and builds one ZoneData, which the
 * TimeZone then shares as const with its copies. Each conversion asks that data for the segment
 * around an instant, a span with one constant offset, taken from the listed transitions or, after
 * the last one, from the footer rule. Going from UTC to local time needs one segment; the way back
 * walks several, because a wall-clock time can occur twice or not at all.
 */
#include "platform/calendar/TimeZone.h"

#include "platform/calendar/PosixRule.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

namespace calendar {

namespace {

// Offsets beyond this are refused, so a wall-clock time's instants lie within this of it.
constexpr std::int32_t kMaxOffset = 26 * 3600;

// One kind of local time a zone uses; transitions refer to it by its index in ZoneData::types.
struct ZoneType {
    std::int32_t offset = 0;
    bool dst = false;
    std::string abbreviation;
};

}  // namespace

namespace detail {

// The content behind a TimeZone. The lookups rely on types holding at least one entry, transitions
// being strictly ascending, and transitionTypes being as long as transitions with each value a
// valid index into types.
struct ZoneData {
    std::string name;
    std::vector<std::int64_t> transitions;   // ascending, UTC seconds
    std::vector<std::uint8_t> transitionTypes;  // the type in effect from each transition on
    std::vector<ZoneType> types;             // types[0] is in effect before the first transition
    std::optional<PosixRule> rule;           // in effect after the last transition

    ZoneSegment typeSegment(std::size_t type, std::int64_t begin, std::int64_t end) const {
        const ZoneType& t = types[type];
        return {begin, end, t.offset, t.dst, t.abbreviation};
    }

    // Finds the span with a constant offset that holds utc. A segment includes its begin and
    // excludes its end, so an instant equal to a transition already belongs to the new type.
    ZoneSegment segmentAt(std::int64_t utc) const {
        if (transitions.empty()) {
            // With no listed changes the rule governs all of time; without a rule either, as for
            // UTC and fixed offsets, type 0 does.
            return rule ? rule->segmentAt(utc) : typeSegment(0, ZoneSegment::kPast, ZoneSegment::kFuture);
        }
        if (utc < transitions.front()) return typeSegment(0, ZoneSegment::kPast, transitions.front());
        // The search gives the first transition later than utc, so the one before it is in effect.
        // With transitions 100 and 200, utc 100 finds 200, i is 0 and the segment is 100 to 200.
        auto after = std::upper_bound(transitions.begin(), transitions.end(), utc);
        std::size_t i = static_cast<std::size_t>(after - transitions.begin()) - 1;
        if (after != transitions.end()) return typeSegment(transitionTypes[i], transitions[i], *after);
        if (!rule) return typeSegment(transitionTypes[i], transitions[i], ZoneSegment::kFuture);
        ZoneSegment segment = rule->segmentAt(utc);
        // The rule knows nothing of the listed transitions and may report a segment that began
        // before the last one. Cutting it there keeps it from overlapping the listed segments.
        segment.begin = std::max(segment.begin, transitions[i]);
        return segment;
    }
};

}  // namespace detail

using detail::ZoneData;

namespace {

// A cursor over big-endian TZif bytes. Reading and skipping do not check the length themselves:
// the caller must first ask has() for the bytes it is about to use.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // The subtraction cannot wrap while position_ stays within the bytes, which holds as long as
    // each skip or read was covered by an earlier has().
    bool has(std::size_t n) const { return bytes_.size() - position_ >= n; }
    std::size_t position() const { return position_; }
    void skip(std::size_t n) { position_ += n; }
    std::uint64_t unsignedOf(std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[position_ + i]);
        position_ += width;
        return value;
    }
    std::int64_t signedOf(std::size_t width) {
        std::uint64_t value = unsignedOf(width);
        // Copies the sign bit into the upper bytes: four bytes FF FF FF FF become -1, not
        // 4294967295. Width 8 is left out since it has no upper bytes and shifting by 64 is
        // undefined.
        if (width < 8 && (value >> (8 * width - 1)) != 0) value |= ~std::uint64_t{0} << (8 * width);
        return static_cast<std::int64_t>(value);
    }
    std::string_view rest() const { return bytes_.substr(position_); }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// The counts that open a TZif block; they fix the length of every array in the data after it.
struct Header {
    char version = 0;
    std::uint64_t isUtCount = 0, isStdCount = 0, leapCount = 0, timeCount = 0, typeCount = 0, charCount = 0;

    // Byte length of the data block, with timeWidth 4 for the first block and 8 for the second.
    // Two transitions, two types and 8 abbreviation bytes at width 8 take 16 + 2 + 12 + 8 = 38.
    // The counts are read from 32-bit fields, so the 64-bit sum cannot overflow.
    std::uint64_t dataSize(std::size_t timeWidth) const {
        return timeCount * timeWidth + timeCount + typeCount * 6 + charCount + leapCount * (timeWidth + 4) +
               isStdCount + isUtCount;
    }
};

base::Result<Header> readHeader(Reader& reader) {
    // 4 bytes of magic, 1 of version, 15 reserved and six 4-byte counts make 44. This one check
    // covers all the reads below.
    if (!reader.has(44)) return base::failure(std::string("truncated TZif header"));
    std::string_view magic = reader.rest().substr(0, 4);
    if (magic != "TZif") return base::failure(std::string("not a TZif file"));
    Header header;
    // Version 1 is written as a zero byte, later ones as the digit character.
    header.version = reader.rest()[4];
    if (header.version != 0 && (header.version < '2' || header.version > '4'))
        return base::failure(std::string("unknown TZif version"));
    // Passes the magic, the version and the reserved bytes; the counts must then be read in
    // exactly this order.
    reader.skip(20);
    header.isUtCount = reader.unsignedOf(4);
    header.isStdCount = reader.unsignedOf(4);
    header.leapCount = reader.unsignedOf(4);
    header.timeCount = reader.unsignedOf(4);
    header.typeCount = reader.unsignedOf(4);
    header.charCount = reader.unsignedOf(4);
    // Transitions name their type in a single byte, so more than 256 types could not be addressed.
    // At least one is needed because types[0] serves the time before the first transition.
    if (header.typeCount == 0 || header.typeCount > 256) return base::failure(std::string("bad count of local time types"));
    if (header.charCount == 0 || header.charCount > TimeZone::kMaxAbbreviationBytes)
        return base::failure(std::string("bad size of the abbreviations"));
    if (header.timeCount > TimeZone::kMaxTransitions) return base::failure(std::string("too many transitions"));
    // The indicator arrays are either absent or hold one entry per type.
    if ((header.isStdCount != 0 && header.isStdCount != header.typeCount) ||
        (header.isUtCount != 0 && header.isUtCount != header.typeCount))
        return base::failure(std::string("bad count of standard/UT indicators"));
    if (header.leapCount != 0) return base::failure(std::string("zones with leap seconds are not supported"));
    return header;
}

// Fills zone from one data block and leaves the reader just behind it. On failure zone may be half
// filled, so the caller has to drop it.
base::Result<void> readData(Reader& reader, const Header& header, std::size_t timeWidth, ZoneData& zone) {
    // Checked before the vectors are sized, so a count cannot make them larger than the bytes
    // present would justify. It also covers every read below.
    if (!reader.has(header.dataSize(timeWidth))) return base::failure(std::string("truncated TZif data"));
    zone.transitions.resize(header.timeCount);
    for (auto& at : zone.transitions) at = reader.signedOf(timeWidth);
    for (std::size_t i = 1; i < zone.transitions.size(); ++i) {
        // The binary search in segmentAt needs ascending order, and equal times would make an
        // empty segment.
        if (zone.transitions[i] <= zone.transitions[i - 1]) return base::failure(std::string("transitions out of order"));
    }
    // kPast and kFuture mark open ends, so a real transition must lie strictly between them.
    if (!zone.transitions.empty() &&
        (zone.transitions.front() <= ZoneSegment::kPast || zone.transitions.back() >= ZoneSegment::kFuture))
        return base::failure(std::string("transition out of range"));
    zone.transitionTypes.resize(header.timeCount);
    for (auto& type : zone.transitionTypes) {
        type = static_cast<std::uint8_t>(reader.unsignedOf(1));
        if (type >= header.typeCount) return base::failure(std::string("transition to an unknown local time type"));
    }
    // The abbreviation text comes after all the type records, so the indexes are kept until it can
    // be read.
    std::vector<std::uint64_t> abbreviationIndex(header.typeCount);
    zone.types.resize(header.typeCount);
    for (std::size_t i = 0; i < header.typeCount; ++i) {
        std::int64_t offset = reader.signedOf(4);
        if (offset < -kMaxOffset || offset > kMaxOffset) return base::failure(std::string("offset out of range"));
        zone.types[i].offset = static_cast<std::int32_t>(offset);
        std::uint64_t dst = reader.unsignedOf(1);
        if (dst > 1) return base::failure(std::string("bad daylight-saving flag"));
        zone.types[i].dst = dst == 1;
        abbreviationIndex[i] = reader.unsignedOf(1);
    }
    std::string_view chars = reader.rest().substr(0, header.charCount);
    for (std::size_t i = 0; i < header.typeCount; ++i) {
        if (abbreviationIndex[i] >= chars.size()) return base::failure(std::string("abbreviation out of range"));
        // An index may point anywhere in the text, and the name runs to the next zero byte: in
        // "LMT\0CET\0" index 4 gives "CET". A missing zero byte is refused, since the name would
        // otherwise run on into the next array.
        std::size_t end = chars.find('\0', abbreviationIndex[i]);
        if (end == std::string_view::npos) return base::failure(std::string("unterminated abbreviation"));
        zone.types[i].abbreviation = std::string(chars.substr(abbreviationIndex[i], end - abbreviationIndex[i]));
    }
    // The indicators are not used, but must be passed so that the reader stands at the footer.
    reader.skip(header.charCount + header.leapCount * (timeWidth + 4) + header.isStdCount + header.isUtCount);
    return {};
}

// The sign is written separately and the digits come from the magnitude: -12600 has 3 hours and
// 210 % 60 = 30 minutes, giving "UTC-03:30".
std::string fixedName(std::int64_t offset) {
    if (offset == 0) return "UTC";
    std::int64_t magnitude = offset < 0 ? -offset : offset;
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(magnitude / 3600),
                  static_cast<int>(magnitude / 60 % 60));
    return text;
}

// "UTC+05:30" back to its offset; nothing for any other text.
std::optional<std::int64_t> parseFixedName(std::string_view name) {
    if (name.size() != 9 || name.substr(0, 3) != "UTC" || (name[3] != '+' && name[3] != '-') || name[6] != ':')
        return std::nullopt;
    auto digits = [&](std::size_t at) -> int {
        if (name[at] < '0' || name[at] > '9' || name[at + 1] < '0' || name[at + 1] > '9') return -1;
        return (name[at] - '0') * 10 + (name[at + 1] - '0');
    };
    int hours = digits(4);
    int minutes = digits(7);
    // Hours are not limited here. "UTC+25:00" still counts as a fixed name, and fixed() then
    // refuses it instead of load() looking for such a file.
    if (hours < 0 || minutes < 0 || minutes > 59) return std::nullopt;
    std::int64_t offset = hours * 3600 + minutes * 60;
    return name[3] == '-' ? -offset : offset;
}

}  // namespace

TimeZone TimeZone::utc() {
    // Built once, on first use, and shared by every UTC zone.
    static const auto data = [] {
        auto d = std::make_shared<ZoneData>();
        d->name = "UTC";
        d->types.push_back({0, false, "UTC"});
        return d;
    }();
    return TimeZone(data);
}

base::Result<TimeZone> TimeZone::fixed(std::chrono::seconds offset) {
    std::int64_t seconds = offset.count();
    if (seconds < -86400 || seconds > 86400) return base::failure(std::string("fixed offset beyond 24 hours"));
    // The name has room for hours and minutes only, so seconds would be lost when load() reads the
    // name back.
    if (seconds % 60 != 0) return base::failure(std::string("fixed offset not a whole number of minutes"));
    if (seconds == 0) return utc();
    auto data = std::make_shared<ZoneData>();
    data->name = fixedName(seconds);
    data->types.push_back({static_cast<std::int32_t>(seconds), false, data->name});
    return TimeZone(data);
}

bool TimeZone::isValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    std::size_t segmentLength = 0;
    for (char c : name) {
        if (c == '/') {
            // An empty segment here means a leading or doubled '/'; a trailing one is caught by
            // the final return.
            if (segmentLength == 0) return false;
            segmentLength = 0;
            continue;
        }
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '+' || c == '-';
        // '.' is not an allowed character, so a segment can never be "..", which matters because
        // load() appends the name to its directory.
        if (!allowed || (segmentLength == 0 && c == '-')) return false;
        ++segmentLength;
    }
    return segmentLength != 0;
}

base::Result<TimeZone> TimeZone::load(std::string_view name, const std::filesystem::path& directory) {
    // The built-in names come first, so they need no file and a file of the same name in the
    // directory is not read.
    if (name == "UTC") return utc();
    if (auto offset = parseFixedName(name)) return fixed(std::chrono::seconds(*offset));
    if (!isValidName(name)) return base::failure("not a time zone name: \"" + std::string(name) + "\"");
    std::filesystem::path path = directory / std::filesystem::path(std::string(name));
    std::error_code error;
    // The overload with an error code reports failures as false instead of throwing, so they too
    // end as an unknown zone.
    if (!std::filesystem::is_regular_file(path, error)) return base::failure("unknown time zone: " + std::string(name));
    std::ifstream file(path, std::ios::binary);
    if (!file) return base::failure("cannot read time zone " + std::string(name));
    // One byte more than the limit is asked for: receiving it shows that the file is too large,
    // without reading the rest. For smaller files gcount gives the true length.
    std::string bytes(kMaxFileSize + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > kMaxFileSize) return base::failure("time zone file too large: " + std::string(name));
    auto zone = fromTzif(std::string(name), bytes);
    if (!zone) return base::failure("time zone " + std::string(name) + ": " + zone.error());
    return zone;
}

// Reads a TZif image from front to back; each step depends on the one before leaving the reader
// exactly at the end of its block.
base::Result<TimeZone> TimeZone::fromTzif(std::string name, std::string_view bytes) {
    if (bytes.size() > kMaxFileSize) return base::failure(std::string("TZif data too large"));
    Reader reader(bytes);
    auto header = readHeader(reader);
    if (!header) return base::failure(header.error());
    auto data = std::make_shared<ZoneData>();
    data->name = std::move(name);
    if (header->version == 0) {
        // Version 1: 32-bit times and no footer.
        auto read = readData(reader, *header, 4, *data);
        if (!read) return base::failure(read.error());
        return TimeZone(data);
    }
    // Version 2 and later: skip the 32-bit block, read the 64-bit one and the footer rule.
    if (!reader.has(header->dataSize(4))) return base::failure(std::string("truncated TZif data"));
    // The first block repeats the data with 32-bit times for old readers. Its header is still
    // checked, as its counts give the length to skip.
    reader.skip(header->dataSize(4));
    auto second = readHeader(reader);
    if (!second) return base::failure(second.error());
    auto read = readData(reader, *second, 8, *data);
    if (!read) return base::failure(read.error());
    std::string_view footer = reader.rest();
    // The footer is a rule between two newlines, for example "CET-1CEST,M3.5.0,M10.5.0/3".
    if (footer.size() < 2 || footer.front() != '\n') return base::failure(std::string("missing TZif footer"));
    std::size_t end = footer.find('\n', 1);
    if (end == std::string_view::npos) return base::failure(std::string("unterminated TZif footer"));
    std::string_view text = footer.substr(1, end - 1);
    // An empty rule is valid: the type of the last transition then stays in effect for good.
    if (!text.empty()) {
        auto rule = PosixRule::parse(text);
        if (!rule) return base::failure("bad footer rule \"" + std::string(text) + "\": " + rule.error());
        data->rule = std::move(*rule);
    }
    return TimeZone(data);
}

const std::string& TimeZone::name() const { return data_->name; }

LocalTime TimeZone::toLocal(std::chrono::sys_seconds instant) const {
    ZoneSegment segment = data_->segmentAt(instant.time_since_epoch().count());
    return {std::chrono::local_seconds(instant.time_since_epoch() + std::chrono::seconds(segment.offset)),
            std::chrono::seconds(segment.offset), segment.dst, std::string(segment.abbreviation)};
}

std::chrono::seconds TimeZone::offsetAt(std::chrono::sys_seconds instant) const {
    // Does the same lookup as toLocal, without building a LocalTime and its string.
    return std::chrono::seconds(data_->segmentAt(instant.time_since_epoch().count()).offset);
}

LocalMapping TimeZone::resolve(std::chrono::local_seconds local) const {
    // Walk the segments whose instants can show this wall-clock time (offsets are within
    // kMaxOffset): it is valid in each segment whose wall-clock range holds it; in none, the
    // first segment whose wall-clock range begins after it is where the clocks jumped.
    const std::int64_t wall = local.time_since_epoch().count();
    // The first and last instants that show this wall-clock time, and the start of the first
    // segment whose wall clock begins after it.
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    std::optional<std::int64_t> jump;
    // The wall-clock seconds are used here as if they were UTC. The true instant differs from them
    // by at most kMaxOffset, so the walk starts that much earlier.
    ZoneSegment segment = data_->segmentAt(wall - kMaxOffset);
    // A hostile file may pack many changes together; a bounded walk still gives an answer.
    for (int step = 0; step < 64; ++step) {
        std::int64_t wallBegin = segment.begin + segment.offset;
        std::int64_t wallEnd = segment.end + segment.offset;
        // Say the offset falls from 7200 to 3600 at instant 10000. The old wall clock ends at
        // 17200 and the new one begins at 13600, so 15000 lies in both: first becomes 7800 and
        // last 11400.
        if (wallBegin <= wall && wall < wallEnd) {
            if (!first) first = wall - segment.offset;
            last = wall - segment.offset;
        } else if (wallBegin > wall && !jump) {
            // If the offset rises from 3600 to 7200 at instant 10000 instead, the wall clock goes
            // from 13600 straight to 17200. 15000 is in neither segment and the answer is 10000.
            jump = segment.begin;
        }
        // Segments that start after wall + kMaxOffset cannot show this time any more.
        if (segment.end >= ZoneSegment::kFuture || segment.end > wall + kMaxOffset) break;
        // A segment's end is the first instant of the next one, so this moves on by exactly one
        // segment.
        segment = data_->segmentAt(segment.end);
    }
    auto instant = [](std::int64_t s) { return std::chrono::sys_seconds(std::chrono::seconds(s)); };
    if (first) {
        auto kind = *last != *first ? LocalMapping::Kind::overlap : LocalMapping::Kind::unique;
        return {kind, instant(*first), instant(*last)};
    }
    // If the walk found neither a match nor a jump, the offset in effect near the time gives an
    // approximate instant.
    std::int64_t at = jump ? *jump : wall - data_->segmentAt(wall).offset;
    return {LocalMapping::Kind::gap, instant(at), instant(at)};
}

}  // namespace calendar
