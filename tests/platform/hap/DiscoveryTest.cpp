// Discovery without a network: the TXT record reader, the table that turns DNS-SD instances
// into accessories, Avahi's polling interface on the loop, and the status without a bus.

#include "platform/hap/AdvertisementTable.h"
#include "platform/hap/AvahiLoopPoll.h"
#include "platform/hap/DiscoveredAccessory.h"
#include "platform/hap/Discovery.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace hap;
using namespace std::chrono_literals;

namespace {

// The record a bridge advertises, in its own order.
std::vector<std::string> bridgeTxt() {
    // Nine entries whose values later expectations repeat: c#=2, ci=2 and the id string are
    // compared literally, so changing one here means changing those too. Bit 0x01 of sf is set,
    // which the reader takes as not paired.
    return {"c#=2", "ff=0", "id=1A:2B:3C:4D:5E:6F", "md=Default-Model", "pv=1.1", "s#=1", "sf=1", "ci=2", "sh=fNkPWg=="};
}

// The bridge's record with each edit made: an entry put in place of its key's (or added when
// the key is new; "key" alone stands for a key given without a value), or "-key" to remove it.
std::vector<std::string> bridgeTxtWith(std::initializer_list<std::string> edits) {
    // Edits run in order on one private copy, so a later edit sees what an earlier one did, and
    // the record the next caller gets is untouched.
    auto entries = bridgeTxt();
    for (const std::string& entry : edits) {
    const bool remove = entry.starts_with("-");
    // For a bare key such as "c#", find gives npos and substr(0, npos) is the whole text, so the
    // key is still recognised. A leading "-" means removal, so no key starting with that sign can
    // be added here.
    const std::string key = remove ? entry.substr(1) : entry.substr(0, entry.find('='));
    // Only the first entry with the key is touched, and the comparison minds case. Tests that need
    // duplicates or an upper-case key therefore build their vector by hand.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.substr(0, e.find('=')) == key; });
    if (remove) {
        // Removing a key that is not there is silently nothing, so a mistyped "-key" would leave
        // the full record and let the test run on it.
        if (it != entries.end()) entries.erase(it);
    } else if (it != entries.end()) {
        *it = entry;
    } else {
        // A new key goes to the end, behind the bridge's own entries.
        entries.push_back(entry);
    }
    }
    return entries;
}
// The braces matter: a braced list prefers the initializer_list overload, whereas passing entry
// bare would make this function call itself without end. The same preference makes {"-ff", "-sh"}
// two edits and not one string built from a pair of pointers.
std::vector<std::string> bridgeTxtWith(const std::string& entry) { return bridgeTxtWith({entry}); }

}  // namespace

// Name, addresses and port must stay at their empty values because the reader sees only TXT
// entries. AdvertisementTable fills them in from the resolution.
TEST(TxtRecord, ReadsEveryFactOfABridgeRecord) {
    auto parsed = parseTxtRecord(bridgeTxt());
    // A fatal check, since the lines below dereference the result and may do so only when it holds
    // a value.
    ASSERT_TRUE(parsed) << parsed.error().description();
    EXPECT_EQ(parsed->deviceId, "1A:2B:3C:4D:5E:6F");
    EXPECT_EQ(parsed->model, "Default-Model");
    EXPECT_EQ(parsed->configurationNumber, 2u);
    EXPECT_EQ(parsed->stateNumber, 1u);
    EXPECT_EQ(parsed->statusFlags, 1);
    EXPECT_FALSE(parsed->paired);
    EXPECT_EQ(parsed->categoryIdentifier, 2);
    EXPECT_EQ(parsed->protocolVersion, "1.1");
    EXPECT_EQ(parsed->featureFlags, 0u);
    EXPECT_EQ(parsed->setupHash, "fNkPWg==");
    EXPECT_TRUE(parsed->name.empty() && parsed->addresses.empty() && parsed->port == 0);  // not the record's to say
}

