/*
 * Exercises controller-side pairing by passing messages through direct calls between PairSetup or
 * PairVerify and an AccessorySide, with no transport in between. An exchange begins with start(),
 * which gives the first request; each answer then goes to receive(), which gives the next request,
 * the final result or an error. The pairing that set-up yields is the input to verify, and the
 * keys from verify feed a SessionCipher. One accessory object has to serve both exchanges, because
 * it remembers the controller it paired with. The last tests leave the accessory out and give
 * PairSetup hand-built TLV answers.
 */
#include "platform/hap/PairSetup.h"
#include "platform/hap/PairVerify.h"
#include "platform/hap/PairingError.h"

#include "AccessorySide.h"

#include <gtest/gtest.h>

using namespace hap;

namespace {

// Each call makes a new long-term key under the same pairing identifier, so two results differ
// only in their key. A test that needs one identity for both set-up and verify has to keep the
// returned value.
ControllerIdentity controller() { return ControllerIdentity{"5A1E9B7C-0000-4000-8000-00000000C0DE", crypto::Ed25519Key::generate()}; }

// Runs pair-setup against the accessory side; gives the pairing or the error.
Result<AccessoryPairing> runSetup(haptest::AccessorySide& accessory, const ControllerIdentity& who,
                                  const char* code = "031-45-154") {
    // The parse result is dereferenced without a check, so callers must pass a well-formed code,
    // even when it is the wrong one.
    PairSetup setup(who, *SetupCode::parse(code));
    Bytes request = setup.start();
    // Three rounds cover M1 to M6: the answers M2 and M4 each lead to another request, and M6
    // gives the pairing. The bound turns an exchange that keeps asking for more into an error
    // instead of an endless loop.
    for (int step = 0; step < 3; ++step) {
        auto next = setup.receive(accessory.pairSetup(request));
        if (!next) return next.error();
        // A pairing in the variant ends the exchange. Otherwise it has to hold Bytes, as std::get
        // below throws on any other alternative.
        if (auto* done = std::get_if<AccessoryPairing>(&next.value())) return *done;
        request = std::get<Bytes>(next.value());
    }
    return Error::make(ErrorKind::protocol, "too many steps");
}

Result<SessionKeys> runVerify(haptest::AccessorySide& accessory, const ControllerIdentity& who,
                              const AccessoryPairing& pairing) {
    PairVerify verify(who, pairing);
    Bytes request = verify.start();
    // Verify is shorter, M1 to M4: the answer M2 leads to the request M3, and M4 gives the keys.
    for (int step = 0; step < 2; ++step) {
        auto next = verify.receive(accessory.pairVerify(request));
        if (!next) return next.error();
        if (auto* keys = std::get_if<SessionKeys>(&next.value())) return std::move(*keys);
        request = std::get<Bytes>(next.value());
    }
    return Error::make(ErrorKind::protocol, "too many steps");
}

}  // namespace

TEST(Pairing, SetupThenVerifyGiveMatchingSessionKeys) {
    haptest::AccessorySide accessory("1A:2B:3C:4D:5E:6F", "031-45-154");
    ControllerIdentity me = controller();
    auto pairing = runSetup(accessory, me);
    ASSERT_TRUE(pairing) << pairing.error().description();
    EXPECT_EQ(pairing->pairingId, "1A:2B:3C:4D:5E:6F");
    EXPECT_EQ(pairing->longTermPublicKey, accessory.longTermPublicKey());
    // Set-up works both ways: the accessory must now hold this controller's identifier and public
    // key, which it needs to recognise the controller in verify.
    ASSERT_TRUE(accessory.pairedController());
    EXPECT_EQ(accessory.pairedController()->pairingId, me.pairingId);
    EXPECT_EQ(accessory.pairedController()->longTermPublicKey, me.longTermKey.publicKey());

    auto keys = runVerify(accessory, me, *pairing);
    ASSERT_TRUE(keys) << keys.error().description();
    // Each side makes its cipher from its own result. A message sealed by one opens at the other
    // only if both derived the same keys and use them in opposite directions.
    SessionCipher mine = SessionCipher::forController(*keys);
    SessionCipher theirs = *accessory.sessionCipher();
    auto opened = theirs.open(mine.seal(asBytes("GET /accessories HTTP/1.1\r\n\r\n")));
    ASSERT_TRUE(opened);
    EXPECT_EQ(asText(*opened), "GET /accessories HTTP/1.1\r\n\r\n");
}

TEST(Pairing, SetupRefusesForgedOrWrongAnswers) {
    struct Case {
        const char* name;
        const char* code;
        void (*fault)(haptest::AccessorySide::Faults&);
        ErrorKind kind;
    };
    // A wrong code is refused by the accessory, which gives authentication. In the other two rows
    // the code is right and the controller itself finds the accessory's proof or signature wrong,
    // which gives verificationFailed.
    const Case cases[] = {
        {"wrong code", "031-45-155", [](auto&) {}, ErrorKind::authentication},
        {"accessory's proof wrong", "031-45-154", [](auto& f) { f.wrongSrpProof = true; }, ErrorKind::verificationFailed},
        {"M6 signature forged", "031-45-154", [](auto& f) { f.badSetupSignature = true; }, ErrorKind::verificationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        haptest::AccessorySide accessory("1A:2B:3C:4D:5E:6F", "031-45-154");
        c.fault(accessory.faults);
        auto pairing = runSetup(accessory, controller(), c.code);
        ASSERT_FALSE(pairing);
        EXPECT_EQ(pairing.error().kind, c.kind) << pairing.error().description();
    }
}

TEST(Pairing, AnAlreadyPairedAccessoryAnswersUnavailable) {
    haptest::AccessorySide accessory("1A:2B:3C:4D:5E:6F", "031-45-154");
    ASSERT_TRUE(runSetup(accessory, controller()));
    // This controller has the same identifier as the first but a new key. It is refused because
    // the first run left the accessory with a pairing.
    auto second = runSetup(accessory, controller());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::unavailable);
    EXPECT_EQ(second.error().description(), "Unavailable: the accessory is already paired with another controller");
}

