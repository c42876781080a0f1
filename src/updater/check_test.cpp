// Signed update manifests, made here with a key of the test's own, read and
// decided for one computer: each case ends in the exact text a user reads.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "signing/signing.h"
#include "updater/check.h"
#include "updater/manifest.h"
#include "updater/version.h"

namespace {

constexpr std::string_view kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Doubled braces are fmt escapes for literal ones. The version goes into the url, so an offer's
// url tells which release its artifact came from.
std::string artifact(std::string_view os, std::string_view arch, std::string_view version) {
  return fmt::format(R"({{"os":"{}","arch":"{}","url":"https://dl.example/Korvale-{}.AppImage","sha256":"{}","size":7}})",
                     os, arch, version, kDigest);
}

// `extra` is pasted right after the version value, so it must bring its own leading comma, as in
// ,"rollout":10. Left empty, rollout and held_back take their defaults of 100 and false.
std::string release(std::string_view version, std::string_view extra = "", std::string_view arch = "x86_64") {
  return fmt::format(R"({{"version":"{}"{},"artifacts":[{}]}})", version, extra, artifact("linux", arch, version));
}

// A fresh key pair and a ring that knows it as "test-key". Two Keys objects share that name but
// not the key, so a stranger's document fails on its signature, not as an unknown key.
struct Keys {
  signing::KeyPair pair = *signing::generate();
  signing::Keyring ring;
  Keys() { ring.add("test-key", pair.public_key); }
  // `body` is the inside of a JSON object without its braces, since the kid is written in front of
  // it. The kid may name a key other than the one that signs.
  std::string seal(std::string_view body, std::string_view tag = "update", std::string_view kid = "test-key") const {
    return *signing::seal(fmt::format(R"({{"kid":"{}",{}}})", kid, body), tag, pair.seed);
  }
};

struct Case {
  std::string name;
  std::string document;  // the signed text as served
  std::string desktop_id = "desktop-a";  // rollout bucket 9
  // Serial 5 still passes as equal and serial 4 is refused; no case overrides this.
  std::uint64_t kept_serial = 5;
  std::string text;
  // Left empty, the case also demands that no offer is made.
  std::optional<std::string> offered;  // the offer's version, if any
  bool rollback = false;
};

// Takes each document through open_manifest, decide and outcome_text, as 1.2.0 on linux x86_64.
// One that fails to open never reaches decide, and its error text is compared instead.
TEST(UpdateCheck, EachManifestReadsAsItsText) {
  const Keys keys;
  const Keys stranger;
  const std::string stable = release("1.2.0");
  // In bucket 9 a rollout of 10 offers 2.0.0 and a rollout of 9 does not. In the withdrawn cases
  // 1.1.0 beats 1.0.0 until its only build is for aarch64, and then 1.0.0 is offered. Several
  // lists are out of order, so that position cannot pass for version order.
  std::vector<Case> cases = {
      {.name = "up to date",
       .document = keys.seal(fmt::format(R"("serial":5,"releases":[{},{}])", release("1.1.0"), stable)),
       .text = "Korvale 1.2.0 is up to date."},
      {.name = "available",
       .document = keys.seal(fmt::format(R"("serial":6,"releases":[{},{},{}])", stable, release("2.0.0"), release("1.3.0"))),
       .text = "Korvale 2.0.0 is available. Download it from the sidebar.",
       .offered = "2.0.0"},
      {.name = "numbers compare as numbers",
       .document = keys.seal(fmt::format(R"("serial":6,"releases":[{},{}])", release("1.10.0"), release("1.9.0"))),
       .text = "Korvale 1.10.0 is available. Download it from the sidebar.",
       .offered = "1.10.0"},
      {.name = "rolled out to this computer",
       .document = keys.seal(fmt::format(R"("serial":6,"releases":[{}])", release("2.0.0", R"(,"rollout":10)"))),
       .text = "Korvale 2.0.0 is available. Download it from the sidebar.",
       .offered = "2.0.0"},
      {.name = "rolling out, this computer not yet",
       .document = keys.seal(fmt::format(R"("serial":6,"releases":[{}])", release("2.0.0", R"(,"rollout":9)"))),
       .text = "Korvale 2.0.0 is rolling out. This computer gets it soon."},
      {.name = "rolling out, another desktop not yet",
       .document = keys.seal(fmt::format(R"("serial":6,"releases":[{}])", release("2.0.0", R"(,"rollout":50)"))),
       .desktop_id = "desktop-b",  // bucket 93
       .text = "Korvale 2.0.0 is rolling out. This computer gets it soon."},
      {.name = "held back",
       .document = keys.seal(fmt::format(R"("serial":6,"releases":[{},{}])", stable, release("2.0.0", R"(,"held_back":true)"))),
       .text = "Korvale 2.0.0 was held back. Korvale 1.2.0 is the latest for now."},
      {.name = "not for this computer",
       .document = keys.seal(fmt::format(R"("serial":6,"releases":[{}])", release("2.0.0", "", "aarch64"))),
       .text = "Korvale 2.0.0 isn't available for this computer yet."},
      {.name = "withdrawn, rolled back",
       .document = keys.seal(fmt::format(R"("serial":7,"releases":[{},{},{}],"withdrawn":["1.2.0"])", release("1.1.0"),
                                         stable, release("1.0.0"))),
       .text = "This version was withdrawn. Korvale 1.1.0 is in the sidebar.",
       .offered = "1.1.0",
       .rollback = true},
      {.name = "withdrawn, the release before has no build here",
       .document = keys.seal(fmt::format(R"("serial":7,"releases":[{},{},{}],"withdrawn":["1.2.0"])",
                                         release("1.1.0", "", "aarch64"), stable, release("1.0.0"))),
       .text = "This version was withdrawn. Korvale 1.0.0 is in the sidebar.",
       .offered = "1.0.0",
       .rollback = true},
      {.name = "a newer withdrawn release is not offered",
       .document = keys.seal(fmt::format(R"("serial":7,"releases":[{},{}],"withdrawn":["2.0.0"])", stable, release("2.0.0"))),
       .text = "Korvale 1.2.0 is up to date."},
      {.name = "older serial",
       .document = keys.seal(fmt::format(R"("serial":4,"releases":[{}])", release("2.0.0"))),
       .text = "the update manifest is older than one already seen"},
      {.name = "bad signature",
       .document = stranger.seal(fmt::format(R"("serial":9,"releases":[{}])", release("2.0.0"))),
       .text = "the signature does not match"},
      {.name = "wrong tag",
       .document = keys.seal(fmt::format(R"("serial":9,"releases":[{}])", release("2.0.0")), "cfg1"),
       .text = "not a signed update document"},
      {.name = "unknown key",
       .document = keys.seal(fmt::format(R"("serial":9,"releases":[{}])", release("2.0.0")), "update", "other"),
       .text = "signed with an unknown key (other)"},
      {.name = "rollout above 100",
       .document = keys.seal(fmt::format(R"("serial":9,"releases":[{}])", release("2.0.0", R"(,"rollout":101)"))),
       .text = "the update manifest is not valid: rollout is a percentage from 0 to 100"},
  };
  // A payload signed for one kind of document, carried in another's envelope.
  {
    // Sealed as cfg1 and then relabelled, so the signature is still the one made for the old tag.
    // The expected refusal shows that the signature covers the tag.
    std::string swapped = keys.seal(fmt::format(R"("serial":9,"releases":[{}])", release("2.0.0")), "cfg1");
    // Six characters are "cfg1" with both quotes. Were it not found, replace would throw rather
    // than leave the document unchanged.
    swapped.replace(swapped.find("\"cfg1\""), 6, "\"update\"");
    cases.push_back({.name = "tag changed after signing", .document = swapped, .text = "the signature does not match"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::optional<updater::Offer> offer;
    if (auto manifest = updater::open_manifest(c.document, keys.ring); !manifest) {
      text = manifest.error().text();
    } else {
      const auto d = updater::decide(*manifest, {.running = "1.2.0",
                                                 .desktop_id = c.desktop_id,
                                                 .arch = "x86_64",
                                                 .kept_serial = c.kept_serial});
      text = updater::outcome_text(d.checked, "1.2.0", false);
      // Copied out, because the decision ends with this block while the checks come after it.
      offer = d.offer;
    }
    EXPECT_EQ(text, c.text);
    // Two empty optionals compare equal, so this catches an unexpected offer as well as a missing
    // one.
    EXPECT_EQ(offer ? std::optional(offer->version) : std::nullopt, c.offered);
    if (offer) {
      EXPECT_EQ(offer->kind == updater::Offer::Kind::Rollback, c.rollback);
      // Ties the artifact to the offered version: one taken from another release would carry that
      // release's number in its url.
      EXPECT_EQ(offer->artifact.url, fmt::format("https://dl.example/Korvale-{}.AppImage", offer->version));
      EXPECT_EQ(offer->artifact.arch, "x86_64");
    }
  }
}

// The table above passes installable as false throughout, so the other wording is checked here on
// a hand-made result.
TEST(UpdateCheck, AnInstallableCopyIsToldToInstallFromTheSidebar) {
  const updater::Checked available{updater::Outcome::Available, "2.0.0", {}};
  EXPECT_EQ(updater::outcome_text(available, "1.2.0", true), "Korvale 2.0.0 is available. Click Install in the sidebar.");
}

TEST(UpdateVersions, OrderAsReleasesDo) {
  struct Order {
    std::string_view older, newer;
  };
  // Each pair shows one rule: 10 beats 2 as a number, a missing part counts as 0, a pre-release
  // label comes before the plain release, unreadable text loses to a version, and a + suffix still
  // parses.
  for (const Order o : {Order{"1.2.0", "1.10.0"}, Order{"1.2", "1.2.1"}, Order{"1.2.0-rc1", "1.2.0"},
                        Order{"not a version", "0.0.1"}, Order{"0.9.9", "1.0.0+build7"}}) {
    SCOPED_TRACE(fmt::format("{} < {}", o.older, o.newer));
    EXPECT_TRUE(updater::newer(o.newer, o.older));
    EXPECT_FALSE(updater::newer(o.older, o.newer));
  }
  EXPECT_EQ(updater::compare_versions("1.2", "1.2.0"), 0);
}

// A refused signature is kept as the signing error; a payload that does
// not read is Invalid.
TEST(UpdateManifest, ARefusalSaysWhetherTheSignatureOrThePayloadFailed) {
  Keys keys;
  // An empty ring knows no kid, so opening stops before the payload is read, and the signing error
  // stays attached to the result.
  const auto stranger = updater::open_manifest(keys.seal(R"("serial":1)"), signing::Keyring());
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().kind(), updater::ManifestError::Kind::Signature);
  ASSERT_TRUE(stranger.error().signing_error());
  EXPECT_EQ(stranger.error().signing_error()->kind(), signing::Error::Kind::UnknownKey);

  // Properly signed, but serial is a string where the field is an integer, so only the payload
  // step fails.
  const auto unread = updater::open_manifest(keys.seal(R"("serial":"one")"), keys.ring);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().kind(), updater::ManifestError::Kind::Payload);
  // Only the fixed prefix is checked; the reason after it comes from the JSON reader.
  EXPECT_TRUE(unread.error().text().starts_with("the update manifest is not valid: ")) << unread.error().text();
}

}  // namespace
