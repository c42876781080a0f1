/*
 * Checks which signed remote configs are accepted, which are refused and with what error, and how
 * patches change the adapter manifests. The first two tests seal JSON payloads with a fresh key
 * pair and hand the text to verify together with a keyring. The last fills a RemoteConfig by hand,
 * so no signature is involved, and compares what patched makes of it with patched(nullptr).
 */
#include "remote_config/remote_config.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace remote_config {
namespace {

// Each Signer makes its own key pair but files the public key under the same id, "cfg-test". Two
// signers therefore agree on the key id and differ in the key, so a stranger's document passes the
// id lookup and fails at the signature itself.
struct Signer {
  signing::KeyPair pair = *signing::generate();
  signing::Keyring ring;
  Signer() { ring.add("cfg-test", pair.public_key); }
  std::string seal(std::string_view payload, std::string_view tag = kTag) const {
    return *signing::seal(payload, tag, pair.seed);
  }
};

// The reference points into applied.manifests, so applied must outlive it.
const agents::manifest::Manifest& manifest(const Applied& applied, std::string_view id) {
  auto it = std::ranges::find(applied.manifests, id, &agents::manifest::Manifest::id);
  EXPECT_NE(it, applied.manifests.end()) << id;
  return *it;
}

TEST(RemoteConfig, ASignedDocumentGivesItsSerialPausesAndPatches) {
  Signer s;
  const std::string text = s.seal(
      R"({"kid":"cfg-test","serial":12,"paused":{"codex":"a fault in 0.170"},)"
      R"("patches":[{"adapter":"codex","toml":"models = [\"gpt-x\"]"}]})");
  auto config = verify(text, s.ring);
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->kid, "cfg-test");
  EXPECT_EQ(config->serial, 12u);
  EXPECT_EQ(config->paused.at("codex"), "a fault in 0.170");
  ASSERT_EQ(config->patches.size(), 1u);
  EXPECT_EQ(config->patches[0], (Patch{"codex", "models = [\"gpt-x\"]"}));
  EXPECT_EQ(config->document, text);
}

TEST(RemoteConfig, DocumentsNotSignedForThisKindOrKeyOrShapeAreRefused) {
  Signer s;
  Signer stranger;
  signing::Keyring other_kid;
  other_kid.add("someone-else", s.pair.public_key);
  const std::string good = R"({"kid":"cfg-test","serial":3})";
  std::string flipped = s.seal(good);
  // The searched text is 13 characters long, so adding 14 lands on the second character of the
  // signature value. Choosing between 'A' and 'B' guarantees a real change whatever letter stood
  // there.
  const auto sig = flipped.find("\"signature\":\"") + 14;
  flipped[sig] = flipped[sig] == 'A' ? 'B' : 'A';
  struct Case {
    std::string name;
    std::string text;
    const signing::Keyring* ring;
    std::string error;
    // Rows that leave this out expect a signature error. Rows whose signature holds but whose
    // payload is malformed pass unread instead.
    Error::Kind kind = Error::Kind::Signature;
  };
  const auto unread = Error::Kind::Payload;
  const std::vector<Case> cases = {
      {"another kind's tag", s.seal(good, "update"), &s.ring, "not a signed cfg1 document"},
      {"an unknown key id", s.seal(good), &other_kid, "signed with an unknown key (cfg-test)"},
      {"another key's signature", stranger.seal(good), &s.ring, "the signature does not match"},
      {"a changed signature", flipped, &s.ring, "the signature does not match"},
      {"no serial", s.seal(R"({"kid":"cfg-test"})"), &s.ring,
       "the remote config is not readable: \"serial\" is not a whole number", unread},
      {"a negative serial", s.seal(R"({"kid":"cfg-test","serial":-1})"), &s.ring,
       "the remote config is not readable: \"serial\" is not a whole number", unread},
      {"a pause without a reason", s.seal(R"({"kid":"cfg-test","serial":1,"paused":{"codex":true}})"), &s.ring,
       "the remote config is not readable: the pause of \"codex\" gives no reason", unread},
      {"a patch without its text", s.seal(R"({"kid":"cfg-test","serial":1,"patches":[{"adapter":"codex"}]})"),
       &s.ring, "the remote config is not readable: a patch is not {\"adapter\", \"toml\"}", unread},
      {"an empty keyring", s.seal(good), new signing::Keyring, "signed with an unknown key (cfg-test)"},
  };
  for (const Case& c : cases) {
    auto config = verify(c.text, *c.ring);
    ASSERT_FALSE(config) << c.name;
    EXPECT_EQ(config.error().kind(), c.kind) << c.name;
    EXPECT_EQ(config.error().text(), c.error) << c.name;
  }
  // The last row alone owns its keyring, the others point at locals, so the empty keyring row must
  // stay last.
  delete cases.back().ring;
}

TEST(RemoteConfig, PatchesReplaceTopLevelKeysAndBadOnesAreSkipped) {
  RemoteConfig config;
  config.patches = {
      {"codex", "models = [\"gpt-x\", \"gpt-y\"]\nlifecycle_hooks_from = \"0.200\""},
      {"nobody", "models = []"},
      {"claude_code", "program = ["},        // not TOML
      {"gemini_cli", "program = \"\""},      // reads, but does not validate
  };
  // Without a config the manifests come out as built in, which gives the baseline for the
  // comparisons below.
  const Applied built = patched(nullptr);
  const Applied applied = patched(&config);
  ASSERT_FALSE(applied.built_in_error);
  ASSERT_EQ(applied.manifests.size(), built.manifests.size());
  const auto& codex = manifest(applied, "codex");
  EXPECT_EQ(codex.models, (std::vector<std::string>{"gpt-x", "gpt-y"}));
  EXPECT_EQ(codex.lifecycle_hooks_from, "0.200");
  // Keys the patch leaves alone stay as built.
  EXPECT_EQ(codex.reserved, manifest(built, "codex").reserved);
  EXPECT_EQ(manifest(applied, "claude_code"), manifest(built, "claude_code"));
  EXPECT_EQ(manifest(applied, "gemini_cli"), manifest(built, "gemini_cli"));
  // Four patches went in and one applied, so three are listed, in the order the patches were
  // given.
  ASSERT_EQ(applied.skipped.size(), 3u);
  EXPECT_EQ(applied.skipped[0], (std::pair<std::string, std::string>{"nobody", "nobody: no such adapter"}));
  EXPECT_EQ(applied.skipped[1].first, "claude_code");
  EXPECT_EQ(applied.skipped[2].first, "gemini_cli");
}

}  // namespace
}  // namespace remote_config
