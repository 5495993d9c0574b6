#include "platform/web/RefusalLog.h"

#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"
#include "platform/web/ServerOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;

const std::string noToken = "refused a request without the access token";
const std::string wrongOrigin = "refused a WebSocket from another origin";

class RefusalLogTest : public ::testing::Test {
public:  // the cases' scripts drive the fixture
    runloop::RunLoop loop{runloop::ClockMode::manual};
    std::vector<std::string> lines;
    web::RefusalLog log{loop, 60s, 8, [this](const std::string& line) { lines.push_back(line); }};

    void refuse(const char* address, const std::string& reason, int times = 1) {
        for (int i = 0; i < times; ++i) log.refused(make_address(address), reason);
    }
};

TEST_F(RefusalLogTest, TheFirstRefusalIsWrittenAtOnceAndTheRestOncePerInterval) {
    struct Case {
        const char* name;
        std::function<void(RefusalLogTest&)> script;
        std::vector<std::string> expected;
    } cases[] = {
        {"a single refusal is its reason alone, and nothing follows",
         [](RefusalLogTest& t) {
             t.refuse("192.0.2.7", noToken);
             t.loop.advance(150s);
         },
         {noToken}},
        {"a burst is one line now and one when the interval ends",
         [](RefusalLogTest& t) {
             t.refuse("192.0.2.7", noToken, 5);
             t.loop.advance(60s);
         },
         {noToken, noToken + ": 4 more from 192.0.2.7 in the last minute"}},
        {"each address and reason is counted apart",
         [](RefusalLogTest& t) {
             t.refuse("192.0.2.7", noToken, 3);
             t.refuse("198.51.100.1", noToken, 2);
             t.refuse("192.0.2.7", wrongOrigin, 1);
             t.loop.advance(60s);
         },
         {noToken, noToken, wrongOrigin, noToken + ": 2 more from 192.0.2.7 in the last minute",
          noToken + ": 1 more from 198.51.100.1 in the last minute"}},
        {"a flood that goes on gets one line per interval, not a new first line",
         [](RefusalLogTest& t) {
             t.refuse("192.0.2.7", noToken, 3);
             t.loop.advance(60s);
             t.refuse("192.0.2.7", noToken, 7);
             t.loop.advance(60s);
         },
         {noToken, noToken + ": 2 more from 192.0.2.7 in the last minute",
          noToken + ": 7 more from 192.0.2.7 in the last minute"}},
        {"after a quiet interval the next refusal is written at once again",
         [](RefusalLogTest& t) {
             t.refuse("192.0.2.7", noToken, 2);
             t.loop.advance(120s);
             t.refuse("192.0.2.7", noToken);
         },
         {noToken, noToken + ": 1 more from 192.0.2.7 in the last minute", noToken}},
        {"an IPv4 address on an IPv6 socket is named in its IPv4 form",
         [](RefusalLogTest& t) {
             t.refuse("::ffff:192.0.2.7", noToken, 2);
             t.refuse("2001:db8::1", noToken, 2);
             t.loop.advance(60s);
         },
         {noToken, noToken, noToken + ": 1 more from 192.0.2.7 in the last minute",
          noToken + ": 1 more from 2001:db8::1 in the last minute"}},
        {"stopping writes what is still counted",
         [](RefusalLogTest& t) {
             t.refuse("192.0.2.7", noToken, 4);
             t.log.flush();
             t.loop.advance(60s);
         },
         {noToken, noToken + ": 3 more from 192.0.2.7 in the last minute"}},
    };
    for (auto& c : cases) {
        log.flush();
        lines.clear();
        c.script(*this);
        EXPECT_EQ(lines, c.expected) << c.name;
        log.flush();
        EXPECT_EQ(log.tracked(), 0u) << c.name;
        EXPECT_EQ(loop.pendingTimers(), 0u) << c.name << ": a timer outlives the refusals";
    }
}

TEST_F(RefusalLogTest, AFloodFromManyAddressesKeepsMemoryBoundedAndIsSummedUpAsOtherAddresses) {
    for (int i = 0; i < 10000; ++i) {
        auto address = boost::asio::ip::make_address_v4(0x0A000000u + static_cast<unsigned>(i));  // 10.0.x.x
        log.refused(address, noToken);
        ASSERT_LE(log.tracked(), 8u);
    }
    EXPECT_EQ(lines.size(), 8u);
    loop.advance(60s);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.back(), noToken + ": 9992 more from other addresses in the last minute");
    // The tracked addresses had nothing more in the interval and are forgotten, making room again.
    EXPECT_EQ(log.tracked(), 0u);
    refuse("192.0.2.7", noToken);
    EXPECT_EQ(lines.back(), noToken);
}

TEST_F(RefusalLogTest, TwentyThousandRefusalsLeaveAnEarlierErrorInTheConsoleBacklog) {
    oslog::setJournalEnabled(false);
    oslog::Logger web("domivo.web", "web");
    web::RefusalLog console(loop, 60s, 64, [&](const std::string& line) { web.info("%{public}s", line); });
    oslog::printLine("the owner's real error");
    const std::uint64_t errorSequence = oslog::LogRing::shared().lastSequence();

    // 18,000 a second from three addresses, for a little over a second, then the interval ends.
    const char* addresses[] = {"192.0.2.7", "192.0.2.8", "2001:db8::5"};
    for (int i = 0; i < 20000; ++i) {
        console.refused(make_address(addresses[i % 3]), i % 2 ? noToken : wrongOrigin);
        loop.advance(std::chrono::microseconds(55));
    }
    loop.advance(60s);

    auto after = oslog::LogRing::shared().since(errorSequence);
    EXPECT_EQ(after.size(), 12u);  // each address and reason: the first refusal, then one summary
    std::uint64_t counted = 0;
    for (const auto& m : after) {
        auto more = m.text.find(": ");
        if (more != std::string::npos) counted += std::stoull(m.text.substr(more + 2));
    }
    EXPECT_EQ(counted, 20000u - 6u);
    EXPECT_LT(after.size(), web::ServerOptions{}.logBacklog);
    auto ring = oslog::LogRing::shared().snapshot();
    EXPECT_TRUE(std::any_of(ring.begin(), ring.end(), [](const oslog::Message& m) { return m.text == "the owner's real error"; }));
}

}  // namespace