TEST(TxtRecord, AcceptsWhatTheFormatAllows) {
    // Each row carries its own check, so a row looks only at the fact it is about and may look at
    // several.
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::function<void(const DiscoveredAccessory&)> check;
    };
    // Several rows sit exactly on a limit. "zz=" plus 252 bytes is an entry of 255, the longest
    // allowed. The accented model is 12 bytes before the padding, as each é takes two, and 12 + 52
    // = 64. For pairing only bit 0x01 counts: 4 is binary 100, so paired, and 5 is 101, so not
    // paired. The "C#=7" row puts 7 first and 8 last, testing both the case rule and that the
    // first duplicate wins.
    const std::vector<Case> cases = {
        {"optional keys left out take their defaults", bridgeTxtWith("-s#"),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.stateNumber, 1u); }},
        {"no pv is version 1.0", bridgeTxtWith("-pv"), [](const DiscoveredAccessory& a) { EXPECT_EQ(a.protocolVersion, "1.0"); }},
        {"no ff, no sh", bridgeTxtWith({"-ff", "-sh"}),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.featureFlags, 0u); EXPECT_EQ(a.setupHash, ""); }},
        {"sf without bit 0x01 is paired", bridgeTxtWith("sf=0"), [](const DiscoveredAccessory& a) { EXPECT_TRUE(a.paired); }},
        {"other sf bits say nothing of pairing", bridgeTxtWith("sf=4"),
         [](const DiscoveredAccessory& a) { EXPECT_TRUE(a.paired); EXPECT_EQ(a.statusFlags, 4); }},
        {"sf 5 is not paired", bridgeTxtWith("sf=5"), [](const DiscoveredAccessory& a) { EXPECT_FALSE(a.paired); }},
        {"of a key given twice the first counts", [] { auto e = bridgeTxt(); e.push_back("c#=9"); return e; }(),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.configurationNumber, 2u); }},
        {"a bad later duplicate is passed over", [] { auto e = bridgeTxt(); e.push_back("ci=oops"); return e; }(),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.categoryIdentifier, 2); }},
        {"keys match without regard to case", [] { auto e = bridgeTxtWith("-c#"); e.insert(e.begin(), "C#=7"); e.push_back("c#=8"); return e; }(),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.configurationNumber, 7u); }},
        {"unknown keys and keyless entries are passed over",
         [] { auto e = bridgeTxt(); e.push_back("zz=" + std::string(252, 'x')); e.push_back("=5"); e.push_back("flag"); return e; }(),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.model, "Default-Model"); }},
        {"the largest numbers", bridgeTxtWith({"c#=4294967295", "ci=65535"}),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.configurationNumber, 4294967295u); EXPECT_EQ(a.categoryIdentifier, 65535); }},
        {"leading zeros", bridgeTxtWith("c#=007"), [](const DiscoveredAccessory& a) { EXPECT_EQ(a.configurationNumber, 7u); }},
        {"a lower-case device id", bridgeTxtWith("id=1a:2b:3c:4d:5e:6f"),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.deviceId, "1a:2b:3c:4d:5e:6f"); }},
        {"a UTF-8 model of 64 bytes", bridgeTxtWith("md=Lampe \xC3\xA9t\xC3\xA9 " + std::string(52, 'x')),
         [](const DiscoveredAccessory& a) { EXPECT_EQ(a.model.size(), 64u); }},
    };
    for (const auto& c : cases) {
        // Adds the row's description to a failure message; without it a failed check would not
        // tell which row it came from.
        SCOPED_TRACE(c.what);
        auto parsed = parseTxtRecord(c.entries);
        ASSERT_TRUE(parsed) << parsed.error().description();
        c.check(*parsed);
    }
}

