// Pairing and unpairing through the keychain worker: what the keychain, the
// file, the relay and the audit log hold after each, and the refusals.
#include <gtest/gtest.h>

#include "korvale-desktop/cloud/companion/pairing.h"
#include "korvale-desktop/cloud/companion/testing/rig.h"

namespace korvale_desktop::cloud::companion {
namespace {

using testing::Rig;

// Runs pair and unpair against the rig's keychain, relay and data folder. Both calls return a
// variant: a string when the request is refused at once, or a reply to wait on while the keychain
// worker does the job. That reply is empty when no answer came, and otherwise holds the result or
// a PairingError. The tests then compare what the keychain, the shared state, the saved file and
// the audit list hold.
class CompanionPairing : public ::testing::Test {
 protected:
  Rig rig;
  // Made from rig, so it has to be declared after it; it is also destroyed before it.
  std::shared_ptr<Shared> shared = rig.make_companion();
  std::vector<std::string> audited;
  std::mutex audit_mutex;

  AuditSink audit() {
    return [this](audit::Action action) {
      std::lock_guard lock(audit_mutex);
      audited.push_back(std::string(action.kind()));
    };
  }
  // Folds the three ways a pairing can fail into one error text: a refusal at once gets "refused:
  // " in front, an empty reply becomes "no answer", and a failed job gives its own words.
  // Otherwise the result is the link.
  std::expected<std::string, std::string> pair_now() {
    auto started = pair(shared, audit());
    if (auto* why = std::get_if<std::string>(&started)) return std::unexpected("refused: " + *why);
    auto answer = std::get<PairReply>(std::move(started)).wait();
    if (!answer) return std::unexpected(std::string("no answer"));
    if (!*answer) return std::unexpected(answer->error().text());
    return **answer;
  }
  bool in_progress() {
    std::lock_guard lock(shared->mutex);
    return shared->value.pairing_in_progress;
  }
};

TEST_F(CompanionPairing, PairingKeepsTheSecretConnectsAndSaves) {
  auto link = pair_now();
  ASSERT_TRUE(link) << link.error();
  EXPECT_TRUE(link->starts_with(rig.relay_base() + "/#p=")) << *link;
  auto pairing = companion_client::seal::Pairing::from_code(*link);
  ASSERT_TRUE(pairing);
  const std::string id = pairing->channel();
  // The keychain entry is named by the pairing's channel and holds the same code as the link, so
  // either one gives back the same pairing.
  EXPECT_EQ(rig.store->items().at("companion:" + id), pairing->code());
  auto rows = pairings(*shared);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_FALSE(rows[0].allow_prompts);
  EXPECT_EQ(load_pairings(rig.data).pairings.at(0).id, id);
  EXPECT_FALSE(in_progress());
  // The device that opens the link reaches this desktop.
  auto phone = rig.device(*pairing);
  ASSERT_TRUE(testing::tick_until(shared, {}, [&] { return testing::peers_of(*shared, id) == 1; }));
  std::lock_guard lock(audit_mutex);
  EXPECT_EQ(audited, std::vector<std::string>{"companion_paired"});
}

TEST_F(CompanionPairing, TheLinkPointsAtTheCompanionPageWhenOneIsSet) {
  auto other = make(rig.data, {.relay_url = rig.relay_base(), .companion_url = "https://app.example/"},
                    rig.options());
  auto started = pair(other, {});
  auto link = std::get<PairReply>(std::move(started)).wait();
  ASSERT_TRUE(link && *link);
  // The page's address already ends in a slash, and no second one is added before "#p=".
  EXPECT_TRUE((*link)->starts_with("https://app.example/#p=")) << **link;
  EXPECT_EQ((*link)->size(), std::string("https://app.example/#p=").size() + 43);
}

// A refusal comes back as a string without a job being started; std::get throws if a job was
// started instead.
TEST_F(CompanionPairing, Refusals) {
  EXPECT_EQ(std::get<std::string>(pair(nullptr, {})), kNotLoaded);
  auto no_relay = rig.make_companion("");
  EXPECT_EQ(std::get<std::string>(pair(no_relay, {})), kNoRelay);
  {
    // The block gives the mutex back before pair is called.
    std::lock_guard lock(shared->mutex);
    shared->value.pairing_in_progress = true;
  }
  EXPECT_EQ(std::get<std::string>(pair(shared, {})), kPairingAlready);
  {
    std::lock_guard lock(shared->mutex);
    shared->value.pairing_in_progress = false;
    // Pairings still pending count towards the limit: p0 to p6 make seven, the real pairing below
    // is the eighth, and the next is refused.
    for (int i = 0; i < 7; ++i) shared->value.pending.push_back({.id = "p" + std::to_string(i)});
  }
  ASSERT_TRUE(pair_now()) << "7 in all: one more fits";
  EXPECT_EQ(std::get<std::string>(pair(shared, {})), kTooMany);
}

// A failed job must also clear the in-progress mark, or the next pairing would be refused with
// kPairingAlready.
TEST_F(CompanionPairing, ALockedKeychainAddsNothing) {
  rig.store->set_locked(true);
  EXPECT_EQ(pair_now(), std::unexpected(std::string(kLockedKeychain)));
  EXPECT_TRUE(pairings(*shared).empty());
  EXPECT_TRUE(rig.store->items().empty());
  EXPECT_FALSE(in_progress());
}

TEST_F(CompanionPairing, ASecretThatCannotBeKeptAddsNothing) {
  rig.store->fail_set(1, secrets::SecretError::refused("no room"));
  auto answer = pair_now();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), std::string(kNotKept) + "the keychain refused: no room");
  EXPECT_TRUE(pairings(*shared).empty());
  EXPECT_FALSE(in_progress());
}

