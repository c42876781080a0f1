// The companion state: the relay address, the desktop's name, loading the
// pairings, and the keychain fetch that makes them live.
#include <gtest/gtest.h>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/cloud/companion/testing/rig.h"

namespace korvale_desktop::cloud::companion {
namespace {

using testing::Rig;

TEST(CompanionRelay, BaseAddressIsTrimmedAndNeedsAnHttpScheme) {
  // Each pair is the configured value and the base address it yields. The first loses the spaces
  // at both ends and both closing slashes. The scheme is matched as written, so capital HTTPS
  // yields no address, and neither does a websocket scheme.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {" https://relay.example// ", "https://relay.example"},
      {"https://relay.example", "https://relay.example"},
      {"http://127.0.0.1:9", "http://127.0.0.1:9"},
      {"wss://relay.example", std::nullopt},
      {"HTTPS://relay.example", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::string("https://\xff"), std::nullopt},  // not UTF-8: the build's default, which is none
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, base] : cases) EXPECT_EQ(relay_base(value), base) << value.value_or("(unset)");
}

TEST(CompanionRelay, DesktopNameComesFromTheEnvironmentUntrimmed) {
  using O = std::optional<std::string>;
  // Each row is the computer name, the host name and the result. The host name is used when the
  // computer name is unset or not UTF-8. A blank computer name doesn't fall through to it: two
  // spaces beside "host" give "This computer". Spaces around a usable name stay.
  const std::tuple<O, O, std::string> cases[] = {
      {"pc", "host", "pc"},
      {std::nullopt, " host ", " host "},
      {"  ", "host", "This computer"},
      {std::string("\xff"), "host", "host"},
      {std::nullopt, std::nullopt, "This computer"},
      {"", std::nullopt, "This computer"},
  };
  for (const auto& [computer, host, name] : cases) EXPECT_EQ(desktop_name(computer, host), name);
}

TEST(CompanionState, NoRelayMakesItUnavailable) {
  Rig rig;
  auto shared = rig.make_companion("ftp://relay");
  EXPECT_EQ(unavailable(*shared), std::string(kNoRelay));
  auto pairing = *companion_client::seal::Pairing::generate();
  // connect works on the state the mutex guards, so the lock is held across the call. Without a
  // relay it returns nothing, even for a valid pairing.
  std::lock_guard lock(shared->mutex);
  EXPECT_FALSE(shared->value.connect({.id = pairing.channel()}, pairing).has_value());
}

// Tests call load, put secrets in the store, then fetch: loaded pairings stay pending until a
// fetch decides whether they go live, are dropped or keep waiting.
class CompanionFetch : public ::testing::Test {
 protected:
  Rig rig;
  companion_client::seal::Pairing a = *companion_client::seal::Pairing::generate();
  companion_client::seal::Pairing b = *companion_client::seal::Pairing::generate();

  // Two pairings on file, b first; their secrets as the test puts them.
  std::shared_ptr<Shared> load() {
    // The file has to be written before the companion is made, which takes its pending pairings
    // from it.
    EXPECT_EQ(save_pairings(rig.data, {{.id = b.channel(), .created_ms = 2}, {.id = a.channel(), .created_ms = 1}}),
              std::nullopt);
    return rig.make_companion();
  }
  void fetch(Shared& shared, bool vapid = false) { testing::fetch_pending(*rig.store, shared, vapid); }
  // Reads the file anew, so a test sees what was saved and not only what memory holds.
  std::vector<std::string> on_file() {
    std::vector<std::string> ids;
    for (const auto& m : load_pairings(rig.data).pairings) ids.push_back(m.id);
    return ids;
  }
};