// The refusals are pinned down to kind and exact text. A value that breaks its key's format is
// malformed, while an entry or record over a size limit is tooLarge.
TEST(TxtRecord, RefusesMissingBadAndHugeValues) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        ErrorKind kind;
        std::string message;
    };
    // One text covers the empty, zero, signed, spaced, hexadecimal and overflowing forms of c#, so
    // all of them must end in the same refusal. 4294967295 is the largest 32-bit value, and the
    // row with 4294967296 is the first number past it.
    const std::string badC = "TXT key c#: not a whole number from 1 to 4294967295";
    const std::string badId = "TXT key id: not six hexadecimal pairs joined by colons";
    const std::string badMd = "TXT key md: not a printable UTF-8 text of 1 to 64 bytes";
    // The sizes are worked out to land one past a limit: "zz=" plus 253 is 256 bytes, and the last
    // row grows nine entries until there are 65. The 100000-byte model is reported as tooLarge,
    // not with the md text, so entry length is judged before the value. The NUL row passes a
    // length of 10 because a plain literal would end at the NUL and leave the valid "md=Lamp". An
    // empty record names id, the first required key to be missed.
    const std::vector<Case> cases = {
        {"no id", bridgeTxtWith("-id"), ErrorKind::malformed, "TXT key id: missing"},
        {"no md", bridgeTxtWith("-md"), ErrorKind::malformed, "TXT key md: missing"},
        {"no c#", bridgeTxtWith("-c#"), ErrorKind::malformed, "TXT key c#: missing"},
        {"no sf", bridgeTxtWith("-sf"), ErrorKind::malformed, "TXT key sf: missing"},
        {"no ci", bridgeTxtWith("-ci"), ErrorKind::malformed, "TXT key ci: missing"},
        {"an empty record", {}, ErrorKind::malformed, "TXT key id: missing"},
        {"c# without a value", bridgeTxtWith("c#"), ErrorKind::malformed, "TXT key c#: given without a value"},
        {"s# without a value", bridgeTxtWith("s#"), ErrorKind::malformed, "TXT key s#: given without a value"},
        {"c# empty", bridgeTxtWith("c#="), ErrorKind::malformed, badC},
        {"c# zero", bridgeTxtWith("c#=0"), ErrorKind::malformed, badC},
        {"c# negative", bridgeTxtWith("c#=-1"), ErrorKind::malformed, badC},
        {"c# with a sign", bridgeTxtWith("c#=+3"), ErrorKind::malformed, badC},
        {"c# with a space", bridgeTxtWith("c#= 3"), ErrorKind::malformed, badC},
        {"c# in hexadecimal", bridgeTxtWith("c#=0x10"), ErrorKind::malformed, badC},
        {"c# past 32 bits", bridgeTxtWith("c#=4294967296"), ErrorKind::malformed, badC},
        {"c# of many digits", bridgeTxtWith("c#=" + std::string(200, '9')), ErrorKind::malformed, badC},
        {"sf past a byte", bridgeTxtWith("sf=256"), ErrorKind::malformed, "TXT key sf: not a whole number from 0 to 255"},
        {"ci zero", bridgeTxtWith("ci=0"), ErrorKind::malformed, "TXT key ci: not a whole number from 1 to 65535"},
        {"ci past 16 bits", bridgeTxtWith("ci=65536"), ErrorKind::malformed, "TXT key ci: not a whole number from 1 to 65535"},
        {"ff a word", bridgeTxtWith("ff=none"), ErrorKind::malformed, "TXT key ff: not a whole number from 0 to 4294967295"},
        {"id too short", bridgeTxtWith("id=1A:2B:3C:4D:5E"), ErrorKind::malformed, badId},
        {"id with other separators", bridgeTxtWith("id=1A-2B-3C-4D-5E-6F"), ErrorKind::malformed, badId},
        {"id not hexadecimal", bridgeTxtWith("id=1G:2B:3C:4D:5E:6F"), ErrorKind::malformed, badId},
        {"md empty", bridgeTxtWith("md="), ErrorKind::malformed, badMd},
        {"md of 65 bytes", bridgeTxtWith("md=" + std::string(65, 'm')), ErrorKind::malformed, badMd},
        {"md with a control character", bridgeTxtWith("md=Lamp\nX"), ErrorKind::malformed, badMd},
        {"md with a NUL", bridgeTxtWith(std::string("md=Lamp\0X", 10)), ErrorKind::malformed, badMd},
        {"md not UTF-8", bridgeTxtWith("md=Lamp\xC3"), ErrorKind::malformed, badMd},
        {"md with an overlong form", bridgeTxtWith("md=\xC0\xAF"), ErrorKind::malformed, badMd},
        {"md with a surrogate", bridgeTxtWith("md=\xED\xA0\x80"), ErrorKind::malformed, badMd},
        {"pv with an empty part", bridgeTxtWith("pv=1..1"), ErrorKind::malformed, "TXT key pv: not a version such as 1.1"},
        {"pv a word", bridgeTxtWith("pv=one"), ErrorKind::malformed, "TXT key pv: not a version such as 1.1"},
        {"pv of four parts", bridgeTxtWith("pv=1.1.1.1"), ErrorKind::malformed, "TXT key pv: not a version such as 1.1"},
        {"sh not base64", bridgeTxtWith("sh=fN!PWg=="), ErrorKind::malformed, "TXT key sh: not a short base64 text"},
        {"sh padding inside", bridgeTxtWith("sh=fN=PWg=="), ErrorKind::malformed, "TXT key sh: not a short base64 text"},
        {"sh too long", bridgeTxtWith("sh=" + std::string(28, 'A')), ErrorKind::malformed, "TXT key sh: not a short base64 text"},
        {"an entry past 255 bytes", [] { auto e = bridgeTxt(); e.push_back("zz=" + std::string(253, 'x')); return e; }(),
         ErrorKind::tooLarge, "TXT entry of 256 bytes exceeds the limit of 255"},
        {"a huge value of a known key", bridgeTxtWith("md=" + std::string(100000, 'm')), ErrorKind::tooLarge,
         "TXT entry of 100003 bytes exceeds the limit of 255"},
        {"too many entries", [] { auto e = bridgeTxt(); while (e.size() <= maxTxtEntries) e.push_back("k" + std::to_string(e.size())); return e; }(),
         ErrorKind::tooLarge, "TXT record of 65 entries exceeds the limit of 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parseTxtRecord(c.entries);
        // Fatal because error() may be read only when there is no value.
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().kind, c.kind);
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

// ---- The table of advertisements -------------------------------------------------------

namespace {

// The three share name and domain and differ only in the two leading numbers. The table therefore
// treats them as one service seen in three places, and removing one does not remove the others.
const ServiceInstance onWifiV4{2, 0, "Hall Bridge", "local"};
const ServiceInstance onWifiV6{2, 1, "Hall Bridge", "local"};
const ServiceInstance onWired{3, 0, "Hall Bridge", "local"};

using Kind = AdvertisementTable::Event::Kind;

}  // namespace

// Follows one service through its whole life: the first place makes it found, further places only
// alter the address list, and it is gone when the last place goes.
TEST(AdvertisementTable, MakesOneAccessoryOfAServiceSeenInSeveralPlaces) {
    AdvertisementTable table;
    // An outcome carries an optional event and an optional txtError. A readable first resolution
    // gives the event alone.
    auto first = table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxt());
    ASSERT_TRUE(first.event);
    EXPECT_FALSE(first.txtError);
    EXPECT_EQ(first.event->kind, Kind::found);
    EXPECT_EQ(first.event->accessory.name, "Hall Bridge");
    EXPECT_EQ(first.event->accessory.port, 51826);
    EXPECT_EQ(first.event->accessory.addresses, std::vector<std::string>{"10.0.0.7"});
    EXPECT_EQ(first.event->accessory.deviceId, "1A:2B:3C:4D:5E:6F");

    // The same answer again tells nothing; a new address is a change of addresses alone.
    EXPECT_FALSE(table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxt()).event);
    auto second = table.resolved(onWifiV6, "fe80::1%wlan0", 51826, bridgeTxt());
    ASSERT_TRUE(second.event);
    EXPECT_EQ(second.event->kind, Kind::changed);
    // The flags stand, in order, for configuration number, pairing, addresses, port and anything
    // else, as the rows of the next test show. Only the third is set, since the record and port
    // are the same as before.
    EXPECT_EQ(second.event->changes, (AccessoryChanges{false, false, true, false, false}));
    // Addresses keep the order in which their places were first resolved here, and an address
    // known from two places is listed once.
    EXPECT_EQ(second.event->accessory.addresses, (std::vector<std::string>{"10.0.0.7", "fe80::1%wlan0"}));
    // The same address in a third place adds nothing.
    EXPECT_FALSE(table.resolved(onWired, "10.0.0.7", 51826, bridgeTxt()).event);
    ASSERT_EQ(table.accessories().size(), 1u);

    // Going place by place: the addresses shrink, and the last one going is the accessory gone.
    EXPECT_FALSE(table.removed(onWired));
    // Removing onWired before this gave no event, because onWifiV4 still supplies 10.0.0.7. The
    // IPv6 address has no other place behind it, so its going is visible.
    auto shrunk = table.removed(onWifiV6);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->kind, Kind::changed);
    EXPECT_EQ(shrunk->accessory.addresses, std::vector<std::string>{"10.0.0.7"});
    // The gone event still carries the last known facts, so a receiver can tell which accessory it
    // was after the table has dropped it.
    auto gone = table.removed(onWifiV4);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->kind, Kind::gone);
    EXPECT_EQ(gone->accessory.deviceId, "1A:2B:3C:4D:5E:6F");
    EXPECT_TRUE(table.accessories().empty());
    EXPECT_FALSE(table.removed(onWifiV4));  // already gone
}

