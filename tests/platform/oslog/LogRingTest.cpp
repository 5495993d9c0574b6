/*
 * Checks LogRing, a bounded store of messages that numbers each append and tells its observers.
 * Readers can take everything held with snapshot() or ask since() for what came after a number
 * they have seen, and the tests fix how those numbers behave when messages are dropped, cleared or
 * appended from several threads. The two helpers append numbered texts and strip messages down to
 * their text for comparison.
 */
#include "platform/oslog/LogRing.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using namespace oslog;

// Both ends are included, and each text is its number, so on a new ring filled from 1 the text
// equals the sequence.
void appendTexts(LogRing& ring, int from, int to) {
    for (int i = from; i <= to; ++i) ring.append(Channel::log, "s", "c", std::to_string(i));
}

std::vector<std::string> texts(const std::vector<Message>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
}

TEST(LogRingTest, KeepsTheNewestUpToCapacityWithSequences) {
    LogRing ring(3);
    // Zero stands for "nothing appended yet"; the first message gets 1.
    EXPECT_EQ(ring.lastSequence(), 0u);
    EXPECT_TRUE(ring.snapshot().empty());
    appendTexts(ring, 1, 5);
    auto all = ring.snapshot();
    EXPECT_EQ(texts(all), (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(all.front().sequence, 3u);
    EXPECT_EQ(all.back().sequence, 5u);
    EXPECT_EQ(ring.lastSequence(), 5u);
}

TEST(LogRingTest, SinceGivesMessagesAfterASequence) {
    LogRing ring(3);
    appendTexts(ring, 1, 5);  // holds 3, 4, 5
    struct Case {
        std::uint64_t after;
        std::vector<std::string> expected;
    };
    // Asking from 0 gives what is still held, although 1 and 2 were dropped, and a number beyond
    // the last gives an empty list.
    const std::vector<Case> cases = {
        {0, {"3", "4", "5"}}, {2, {"3", "4", "5"}}, {3, {"4", "5"}}, {4, {"5"}}, {5, {}}, {99, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(ring.since(c.after)), c.expected) << "after " << c.after;

    ring.clear();  // sequences keep counting after a clear
    EXPECT_TRUE(ring.snapshot().empty());
    EXPECT_TRUE(ring.since(0).empty());
    appendTexts(ring, 6, 6);
    EXPECT_EQ(ring.snapshot().at(0).sequence, 6u);
    EXPECT_EQ(texts(ring.since(5)), (std::vector<std::string>{"6"}));
}

TEST(LogRingTest, ObserversSeeEachAppendAndMayUseTheRing) {
    LogRing ring(10);
    std::vector<std::string> seenA, seenB;
    int a = ring.addObserver([&](const Message& m) {
        seenA.push_back(m.text);
        // Called outside the lock: reading and appending from here must not deadlock.
        EXPECT_EQ(ring.lastSequence(), ring.snapshot().back().sequence);
        // The test on "1" ends the recursion: this append calls the same observer again with
        // "echo", which appends nothing.
        if (m.text == "1") ring.append(Channel::standardOutput, {}, {}, "echo");
    });
    ring.addObserver([&](const Message& m) { seenB.push_back(std::to_string(m.sequence) + ":" + m.text); });
    appendTexts(ring, 1, 1);
    ring.removeObserver(a);
    appendTexts(ring, 2, 2);

    EXPECT_EQ(seenA, (std::vector<std::string>{"1", "echo"}));
    // The first observer appends "echo" while "1" is still being delivered, so the second one
    // hears of sequence 2 before sequence 1. Observers cannot count on rising sequences.
    EXPECT_EQ(seenB, (std::vector<std::string>{"2:echo", "1:1", "3:2"}));
}

TEST(LogRingTest, ConcurrentAppendsGetDistinctConsecutiveSequences) {
    // Room for more than the 4000 messages, so none is dropped and the count is exact.
    LogRing ring(100000);
    std::atomic<int> observed{0};
    ring.addObserver([&](const Message&) { observed.fetch_add(1); });
    std::vector<std::thread> threads;
    // The ranges do not overlap: thread 2 writes 2000 to 2999, for example, which makes a lost or
    // doubled text visible.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&ring, t] { appendTexts(ring, t * 1000, t * 1000 + 999); });
    for (auto& th : threads) th.join();

    auto all = ring.snapshot();
    ASSERT_EQ(all.size(), 4000u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].sequence, i + 1);
    std::set<std::string> distinct;
    for (const auto& m : all) distinct.insert(m.text);
    EXPECT_EQ(distinct.size(), 4000u);
    EXPECT_EQ(observed.load(), 4000);
}

TEST(LogRingTest, SharedRingIsOneInstance) { EXPECT_EQ(&LogRing::shared(), &LogRing::shared()); }

}  // namespace
