/*
 * Checks how SessionCipher cuts a byte stream into sealed frames and puts it together again. Two
 * ciphers with mirrored keys act as the two ends, so what one seals the other opens. Each end
 * counts frames per direction and the count goes into the nonce, so frames must be opened once and
 * in the order they were sealed. open() accepts pieces cut anywhere, but a frame that fails ends
 * the session for good.
 */
#include "platform/hap/SessionCipher.h"

#include "platform/hap/Crypto.h"

#include <gtest/gtest.h>

using namespace hap;

namespace {
// The first key is for sending and the second for receiving, so the two ends hold the same keys in
// swapped order.
struct Pair {
    SessionCipher controller{SecretBytes(Bytes(32, 1)), SecretBytes(Bytes(32, 2))};
    SessionCipher accessory{SecretBytes(Bytes(32, 2)), SecretBytes(Bytes(32, 1))};
};
// The alphabet repeats every 26 bytes, which does not divide 1024: the second frame starts at 'k'
// (1024 % 26 = 10), so frames in the wrong order would show.
std::string text(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}
}  // namespace

TEST(SessionCipher, FramesAtMost1024BytesWithLengthPrefixAndCountsPerDirection) {
    Pair p;
    Bytes wire = p.controller.seal(asBytes(text(2500)));
    // 1024 + 1024 + 452 bytes of plaintext, each with 2 + 16 bytes around it.
    ASSERT_EQ(wire.size(), 2500 + 3 * 18u);
    // The length is little-endian: 1024 is 0x0400, sent as 00 04.
    EXPECT_EQ(wire[0], 0x00);
    EXPECT_EQ(wire[1], 0x04);
    // A full frame takes 2 + 1024 + 16 = 1042 bytes, so the third starts at 2084. Its length 452
    // is 0x01C4, sent as C4 01.
    EXPECT_EQ(wire[2 * 1042], 452 & 0xFF);
    EXPECT_EQ(wire[2 * 1042 + 1], 452 >> 8);
    EXPECT_EQ(p.controller.sentFrames(), 3u);
    // The first frame is exactly what the protocol's nonce and additional data give.
    Bytes first = crypto::seal(Bytes(32, 1), crypto::counterNonce(0), asBytes(text(1024)), Bytes{0x00, 0x04});
    // The comparison starts after the prefix, which is not part of the sealed output but goes in
    // as additional data.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), wire.begin() + 2));
    auto opened = p.accessory.open(wire);
    ASSERT_TRUE(opened);
    EXPECT_EQ(asText(*opened), text(2500));
    EXPECT_EQ(p.accessory.receivedFrames(), 3u);
}

TEST(SessionCipher, BuffersFramesCutAtAnyPoint) {
    Bytes wire;
    {
        Pair p;
        append(wire, p.controller.seal(asBytes("first message")));
        append(wire, p.controller.seal(asBytes(text(1100))));
    }
    // Both ends of the range are included, so either piece may be empty. A new pair for each cut
    // starts the receive counter at zero again, as the recorded wire needs.
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        Pair p;
        auto a = p.accessory.open(ByteView(wire).subspan(0, cut));
        auto b = p.accessory.open(ByteView(wire).subspan(cut));
        ASSERT_TRUE(a && b) << cut;
        std::string all = std::string(asText(*a)) + std::string(asText(*b));
        ASSERT_EQ(all, "first message" + text(1100)) << cut;
    }
}

TEST(SessionCipher, AFrameThatFailsToOpenEndsTheSession) {
    struct Case {
        const char* name;
        void (*spoil)(Bytes&);
    };
    // The frame for "hello" is 2 length bytes, 5 of ciphertext and 16 of tag, so index 5 lies in
    // the ciphertext and index 10 in the tag. Flipping the low length bit claims 4 bytes instead
    // of 5, and 01 04 claims 1025, one over the limit.
    const Case cases[] = {
        {"ciphertext changed", [](Bytes& w) { w[5] ^= 1; }},
        {"length changed", [](Bytes& w) { w[0] ^= 1; }},
        {"length over 1024", [](Bytes& w) { w[0] = 0x01; w[1] = 0x04; }},
        {"tag changed", [](Bytes& w) { w[2 + 5 + 3] ^= 0x40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        Bytes wire = p.controller.seal(asBytes("hello"));
        c.spoil(wire);
        append(wire, Bytes(100, 0));  // enough bytes for any claimed length to complete
        auto opened = p.accessory.open(wire);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, ErrorKind::sessionBroken);
        EXPECT_TRUE(p.accessory.broken());
        // Nothing opens afterwards, not even a good frame.
        EXPECT_FALSE(p.accessory.open(p.controller.seal(asBytes("again"))));
    }
}

TEST(SessionCipher, AReplayedFrameDoesNotOpen) {
    Pair p;
    Bytes frame = p.controller.seal(asBytes("on"));
    ASSERT_TRUE(p.accessory.open(frame));
    // The receive counter has moved on to 1, while this frame was sealed with nonce 0, so its tag
    // no longer matches.
    EXPECT_FALSE(p.accessory.open(frame));
}