// Each row starts from a fresh table holding the plain record, so its flags are measured against
// that baseline and not against the row before.
TEST(AdvertisementTable, TellsWhatChangedInANewRecord) {
    struct Case {
        const char* what;
        std::string entry;
        std::uint16_t port;
        AccessoryChanges changes;
    };
    // The port row passes "c#=2", which is what the record already says, so the port is the only
    // difference. Model and state number have no flag of their own and both fall under the last
    // one.
    const std::vector<Case> cases = {
        {"a new configuration number", "c#=3", 51826, {true, false, false, false, false}},
        {"paired now", "sf=0", 51826, {false, true, false, false, false}},
        {"another port", "c#=2", 51900, {false, false, false, true, false}},
        {"another model", "md=Other", 51826, {false, false, false, false, true}},
        {"a new state number", "s#=2", 51826, {false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AdvertisementTable table;
        ASSERT_TRUE(table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxt()).event);
        auto outcome = table.resolved(onWifiV4, "10.0.0.7", c.port, bridgeTxtWith(c.entry));
        ASSERT_TRUE(outcome.event);
        EXPECT_EQ(outcome.event->kind, Kind::changed);
        EXPECT_EQ(outcome.event->changes, c.changes);
        ASSERT_EQ(table.accessories().size(), 1u);
        // The listing and the event must agree, so a receiver that keeps the event's copy holds
        // the same facts as one that asks the table.
        EXPECT_EQ(table.accessories()[0], outcome.event->accessory);
    }
}

TEST(AdvertisementTable, TheLatestResolutionGivesTheFacts) {
    AdvertisementTable table;
    table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxt());
    // The two places disagree on c#, and the later resolution wins over the first place's 2.
    table.resolved(onWired, "10.0.1.7", 51826, bridgeTxtWith("c#=5"));
    ASSERT_EQ(table.accessories().size(), 1u);
    EXPECT_EQ(table.accessories()[0].configurationNumber, 5u);
    // The place that said c#=5 going leaves the other's older record.
    auto event = table.removed(onWired);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->changes, (AccessoryChanges{true, false, true, false, false}));
    EXPECT_EQ(event->accessory.configurationNumber, 2u);
}

