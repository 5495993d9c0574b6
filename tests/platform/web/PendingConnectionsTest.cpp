#include "platform/web/PendingConnections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using boost::asio::ip::make_address;
using Over = web::PendingConnections::Over;

struct Evicted {
    std::uint64_t id;
    std::string from;
    Over over;
    bool operator==(const Evicted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Evicted& e) {
    return out << e.id << "@" << e.from << (e.over == Over::address ? " (address)" : " (total)");
}

TEST(PendingConnectionsTest, OverACapTheOldestGoesFirstFromItsOwnAddress) {
    struct Arrival {
        std::uint64_t id;
        const char* from;
    };
    struct Case {
        const char* name;
        std::size_t perAddress, total;
        std::vector<Arrival> arrivals;
        std::vector<std::uint64_t> released;  // let in after they all arrived
        std::vector<Evicted> evicted;
        std::size_t left;
        std::uint64_t oldest;
    } cases[] = {
        {"within the caps nothing goes", 3, 10, {{1, "10.0.0.1"}, {2, "10.0.0.1"}, {3, "10.0.0.2"}}, {}, {}, 3, 1},
        {"an address over its cap loses its own oldest, never another's",
         2, 10,
         {{1, "10.0.0.2"}, {2, "10.0.0.1"}, {3, "10.0.0.1"}, {4, "10.0.0.1"}, {5, "10.0.0.1"}},
         {},
         {{2, "10.0.0.1", Over::address}, {3, "10.0.0.1", Over::address}},
         3, 1},
        {"over the total the oldest of all goes, whatever its address",
         5, 3,
         {{1, "10.0.0.1"}, {2, "10.0.0.2"}, {3, "10.0.0.3"}, {4, "10.0.0.4"}, {5, "2001:db8::1"}},
         {},
         {{1, "10.0.0.1", Over::total}, {2, "10.0.0.2", Over::total}},
         3, 3},
        {"connections let in no longer count, and releasing twice is harmless",
         2, 3,
         {{1, "10.0.0.1"}, {2, "10.0.0.1"}, {3, "10.0.0.2"}},
         {1, 1, 99},
         {},
         2, 2},
    };
    for (auto& c : cases) {
        web::PendingConnections pending(c.perAddress, c.total);
        std::vector<Evicted> evicted;
        for (auto& a : c.arrivals)
            for (auto& e : pending.admit(a.id, make_address(a.from))) evicted.push_back({e.id, e.from.to_string(), e.over});
        for (auto id : c.released) pending.release(id);
        EXPECT_EQ(evicted, c.evicted) << c.name;
        EXPECT_EQ(pending.size(), c.left) << c.name;
        ASSERT_TRUE(pending.oldest()) << c.name;
        EXPECT_EQ(pending.oldest()->first, c.oldest) << c.name;
    }
}

TEST(PendingConnectionsTest, AReleasedSlotTakesANewcomerWithoutEvictingAnyone) {
    web::PendingConnections pending(2, 2);
    auto a = make_address("10.0.0.1");
    EXPECT_TRUE(pending.admit(1, a).empty());
    EXPECT_TRUE(pending.admit(2, a).empty());
    pending.release(1);
    EXPECT_TRUE(pending.admit(3, a).empty());
    EXPECT_EQ(pending.countFrom(a), 2u);
    pending.release(2);
    pending.release(3);
    EXPECT_EQ(pending.countFrom(a), 0u);
    EXPECT_FALSE(pending.oldest());
}

}  // namespace
