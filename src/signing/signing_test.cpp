/*
 * Seals documents with freshly generated keys, damages or relabels the envelope text, and checks
 * that opening gives back the payload or the expected refusal. Each test that signs builds its own
 * Signer, so no key or ring is shared between tests. The two text helpers edit or read an envelope
 * without signing it again, which lets a test change one member and leave the others as sealed.
 * The last test stands apart: it checks how a failed file digest is reported.
 */
#include "signing/signing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base64/base64.h"
#include "signing/file_digest.h"
#include "test_support/test_support.h"

namespace signing {
namespace {

// The "kid" here must equal the id that Signer puts in its ring; otherwise opening would stop at
// UnknownKey before any signature is checked.
const char kPayload[] = R"({"kid":"test-1","version":"1.2.3","files":[]})";

// A key pair together with a ring that trusts its public half as "test-1". Two Signers share the
// id but not the key.
struct Signer {
  KeyPair pair = *generate();
  Keyring ring;
  Signer() { ring.add("test-1", pair.public_key); }
  std::string seal(std::string_view payload, std::string_view tag = "server") const {
    // The qualified name is needed, since a plain `seal` would find this member. The result is
    // dereferenced unchecked, so the payload must carry a "kid"; the test of a refused seal calls
    // the free function directly.
    return *signing::seal(payload, tag, pair.seed);
  }
};

// Replaces the value of one member of an envelope, kept otherwise as sealed.
std::string with_member(std::string envelope, const std::string& name, const std::string& value) {
  // The search key ends with the value's opening quote, so `start` is the value's first character.
  // For "signed" in {"signed":"server", the 10-character key is found at 1, giving start 11 and
  // end 17. This relies on the envelope having no spaces around the colon, on the member being
  // present and on the value holding no escaped quote.
  const std::string key = "\"" + name + "\":\"";
  const auto start = envelope.find(key) + key.size();
  const auto end = envelope.find('"', start);
  return envelope.replace(start, end - start, value);
}

std::string member(const std::string& envelope, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const auto start = envelope.find(key) + key.size();
  return envelope.substr(start, envelope.find('"', start) - start);
}

TEST(Signing, ASealedDocumentOpensToItsPayload) {
  Signer s;
  auto opened = open(s.seal(kPayload), s.ring, "server");
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, kPayload);
}

TEST(Signing, BadShapesAreNotSignedDocuments) {
  Signer s;
  const std::string good = s.seal(kPayload);
  // Valid JSON without a "kid", and below it one whose "kid" is a number: both decode, then fail
  // on the key id.
  const std::string unsigned_payload = base64::encode(R"({"version":"1"})");
  const std::string numeric_kid = base64::encode(R"({"kid":7})");
  // Well-formed base64 of 63 bytes, one short of an Ed25519 signature.
  const std::string short_signature = base64::encode(std::string(63, 'x'));
  // Every case must end as NotSigned, so shape is judged ahead of the signature: a replaced
  // payload would otherwise show up as a Mismatch. Dropping one character from the 60 that encode
  // the 45-byte payload leaves 59, which is no whole number of four-character groups. The last two
  // cases cover trailing text and a repeated member.
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"({"signed":"server","payload":"e30="})",
      with_member(good, "payload", "!!!!"),
      with_member(good, "payload", base64::encode(kPayload).substr(1)),
      with_member(good, "signature", "@@@@"),
      with_member(good, "signature", short_signature),
      with_member(good, "payload", unsigned_payload),
      with_member(good, "payload", numeric_kid),
      with_member(good, "payload", base64::encode("not json")),
      good + "x",
      R"({"signed":"server","signed":"server","payload":")" + member(good, "payload") + R"(","signature":")" +
          member(good, "signature") + "\"}",
  };
  for (const auto& text : cases) {
    auto opened = open(text, s.ring, "server");
    ASSERT_FALSE(opened) << text;
    EXPECT_EQ(opened.error().kind(), Error::Kind::NotSigned) << text;
    EXPECT_EQ(opened.error().text(), "not a signed server document") << text;
  }
}

