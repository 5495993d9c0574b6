/*
 * Checks the pairing cryptography in two ways: against fixed vectors computed elsewhere, and by
 * running the SRP client against the test's own server half. The vectors catch a mistake that both
 * halves might share, while the exchange covers a client secret that is not fixed in advance. Most
 * tests also feed in slightly damaged input, such as one flipped bit or one missing byte, and
 * expect a refusal.
 */
#include "platform/hap/Crypto.h"
#include "platform/hap/SetupCode.h"
#include "platform/hap/SrpClient.h"

#include "AccessorySide.h"

#include <gtest/gtest.h>

using namespace hap;
using haptest::fromHex;
using haptest::toHex;

TEST(Crypto, HkdfSha512MatchesIndependentVectors) {
    // Computed with Python's hmac module (RFC 5869 construction over SHA-512).
    Bytes ikm(22, 0x0b), salt = fromHex("000102030405060708090a0b0c"), info = fromHex("f0f1f2f3f4f5f6f7f8f9");
    // Asks for 42 bytes, which is less than one SHA-512 block of 64, so the output has to be cut.
    // The salt and info are raw bytes passed as text and must survive zero bytes: the salt starts
    // with 00.
    EXPECT_EQ(toHex(crypto::hkdfSha512(ikm, asText(salt), asText(info), 42)),
              "832390086cda71fb47625bb5ceb168e4c8e26a1a16ed34d9fc7fe92c1481579338da362cb8d9f925d7cb");
    Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // Without a length the result is 32 bytes, the size of a ChaCha20-Poly1305 key.
    EXPECT_EQ(toHex(crypto::hkdfSha512(key, "Control-Salt", "Control-Read-Encryption-Key")),
              "c09403ef8aa6c5045cbd8cf9bf3e665b2caed623af2be0e87c8f80f519914d3d");
}

TEST(Crypto, ChaChaPolySealsWithTheProtocolNoncesAndRefusesTampering) {
    Bytes key = fromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    // Expected values from Python's cryptography package.
    Bytes sealed = crypto::seal(key, crypto::labelNonce("PS-Msg05"), asBytes("hello accessory"));
    // The 15 bytes of text are followed by the 16-byte tag, 31 bytes in all.
    EXPECT_EQ(toHex(sealed), "0e446453c62666eb13b2d7ff1cf214e256f63d77986d4fc450dfbbbfbe2cd8");
    // The number 5 as two little-endian bytes, which is the length of "frame".
    Bytes aad = fromHex("0500");
    Bytes frame = crypto::seal(key, crypto::counterNonce(7), asBytes("frame"), aad);
    EXPECT_EQ(toHex(frame), "96921e8eafcbecee2b6c82bb098877c02daa20ce12");
    // Four zero bytes, then the counter as eight little-endian bytes: 0x0102 is written as 02 01.
    EXPECT_EQ(toHex(crypto::counterNonce(0x0102)), "000000000201000000000000");
    auto opened = crypto::open(key, crypto::counterNonce(7), frame, aad);
    ASSERT_TRUE(opened);
    EXPECT_EQ(asText(*opened), "frame");

    // Each case departs in one respect from the call that succeeded above, so a refusal can be put
    // down to that change.
    struct Case {
        const char* name;
        crypto::Nonce nonce;
        Bytes sealed;
        Bytes aad;
    };
    Bytes flipped = frame;
    flipped[0] ^= 1;
    Bytes badTag = frame;
    // The tag is at the end of the sealed bytes, so the last byte belongs to it, while byte 0 is
    // ciphertext.
    badTag.back() ^= 0x80;
    const Case refused[] = {
        {"other counter", crypto::counterNonce(8), frame, aad},
        {"ciphertext changed", crypto::counterNonce(7), flipped, aad},
        {"tag changed", crypto::counterNonce(7), badTag, aad},
        {"other additional data", crypto::counterNonce(7), frame, fromHex("0600")},
        {"shorter than a tag", crypto::counterNonce(7), Bytes(15, 0), aad},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(crypto::open(key, c.nonce, c.sealed, c.aad));
    }
}