TEST(Pairing, VerifyRefusesAnAccessoryThatIsNotTheOnePaired) {
    struct Case {
        const char* name;
        void (*fault)(haptest::AccessorySide::Faults&);
        // When true, the controller's record of the accessory is altered instead of the
        // accessory's behaviour.
        bool otherKey;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"signature forged", [](auto& f) { f.badVerifySignature = true; }, false, ErrorKind::verificationFailed},
        {"other identifier", [](auto& f) { f.otherVerifyIdentifier = true; }, false, ErrorKind::verificationFailed},
        {"other long-term key", [](auto&) {}, true, ErrorKind::verificationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        haptest::AccessorySide accessory("1A:2B:3C:4D:5E:6F", "031-45-154");
        ControllerIdentity me = controller();
        auto pairing = runSetup(accessory, me);
        ASSERT_TRUE(pairing);
        // Faults are set only after set-up, so the pairing itself is good and verify alone meets
        // them.
        c.fault(accessory.faults);
        // The accessory still signs with its real key, but the controller now checks that
        // signature against an unrelated one.
        if (c.otherKey) pairing->longTermPublicKey = crypto::Ed25519Key::generate().publicKey();
        auto keys = runVerify(accessory, me, *pairing);
        ASSERT_FALSE(keys);
        EXPECT_EQ(keys.error().kind, c.kind) << keys.error().description();
    }
}

TEST(Pairing, AControllerTheAccessoryDoesNotKnowIsRefusedAtM4) {
    haptest::AccessorySide accessory("1A:2B:3C:4D:5E:6F", "031-45-154");
    auto pairing = runSetup(accessory, controller());
    ASSERT_TRUE(pairing);
    // The identifier matches the paired one and only the key is new, so the refusal hangs on the
    // key. The kind is authentication because the accessory refuses, not the controller.
    auto keys = runVerify(accessory, controller(), *pairing);  // another identity
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().kind, ErrorKind::authentication);
}

TEST(Pairing, AccessoryErrorsBecomeDistinctErrorValues) {
    struct Case {
        std::uint8_t code;
        ErrorKind kind;
        const char* text;
    };
    // Code 1 has no kind of its own, so it falls back to unknownPairingError and the number is
    // kept in the text. Codes 2 to 7 each map to a separate kind.
    const Case cases[] = {
        {1, ErrorKind::unknownPairingError, "UnknownPairingError: the accessory reported pairing error 1"},
        {2, ErrorKind::authentication, "Authentication: the accessory refused the set-up code or the controller's proof"},
        {3, ErrorKind::backoff, "Backoff: the accessory asks to wait before the next attempt (30 s)"},
        {4, ErrorKind::maxPeers, "MaxPeers: the accessory cannot store another pairing"},
        {5, ErrorKind::maxTries, "MaxTries: the accessory refuses further set-up attempts after too many failures"},
        {6, ErrorKind::unavailable, "Unavailable: the accessory is already paired with another controller"},
        {7, ErrorKind::busy, "Busy: the accessory is pairing with another controller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The retry delay is sent with each code, although only the backoff text shows it. State 2
        // is what PairSetup expects right after start(), so the error item alone decides the
        // outcome.
        Bytes answer = Tlv8().addByte(tlv::state, 2).addByte(tlv::error, c.code).addByte(tlv::retryDelay, 30).encode();
        PairSetup setup(controller(), *SetupCode::parse("031-45-154"));
        setup.start();
        auto step = setup.receive(answer);
        ASSERT_FALSE(step);
        EXPECT_EQ(step.error().kind, c.kind);
        EXPECT_EQ(step.error().description(), c.text);
        if (c.kind == ErrorKind::backoff) {
            EXPECT_EQ(step.error().retryDelaySeconds, 30u);
        }
        // The exchange is over: a later answer gives the same error.
        auto again = setup.receive(Tlv8().addByte(tlv::state, 2).encode());
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), step.error());
    }
}

TEST(Pairing, AnswersOutOfOrderOrIncompleteAreProtocolErrors) {
    struct Case {
        const char* name;
        Bytes answer;
    };
    // Each row breaks one demand on the first answer, which must carry state 2, a salt and a
    // public key. The last two rows have the right state and one of the two values, so a single
    // item is missing.
    const Case cases[] = {
        {"no state", Tlv8().add(tlv::salt, Bytes(16, 1)).encode()},
        {"state 4 instead of 2", Tlv8().addByte(tlv::state, 4).encode()},
        {"no salt", Tlv8().addByte(tlv::state, 2).add(tlv::publicKey, Bytes(384, 1)).encode()},
        {"no public key", Tlv8().addByte(tlv::state, 2).add(tlv::salt, Bytes(16, 1)).encode()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairSetup setup(controller(), *SetupCode::parse("031-45-154"));
        setup.start();
        auto step = setup.receive(c.answer);
        ASSERT_FALSE(step);
        EXPECT_EQ(step.error().kind, ErrorKind::protocol);
    }
    // Without start() no answer is expected, so receive() has to fail here too. Only the failure
    // is checked, not its kind.
    PairSetup unstarted(controller(), *SetupCode::parse("031-45-154"));
    EXPECT_FALSE(unstarted.receive(Tlv8().addByte(tlv::state, 2).encode()));
}