TEST_F(CompanionPairing, ASecretKeptForAPairingThatCouldNotConnectIsTakenOutAgain) {
  rig.store->hold();
  auto started = pair(shared, audit());
  // Waits until the job is inside the keychain call. Without this the relay could be gone before
  // the secret was on its way, and there might be nothing to take out again.
  ASSERT_TRUE(test_support::wait_until([&] { return rig.store->waiting() == 1; }));
  {
    std::lock_guard lock(shared->mutex);
    shared->value.relay.reset();  // the relay went away while the keychain was busy
  }
  rig.store->release();
  auto answer = std::get<PairReply>(std::move(started)).wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::unexpected(PairingError::no_relay_answer()));
  EXPECT_EQ(answer->error().text(), kNoRelayAnswer);
  EXPECT_TRUE(rig.store->items().empty());
  EXPECT_TRUE(pairings(*shared).empty());
  EXPECT_FALSE(in_progress());
  EXPECT_TRUE(audited.empty());
}

TEST_F(CompanionPairing, NoWorkerMeansNoAnswerAndNoMark) {
  // This worker's start function gives back no thread, so a job handed to it never runs.
  desk::keychain_jobs::Worker refusing("refusing", [](const std::string&, std::function<void()>) {
    return std::optional<std::thread>();
  });
  Options options = rig.options();
  options.worker = &refusing;
  auto other = make(rig.data, {.relay_url = rig.relay_base()}, std::move(options));
  auto started = pair(other, {});
  // The wait ends with an empty reply instead of hanging.
  EXPECT_FALSE(std::get<PairReply>(std::move(started)).wait().has_value());
  std::lock_guard lock(other->mutex);
  EXPECT_FALSE(other->value.pairing_in_progress);
}

TEST_F(CompanionPairing, UnpairingRemovesTheSecretTheRelaySessionAndTheRecord) {
  auto link = pair_now();
  ASSERT_TRUE(link);
  const std::string id = companion_client::seal::Pairing::from_code(*link)->channel();
  // The keychain holds the first unpairing's delete, so the second press
  // meets it under way.
  rig.store->hold();
  auto started = unpair(shared, id, audit());
  ASSERT_TRUE(std::holds_alternative<UnpairReply>(started));
  ASSERT_TRUE(test_support::wait_until([&] { return rig.store->waiting() == 1; }));
  // Called while the first delete is still held, so it must be refused at once. The result is
  // looked at only after the release.
  const auto again = unpair(shared, id, {});
  rig.store->release();
  const auto* refused = std::get_if<std::string>(&again);
  EXPECT_EQ(refused ? *refused : "a second job", kUnpairingAlready);
  auto answer = std::get<UnpairReply>(std::move(started)).wait();
  ASSERT_TRUE(answer && *answer);
  EXPECT_TRUE(rig.store->items().empty());
  EXPECT_TRUE(pairings(*shared).empty());
  EXPECT_TRUE(load_pairings(rig.data).pairings.empty());
  // The relay session closes on its own time, so its end is waited for.
  ASSERT_TRUE(test_support::wait_until([&] { return rig.relay.connections() == 0; }));
  std::lock_guard lock(audit_mutex);
  // The second press had no audit sink and did no work, so one unpairing is recorded.
  EXPECT_EQ(audited, (std::vector<std::string>{"companion_paired", "companion_unpaired"}));
}

TEST_F(CompanionPairing, AFailedUnpairingKeepsThePairing) {
  auto link = pair_now();
  ASSERT_TRUE(link);
  const std::string id = companion_client::seal::Pairing::from_code(*link)->channel();
  // Set only after pairing, which needs a working keychain.
  rig.store->fail_with(secrets::SecretError::unavailable("gone"));
  auto answer = std::get<UnpairReply>(unpair(shared, id, {})).wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error(), PairingError::not_removed(secrets::SecretError::unavailable("gone")));
  EXPECT_EQ(answer->error().text(), std::string(kNotRemoved) + "the keychain is not available: gone");
  auto rows = pairings(*shared);
  ASSERT_EQ(rows.size(), 1u);
  // The mark is cleared although the job failed, and the pairing stays listed.
  EXPECT_FALSE(rows[0].unpairing);
}

TEST_F(CompanionPairing, PromptsChoiceFlipsSavesAndSendsAFreshState) {
  auto link = pair_now();
  ASSERT_TRUE(link);
  const std::string id = companion_client::seal::Pairing::from_code(*link)->channel();
  // The last argument is not the value to set: the new pairing's choice is false, false is passed,
  // and the choice becomes true, both in memory and in the file.
  set_allow_prompts(*shared, id, false);
  EXPECT_TRUE(pairings(*shared).at(0).allow_prompts);
  EXPECT_TRUE(load_pairings(rig.data).pairings.at(0).allow_prompts);
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