// A service whose record cannot be read is never listed, so losing readability looks to a receiver
// the same as the accessory leaving.
TEST(AdvertisementTable, AnUnreadableRecordLeavesTheAccessoryOut) {
    AdvertisementTable table;
    auto bad = table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxtWith("c#=x"));
    // No event, because nothing had been announced that could now be taken back; the refusal comes
    // out through txtError alone.
    EXPECT_FALSE(bad.event);
    ASSERT_TRUE(bad.txtError);
    EXPECT_EQ(bad.txtError->message, "TXT key c#: not a whole number from 1 to 4294967295");
    EXPECT_TRUE(table.accessories().empty());

    // Readable now: found. Unreadable again: gone, though the service is still there.
    EXPECT_EQ(table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxt()).event->kind, Kind::found);
    // The same place now sends a record without id. An accessory had been announced, so this time
    // there is an event.
    auto again = table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxtWith("-id"));
    ASSERT_TRUE(again.event);
    EXPECT_EQ(again.event->kind, Kind::gone);
    EXPECT_TRUE(table.accessories().empty());
    // Found and not changed: the gone before it ended the accessory, so a readable record starts a
    // new one.
    EXPECT_EQ(table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxt()).event->kind, Kind::found);
}

TEST(AdvertisementTable, ClearingReportsEveryAccessoryGone) {
    AdvertisementTable table;
    table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxt());
    // This service advertises the same device id as the bridge, yet it becomes an accessory of its
    // own. The table tells services apart by their instance, not by the id in the record.
    table.resolved({2, 0, "Porch Light", "local"}, "10.0.0.8", 80, bridgeTxtWith("ci=5"));
    table.resolved({2, 0, "Unreadable", "local"}, "10.0.0.9", 80, bridgeTxtWith("-md"));
    auto events = table.clear();
    // Three services were resolved but only two were ever accessories. The one without md was
    // never found, so it is not reported gone.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::gone);
    EXPECT_EQ(events[0].accessory.name, "Hall Bridge");
    EXPECT_EQ(events[1].accessory.name, "Porch Light");
    EXPECT_TRUE(table.accessories().empty());
    // A found here shows that clear forgot the services as well as the accessories; a remembered
    // one would have given no event for the same answer.
    EXPECT_EQ(table.resolved(onWifiV4, "10.0.0.7", 51826, bridgeTxt()).event->kind, Kind::found);
}

TEST(AdvertisementTable, HoldsABoundedNumberOfServicesAndPlaces) {
    AdvertisementTable table;
    // Address, port and record are the same for all of them, so the name alone makes each a new
    // service and fills the table to its limit.
    for (std::size_t i = 0; i < AdvertisementTable::maxServices; ++i) {
        ASSERT_TRUE(table.resolved({2, 0, "Flood " + std::to_string(i), "local"}, "10.0.0.1", 80, bridgeTxt()).event);
    }
    // The record itself is readable. The refusal for lack of room uses the same txtError channel
    // as a bad record and is told apart by its kind, tooLarge.
    auto refused = table.resolved({2, 0, "One more", "local"}, "10.0.0.1", 80, bridgeTxt());
    EXPECT_FALSE(refused.event);
    ASSERT_TRUE(refused.txtError);
    EXPECT_EQ(refused.txtError->kind, ErrorKind::tooLarge);
    // A service already known is still updated.
    EXPECT_TRUE(table.resolved({2, 0, "Flood 0", "local"}, "10.0.0.1", 80, bridgeTxtWith("c#=9")).event);

    AdvertisementTable places;
    // The first number of the instance varies, so each pass is a new place of one service, and
    // each has an address of its own to make the places countable through the address list.
    for (int i = 0; i < static_cast<int>(AdvertisementTable::maxInstancesPerService); ++i) {
        places.resolved({i, 0, "Hall Bridge", "local"}, "10.0.0." + std::to_string(i), 80, bridgeTxt());
    }
    auto tooMany = places.resolved({99, 0, "Hall Bridge", "local"}, "10.0.9.9", 80, bridgeTxt());
    EXPECT_FALSE(tooMany.event);
    ASSERT_TRUE(tooMany.txtError);
    EXPECT_EQ(tooMany.txtError->kind, ErrorKind::tooLarge);
    EXPECT_EQ(places.accessories()[0].addresses.size(), AdvertisementTable::maxInstancesPerService);
}