TEST(Signing, ADocumentOfAnotherKindIsRefusedEvenWhenRelabelled) {
  Signer s;
  const std::string config = s.seal(kPayload, "cfg1");
  auto as_server = open(config, s.ring, "server");
  ASSERT_FALSE(as_server);
  // The error carries the kind that was asked for, not the "cfg1" found in the envelope.
  EXPECT_EQ(as_server.error(), Error::not_signed("server"));
  EXPECT_EQ(as_server.error().text(), "not a signed server document");
  // The label changed by hand: the signature still names the other kind.
  auto relabelled = open(with_member(config, "signed", "server"), s.ring, "server");
  // With the label now agreeing, opening gets as far as the signature, which was made over "cfg1";
  // hence Mismatch and not NotSigned.
  ASSERT_FALSE(relabelled);
  EXPECT_EQ(relabelled.error().kind(), Error::Kind::Mismatch);
  EXPECT_EQ(relabelled.error().text(), "the signature does not match");
}

TEST(Signing, AnUnknownKeyIdIsNamed) {
  Signer s;
  Keyring other;
  // The right key under the wrong id: the lookup goes by id alone, so holding the matching key
  // does not help.
  other.add("someone-else", s.pair.public_key);
  auto opened = open(s.seal(kPayload), other, "server");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), Error::Kind::UnknownKey);
  EXPECT_EQ(opened.error().subject(), "test-1");
  EXPECT_EQ(opened.error().text(), "signed with an unknown key (test-1)");
  EXPECT_FALSE(open(s.seal(kPayload), Keyring(), "server"));
}

TEST(Signing, AnotherKeyUnderTheSameIdDoesNotMatch) {
  Signer s;
  // Both signers use "test-1", so the lookup succeeds and the refusal has to come from verifying
  // against the other key.
  Signer impostor;
  auto opened = open(impostor.seal(kPayload), s.ring, "server");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "the signature does not match");
}

TEST(Signing, EveryFlippedBitIsCaught) {
  Signer s;
  const std::string good = s.seal(kPayload);
  // Flips are made in the decoded bytes and encoded again, so the base64 stays valid and the
  // damage reaches the later checks.
  const std::string payload = *base64::decode_strict(member(good, "payload"));
  const std::string signature = *base64::decode_strict(member(good, "signature"));
  for (std::size_t bit = 0; bit < signature.size() * 8; ++bit) {
    std::string flipped = signature;
    // Bit 13, for example, is byte 1 with mask 1 << 5. A 64-byte signature gives 512 rounds.
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    auto opened = open(with_member(good, "signature", base64::encode(flipped)), s.ring, "server");
    ASSERT_FALSE(opened) << "signature bit " << bit;
    EXPECT_EQ(opened.error(), Error::mismatch());
  }
  for (std::size_t bit = 0; bit < payload.size() * 8; ++bit) {
    std::string flipped = payload;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    auto opened = open(with_member(good, "payload", base64::encode(flipped)), s.ring, "server");
    // A flip may break the JSON or the key id first; it never opens.
    ASSERT_FALSE(opened) << "payload bit " << bit;
  }
}

TEST(Signing, SealingNeedsAKeyIdAndThePublicHalfMatches) {
  Signer s;
  // Sealing looks for the key id itself, so a document that could never be opened is not produced.
  const auto unnamed = signing::seal(R"({"version":"1"})", "server", s.pair.seed);
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().kind(), Error::Kind::NoKeyId);
  EXPECT_EQ(unnamed.error().text(), "the payload names no key id (\"kid\")");
  EXPECT_EQ(*public_of(s.pair.seed), s.pair.public_key);
  // Two calls must give different seeds; equal ones would mean the generator is not random.
  EXPECT_NE(generate()->seed, s.pair.seed);
}

TEST(Signing, AFileThatCannotBeReadIsNamedWithTheSystemsReason) {
  test_support::TempDir dir;
  // Named inside a new temporary folder and never created, so the digest fails on a missing file.
  const auto missing = dir / "korvaled";
  auto digest = file_sha256(missing);
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().kind(), Error::Kind::FileUnreadable);
  EXPECT_EQ(digest.error().subject(), missing.string());
  EXPECT_EQ(digest.error().text(), missing.string() + ": No such file or directory");
}

}  // namespace
}  // namespace signing