TEST(Crypto, Ed25519MatchesTheRfcVectorAndChecksSignatures) {
    auto key = crypto::Ed25519Key::fromPrivateKey(fromHex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f"));
    ASSERT_TRUE(key);
    EXPECT_EQ(toHex(key->publicKey()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // The vector signs the empty message. Ed25519 is deterministic, so the signature can be
    // compared byte for byte.
    Bytes signature = key->sign({});
    EXPECT_EQ(toHex(signature), "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(crypto::verifyEd25519(key->publicKey(), {}, signature));
    EXPECT_FALSE(crypto::verifyEd25519(key->publicKey(), asBytes("x"), signature));
    // 63 bytes instead of 64: a wrong length must give false, not a read past the end.
    EXPECT_FALSE(crypto::verifyEd25519(key->publicKey(), {}, Bytes(signature.begin(), signature.end() - 1)));
    auto fresh = crypto::Ed25519Key::generate();
    EXPECT_NE(fresh.publicKey(), key->publicKey());
    // Exporting and importing the private key has to lead back to the same public key.
    EXPECT_EQ(crypto::Ed25519Key::fromPrivateKey(fresh.privateKey())->publicKey(), fresh.publicKey());
    EXPECT_FALSE(crypto::Ed25519Key::fromPrivateKey(Bytes(31, 1)));
}

TEST(Crypto, X25519MatchesTheRfcVectorAndRefusesDegenerateKeys) {
    auto alice = crypto::X25519Key::fromPrivateKey(fromHex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
    ASSERT_TRUE(alice);
    EXPECT_EQ(toHex(alice->publicKey()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    auto shared = alice->sharedSecret(fromHex("de984d9bffbc3688e13f943d2feb4fe154474fb68a278d97b211313d53a00ac5"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(toHex(*shared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_FALSE(alice->sharedSecret(Bytes(32, 0)));  // a low-order point gives all zeros
    // One byte short of a public key, refused for its length.
    EXPECT_FALSE(alice->sharedSecret(Bytes(31, 9)));
}

TEST(SecretBytes, WipesWhatItHeldWhenOverwrittenAndMovedFrom) {
    SecretBytes a(ByteView(asBytes("secret")));
    SecretBytes b = std::move(a);
    // Reads the moved-from object on purpose: being empty after a move is part of what SecretBytes
    // promises here.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(asText(b), "secret");
    b = SecretBytes(ByteView(asBytes("x")));
    EXPECT_EQ(asText(b), "x");
    b.wipe();
    EXPECT_TRUE(b.empty());
}

TEST(SetupCode, AcceptsTheLabelFormAndRefusesEverythingElseWithoutRepeatingIt) {
    EXPECT_EQ(asText(SetupCode::parse("031-45-154")->password()), "031-45-154");
    // Digits without dashes are brought to the dashed form. SRP hashes the password as text, so
    // both spellings must end up the same or pairing would fail for one of them.
    EXPECT_EQ(asText(SetupCode::parse("03145154")->password()), "031-45-154");
    // Too few or too many digits, dashes in the wrong place, other separators, and letters in
    // place of digits.
    for (const char* bad : {"", "031-45-15", "031-45-1544", "03-145-154", "031 45 154", "o31-45-154", "0314515", "031-45-15a"}) {
        SCOPED_TRACE(bad);
        auto code = SetupCode::parse(bad);
        ASSERT_FALSE(code);
        EXPECT_EQ(code.error().kind, ErrorKind::invalidSetupCode);
        // An empty string is found at position 0 of any text, so this check would fail for it
        // whatever the message said.
        if (*bad) {
            EXPECT_EQ(code.error().description().find(bad), std::string::npos);
        }
    }
}

namespace {
const char* vectorB =
    "07e5ffaea22aac332b1f647ec279c516395d0a33d56f869ba58693ebcad850d73a36d1981c1e26751ebc43121f6629bedf1dafcfd72b003433ca706f4d146315199fd36b401629d7b0acb5364112bec1651f927e70c6ebc47e4e75ac4597332dda31b3aa71c6bc8516cd8862150d1a98741439e3c67edeaac8ad3c821315c7ea9fc64f491f9e0e2c1efa6b403295fd1bb8bc2e24c7f5d9d3bd3aaaf5b787d1e8946671e7ecdaeb7facaeea337b40a959486c533601914b61997c41234f6189238d3c7a32ee62579475d2f34f88968667a83f7ef408dc722a67bce559ef5d12cdeae934241d3939f65f010b77fc57d4e4e02d0376930265ce9d4709629544fe8fb9bca20b73e22da47af615840da31c391599a30348244e8e441bc9b7e0a29e68def79dce104a1387d3871dfb42267af4bb2d8d8b8e5d43f3b00db89b85dbe5fa2662f69cd3904d29dff4acfdebe30ac33d626ea7674cb3690b32e224e9ab2a3f49b41b058c3c23fec8c225b8e1362c4ed05719f89e1c8e97ddb7a6931f2d0c01";
const char* vectorA = "60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393";
}  // namespace

TEST(SrpClient, MatchesAVectorComputedWithPlainIntegers) {
    // Salt 00..0f, password "031-45-154", fixed a and b; expected values from a separate
    // computation with arbitrary-precision integers and hashlib.
    Bytes salt = fromHex("000102030405060708090a0b0c0d0e0f");
    // The fourth argument fixes the client's secret a; without it the public key and everything
    // after it could not be compared with stored values.
    auto srp = SrpClient::compute(asBytes("031-45-154"), salt, fromHex(vectorB), fromHex(vectorA));
    ASSERT_TRUE(srp) << srp.error().description();
    // Compares the first 32 of the 384 bytes. The proof below hashes the whole key, so a
    // difference further on would show there.
    EXPECT_EQ(toHex(srp->publicKey()).substr(0, 64), "fab6f5d2615d1e323512e7991cc37443f487da604ca8c9230fcb04e541dce628");
    EXPECT_EQ(srp->publicKey().size(), 384u);
    EXPECT_EQ(toHex(srp->sessionKey()), "39bbaddcee92215810cdafaf0aa0955187f3fcbca917d0c2785e7fb4b64b7f3de4f87b3a279327ab85890386d4486fb7c832eec1c3137b0a130ca59af69c0ad7");
    EXPECT_EQ(toHex(srp->proof()), "d87b10962216c6313e0d9b19eb6b69c76f8625b18bcb636fc751494a25242a147a3292258dbaf886dc7c10458bd532f92a226d17302e0670cecdc913227c445b");
    EXPECT_TRUE(srp->verifyAccessoryProof(fromHex("f5fbe9ee1265058a26b2cfc940eb541c646b4afd98d7eeed654f6401a98f3e88aaaae9c408882c22205aefdcc2d363d9cbe9c6d55a3b20e6364164e234b2478b")));
}

TEST(SrpClient, AgreesWithTheVerifierSideForARandomSecretAndOnlyTheRightCode) {
    Bytes salt = fromHex("00112233445566778899aabbccddeeff");
    haptest::SrpServer server("031-45-154", salt, fromHex("0123456789abcdef0123456789abcdef"));
    auto srp = SrpClient::compute(asBytes("031-45-154"), salt, server.publicKey);
    ASSERT_TRUE(srp);
    // The server can work out K and the proofs only once it has the client's public key.
    server.receiveClientKey(srp->publicKey());
    EXPECT_EQ(srp->proof(), server.expectedClientProof);
    EXPECT_EQ(toHex(srp->sessionKey()), toHex(server.sessionKey));
    EXPECT_TRUE(srp->verifyAccessoryProof(server.serverProof));
    Bytes wrong = server.serverProof;
    // Index 63 is the last byte of the SHA-512 proof, so a comparison that stops early would be
    // caught.
    wrong[63] ^= 1;
    EXPECT_FALSE(srp->verifyAccessoryProof(wrong));
    EXPECT_FALSE(srp->verifyAccessoryProof(Bytes(server.serverProof.begin(), server.serverProof.end() - 1)));

    // The last digit differs. Computing still succeeds, since the client cannot tell a wrong code
    // at this point; it shows when the proofs are compared.
    auto other = SrpClient::compute(asBytes("031-45-155"), salt, server.publicKey);
    ASSERT_TRUE(other);
    server.receiveClientKey(other->publicKey());
    EXPECT_NE(other->proof(), server.expectedClientProof);
}

TEST(SrpClient, RefusesAnAccessoryKeyThatIsZeroModuloN) {
    Bytes salt(16, 1);
    Bytes N = SrpClient::prime();
    // Zero modulo N in three spellings: full width, a single byte, and N itself. SRP-6a has the
    // client stop here, because such a B would take the server's secret out of the shared value.
    for (const Bytes& B : {Bytes(384, 0), Bytes{0}, N}) {
        auto srp = SrpClient::compute(asBytes("031-45-154"), salt, B);
        ASSERT_FALSE(srp);
        EXPECT_EQ(srp.error().kind, ErrorKind::verificationFailed);
    }
    EXPECT_FALSE(SrpClient::compute(asBytes("031-45-154"), salt, Bytes(385, 1)));  // longer than N
    // This B is accepted in the vector test above, so the missing salt is what gets refused.
    EXPECT_FALSE(SrpClient::compute(asBytes("031-45-154"), {}, fromHex(vectorB)));  // no salt
}