// ---- Avahi's polling interface on the loop ---------------------------------------------

namespace {

struct Pipe {
    // Starting at -1 lets the destructor skip ends that were never opened when pipe2 fails. The
    // members hide the system calls of the same names, which is why those are written with a
    // leading ::.
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        // Non-blocking, so a read from an empty pipe returns at once and cannot stall the loop
        // under test.
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    // An ASSERT in a helper returns only from the helper: the test is marked failed but its body
    // runs on. The terminating NUL is not written, so "abc" is three bytes.
    void put(const char* bytes) { ASSERT_EQ(::write(write, bytes, std::strlen(bytes)), static_cast<ssize_t>(std::strlen(bytes))); }
};

// What a watch callback saw, and what it does each time.
struct WatchSpy {
    explicit WatchSpy(const AvahiPoll* api) : api(api) {}
    const AvahiPoll* api;
    std::vector<int> events;           // as the callback was given them
    std::vector<int> reportedEvents;   // as watch_get_events said inside the callback
    std::function<void(AvahiWatch*, int fd)> action;

    // Static because Avahi takes a plain function pointer; the spy travels through userdata and so
    // must outlive the watch.
    static void callback(AvahiWatch* w, int fd, AvahiWatchEvent event, void* userdata) {
        auto* spy = static_cast<WatchSpy*>(userdata);
        spy->events.push_back(event);
        // Asked before the action runs, because the action may free the watch and the pointer must
        // not be used after that.
        spy->reportedEvents.push_back(spy->api->watch_get_events(w));
        // The last step for the same reason: nothing here touches the watch once the action has
        // had it.
        if (spy->action) spy->action(w, fd);
    }
};

// Avahi gives deadlines as absolute wall-clock times, so a delay has to be added to the present
// moment even though the loop runs on a manual clock.
timeval wallClockIn(std::chrono::milliseconds delay) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // The sum is made in microseconds so that the carry into seconds comes out right. With tv_usec
    // at 900000 and a delay of 250 ms it is 1150000, which adds one second and leaves 150000.
    auto micros = static_cast<long long>(tv.tv_usec) + std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
    tv.tv_sec += static_cast<time_t>(micros / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    return tv;
}

struct PollFixture : ::testing::Test {
    // On the manual clock loop time moves only through advance, so seconds of waiting cost the
    // test nothing. The loop is declared before poll, which refers to it, and so is destroyed
    // after it.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    AvahiLoopPoll poll{loop};
    const AvahiPoll* api = poll.api();
};

}  // namespace

using AvahiPollOnTheLoop = PollFixture;

TEST_F(AvahiPollOnTheLoop, AWatchIsCalledWhileItsDescriptorStaysReady) {
    Pipe pipe;
    WatchSpy spy{api};
    // Reads one byte a call: a descriptor with bytes left must be reported again, as poll(2)
    // would, though nothing new arrives.
    spy.action = [](AvahiWatch*, int fd) {
        char c;
        (void)::read(fd, &c, 1);
    };
    AvahiWatch* watch = api->watch_new(api, pipe.read, AVAHI_WATCH_IN, &WatchSpy::callback, &spy);
    ASSERT_NE(watch, nullptr);
    loop.runUntilIdle();
    // An empty pipe whose write end is open is not readable, so no call is due yet.
    EXPECT_TRUE(spy.events.empty());

    pipe.put("abc");
    loop.runUntilIdle();
    // Three bytes read one at a time need three calls, although put wrote only once. A watch that
    // reported new arrivals alone would stop after the first.
    EXPECT_EQ(spy.events, (std::vector<int>{AVAHI_WATCH_IN, AVAHI_WATCH_IN, AVAHI_WATCH_IN}));
    EXPECT_EQ(spy.reportedEvents, spy.events);
    EXPECT_EQ(api->watch_get_events(watch), 0);  // outside a callback nothing has happened

    // Not waiting for anything: no call. Waiting again: called for what is there.
    api->watch_update(watch, static_cast<AvahiWatchEvent>(0));
    pipe.put("d");
    loop.runUntilIdle();
    // The byte "d" is waiting in the pipe, but the watch asks for no events, so the count stays at
    // 3.
    EXPECT_EQ(spy.events.size(), 3u);
    // Nothing new is written after this. The fourth call comes from the byte already there, so an
    // update has to look at the present state of the descriptor.
    api->watch_update(watch, AVAHI_WATCH_IN);
    loop.runUntilIdle();
    EXPECT_EQ(spy.events.size(), 4u);
    api->watch_free(watch);
    EXPECT_EQ(poll.watchCount(), 0u);
}