TEST_F(CompanionFetch, FoundSecretsGoLiveMissingOnesAreDroppedAndLivesAreSavedFirst) {
  auto shared = load();
  ASSERT_TRUE(rig.store->set("companion", a.channel(), a.code()));
  fetch(*shared);
  auto rows = pairings(*shared);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, a.channel());
  // b had no item: dropped, and the file says so.
  EXPECT_EQ(on_file(), std::vector<std::string>{a.channel()});
  {
    std::lock_guard lock(shared->mutex);
    // Put at the front of pending, yet expected second on file: save writes the live pairings
    // before those still waiting.
    shared->value.pending.insert(shared->value.pending.begin(), PairingMeta{.id = "waiting", .created_ms = 9});
    shared->value.save();
  }
  EXPECT_EQ(on_file(), (std::vector<std::string>{a.channel(), "waiting"}));
}

TEST_F(CompanionFetch, SecretsThatAreNotThePairingsDropThem) {
  auto shared = load();
  ASSERT_TRUE(rig.store->set("companion", a.channel(), "not a code"));
  // This code is well formed but belongs to a's channel, so b is dropped only if the secret is
  // checked against the pairing's id.
  ASSERT_TRUE(rig.store->set("companion", b.channel(), a.code()));  // another pairing's secret
  fetch(*shared);
  EXPECT_TRUE(pairings(*shared).empty());
  EXPECT_TRUE(on_file().empty());
}

TEST_F(CompanionFetch, ALockedKeychainKeepsThemPendingAndWarnsOnce) {
  diag::init_logging_with_files("info", {}, rig.dir / "logs", "test");
  auto shared = load();
  ASSERT_TRUE(rig.store->set("companion", a.channel(), a.code()));
  rig.store->set_locked(true);
  // A locked store is not the same as a missing item: b has no secret at all, yet both pairings
  // stay pending through three fetches, with one warning between them.
  for (int i = 0; i < 3; ++i) fetch(*shared);
  auto rows = pairings(*shared);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].peers, 0u);
  const std::string log = diag::testing::logged(rig.dir / "logs");
  size_t warnings = 0;
  for (size_t at = log.find("waits for the keychain"); at != std::string::npos;
       at = log.find("waits for the keychain", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(on_file().size(), 2u);
  rig.store->set_locked(false);
  // Once unlocked, a's secret is found and a goes live; b's proves missing, which leaves one live
  // pairing.
  fetch(*shared);
  std::lock_guard lock(shared->mutex);
  EXPECT_EQ(shared->value.lives.size(), 1u);
}

TEST_F(CompanionFetch, APairingUnpairedDuringTheFetchIsNotReconnected) {
  auto shared = load();
  ASSERT_TRUE(rig.store->set("companion", a.channel(), a.code()));
  // The secrets are read without the mutex, so the pending list can change before the result is
  // taken in. The test splits fetch_pending in two to remove the pairing in that gap.
  auto fetched = fetch_secrets(*rig.store, {a.channel()}, false);
  {
    std::lock_guard lock(shared->mutex);
    std::erase_if(shared->value.pending, [&](const PairingMeta& m) { return m.id == a.channel(); });
  }
  std::lock_guard lock(shared->mutex);
  take_fetched(shared->value, std::move(fetched));
  EXPECT_TRUE(shared->value.lives.empty());
}

TEST_F(CompanionFetch, TheSigningKeyIsMadeOnceAndKept) {
  auto shared = load();
  fetch(*shared, true);
  auto kept = rig.store->items().at("companion:vapid");
  std::string public_key;
  {
    std::lock_guard lock(shared->mutex);
    ASSERT_TRUE(shared->value.vapid);
    public_key = shared->value.vapid->public_key();
  }
  EXPECT_EQ(companion_client::push::VapidKey::from_b64(kept)->public_key(), public_key);
  // No pairing ids, only the key: the second fetch must return the stored key and leave its item
  // unchanged.
  auto again = fetch_secrets(*rig.store, {}, true);
  EXPECT_EQ(again.vapid->public_key(), public_key);
  EXPECT_EQ(rig.store->items().at("companion:vapid"), kept);
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