TEST_F(AvahiPollOnTheLoop, TwoWatchesOnOneDescriptorAndAWatchFreedInItsCallback) {
    int fds[2];
    // A socket can be read and written through one descriptor, which an end of a pipe cannot, so
    // both watches can sit on fds[0].
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    WatchSpy reader{api}, writer{api};
    // The writer is freed by its first call; the reader frees itself after reading.
    writer.action = [this](AvahiWatch* w, int) { api->watch_free(w); };
    reader.action = [this](AvahiWatch* w, int fd) {
        char buffer[8];
        (void)::read(fd, buffer, sizeof buffer);
        // Freed while its own callback is still running, which the poll has to survive; the read
        // comes first so that "x" is consumed.
        api->watch_free(w);
    };
    ASSERT_NE(api->watch_new(api, fds[0], AVAHI_WATCH_IN, &WatchSpy::callback, &reader), nullptr);
    ASSERT_NE(api->watch_new(api, fds[0], AVAHI_WATCH_OUT, &WatchSpy::callback, &writer), nullptr);
    EXPECT_EQ(poll.watchCount(), 2u);
    loop.runUntilIdle();
    EXPECT_EQ(writer.events, std::vector<int>{AVAHI_WATCH_OUT});  // a socket with room is writable at once
    EXPECT_TRUE(reader.events.empty());
    // Written to the other end, so it arrives at fds[0], where only the reader is still watching.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop.runUntilIdle();
    EXPECT_EQ(reader.events, std::vector<int>{AVAHI_WATCH_IN});
    ASSERT_EQ(::write(fds[1], "y", 1), 1);
    loop.runUntilIdle();
    // The "y" makes fds[0] readable again, so a watch that was still registered would have raised
    // this to 2.
    EXPECT_EQ(reader.events.size(), 1u);  // freed: never called again
    EXPECT_EQ(writer.events.size(), 1u);
    EXPECT_EQ(poll.watchCount(), 0u);
    // The watches waited on copies: the descriptors themselves are still open and usable.
    EXPECT_EQ(::write(fds[1], "z", 1), 1);
    char c;
    // Gets the "y" that no watch picked up, with "z" queued behind it, so freeing the watches did
    // not close the descriptor.
    EXPECT_EQ(::read(fds[0], &c, 1), 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(AvahiPollOnTheLoop, TimeoutsFireOnTheLoopsClockOnceAndCanBeMovedOrStopped) {
    struct Spy {
        int calls = 0;
        std::function<void(AvahiTimeout*)> action;
        static void callback(AvahiTimeout* t, void* userdata) {
            auto* spy = static_cast<Spy*>(userdata);
            // Counted before the action, which for one of the spies frees the timeout.
            ++spy->calls;
            if (spy->action) spy->action(t);
        }
    } once, moved, disabled, freesItself;
    // Any real time that passes after this only brings the deadline nearer, so 5 s of loop time
    // are enough to reach it.
    timeval inFive = wallClockIn(5s);
    api->timeout_new(api, &inFive, &Spy::callback, &once);
    AvahiTimeout* m = api->timeout_new(api, &inFive, &Spy::callback, &moved);
    AvahiTimeout* d = api->timeout_new(api, &inFive, &Spy::callback, &disabled);
    timeval past = wallClockIn(-1s);
    freesItself.action = [this](AvahiTimeout* t) { api->timeout_free(t); };
    api->timeout_new(api, &past, &Spy::callback, &freesItself);  // already due
    // Shares the spy with the timeout that is switched off below, so a single count of zero covers
    // both: one that never had a time and one whose time was taken away.
    api->timeout_new(api, nullptr, &Spy::callback, &disabled);   // never

    loop.runUntilIdle();
    EXPECT_EQ(freesItself.calls, 1);
    // Five were made and one freed itself. Those without a time count as well, since they exist
    // until they are freed.
    EXPECT_EQ(poll.timeoutCount(), 4u);
    // Set while the loop still stands at zero, so it means 10 s on the loop. At 5 s the moved
    // timeout is silent, and the later advance to 15 s passes it.
    timeval inTen = wallClockIn(10s);
    api->timeout_update(m, &inTen);
    api->timeout_update(d, nullptr);
    loop.advance(4s);
    EXPECT_EQ(once.calls, 0);
    loop.advance(1s);
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(moved.calls, 0);
    loop.advance(10s);
    EXPECT_EQ(once.calls, 1);  // once only, until updated
    EXPECT_EQ(moved.calls, 1);
    EXPECT_EQ(disabled.calls, 0);
    api->timeout_free(m);
    // Left are the one that fired, the one switched off and the one without a time. Firing does
    // not remove a timeout, so its owner can still update or free it.
    EXPECT_EQ(poll.timeoutCount(), 3u);
}

// ---- Discovery without a daemon ----------------------------------------------------------

namespace {

struct RecordingListener : DiscoveryListener {
    std::vector<DiscoveryStatus> statuses;
    // Only status changes are recorded; the listener's other notifications keep their inherited
    // behaviour.
    void didChangeStatus(Discovery&, const DiscoveryStatus& status) override { statuses.push_back(status); }
};

std::vector<std::string> discoveryLogLines(std::uint64_t after) {
    std::vector<std::string> out;
    // The ring is shared by the whole process, so the sequence mark keeps out lines logged before
    // the test began, and the subsystem and category keep out other sources.
    for (const auto& m : oslog::LogRing::shared().since(after)) {
        if (m.subsystem == "org.domivo.hap" && m.category == "discovery") out.push_back(m.text);
    }
    return out;
}

// Points the Avahi client at a bus that is not there (never the machine's own).
struct NoBus : ::testing::Test {
    // The process id keeps test processes running side by side from sharing, or deleting, one
    // another's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("domivo-nobus-" + std::to_string(::getpid()));
    NoBus() {
        oslog::setJournalEnabled(false);
        // The directory is made but no socket named "bus" is put in it, so connecting to the
        // address set next has to fail.
        std::filesystem::create_directories(dir);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str(), 1);
    }
    ~NoBus() override {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        std::filesystem::remove_all(dir);
    }
    runloop::RunLoop loop{runloop::ClockMode::manual};
    // Discovery::make is given no loop, yet its timers are counted on this one, so it finds the
    // loop through this scope. Declared after the loop, the scope ends before the loop does.
    runloop::MainLoopScope scope{loop};
};

}  // namespace

TEST_F(NoBus, DiscoverySaysItIsUnavailableLogsItOnceAndKeepsTrying) {
    auto listener = std::make_shared<RecordingListener>();
    // Taken before discovery is made, so whatever it logs from then on lies after the mark.
    const std::uint64_t logMark = oslog::LogRing::shared().lastSequence();
    auto discovery = Discovery::make({"_hap._tcp", 10s});
    discovery->setListener(listener);
    EXPECT_EQ(discovery->status().state, DiscoveryStatus::State::idle);
    discovery->start();
    // The failure is known as soon as start returns: status() answers with it at once, while the
    // listener hears of it only when the loop runs.
    const DiscoveryStatus expected{DiscoveryStatus::State::unavailable, "The system message bus (D-Bus) cannot be reached."};
    EXPECT_EQ(discovery->status(), expected);
    EXPECT_TRUE(listener->statuses.empty());  // never inside the call
    loop.runUntilIdle();
    // Both steps arrive in order, although status() had already moved past starting by the time
    // the first was delivered.
    EXPECT_EQ(listener->statuses, (std::vector<DiscoveryStatus>{{DiscoveryStatus::State::starting, ""}, expected}));
    EXPECT_EQ(discoveryLogLines(logMark),
              std::vector<std::string>{"Accessories on the network cannot be found: The system message bus (D-Bus) cannot be reached."});

    // It tries again on a timer, quietly while nothing changes.
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advance(35s);
    // Still exactly one, so a failed try leaves one new timer behind it and they do not pile up.
    EXPECT_EQ(loop.pendingTimers(), 1u);
    EXPECT_EQ(discovery->status(), expected);
    // Still the two from the start: a retry that ends in the same state is neither announced nor
    // logged again.
    EXPECT_EQ(listener->statuses.size(), 2u);
    EXPECT_EQ(discoveryLogLines(logMark).size(), 1u);
    EXPECT_TRUE(discovery->accessories().empty());

    discovery->start();  // a second start changes nothing
    loop.runUntilIdle();
    // A second start that began its own round of tries would show up here as a second timer.
    EXPECT_EQ(loop.pendingTimers(), 1u);
    // Destroyed while a retry is pending. The loop outlives it, so a timer left behind would later
    // fire for an object that no longer exists.
    discovery.reset();
    EXPECT_EQ(loop.pendingTimers(), 0u);  // nothing of it is left on the loop
}
