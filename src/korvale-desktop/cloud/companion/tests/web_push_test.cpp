// Web pushes of new needs-you items to away devices, delivered to the
// stand-in push service, which checks the VAPID token and decrypts them.
#include <gtest/gtest.h>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/cloud/companion/testing/rig.h"

namespace korvale_desktop::cloud::companion {
namespace {

using testing::Rig;

// Fills in a fixed agent and reason, so tests vary just what matters to them: the id, which
// becomes the push's tag, the start of the wait, and the kind, which picks the title.
companion_wire::NeedsYou item(std::string id, uint64_t since, std::string kind = "approval") {
  return {.item = std::move(id), .canvas = "Web", .agent = "Builder", .kind = std::move(kind),
          .reason = "Allow edit?", .answerable = true, .since_ms = since};
}

TEST(CompanionPushPayload, NamesTheAgentAndCutsTheReason) {
  // The kind "other" stands for one without a title of its own: it gets the bell's title.
  const std::pair<std::string, std::string> kinds[] = {{"approval", "Builder needs approval"},
                                                       {"input", "Builder needs input"},
                                                       {"error", "Builder failed"},
                                                       {"bell", "Builder rang the bell"},
                                                       {"other", "Builder rang the bell"}};
  for (const auto& [kind, title] : kinds) {
    EXPECT_EQ(push_payload(item("c:1", 1, kind)), R"({"title":")" + title + R"(","body":"Allow edit?","tag":"c:1"})");
  }
  // A reason of 500 characters goes out as its first 300, with no mark that it was cut.
  auto long_item = item("c:1", 1);
  long_item.reason = std::string(500, 'r');
  EXPECT_EQ(push_payload(long_item),
            R"({"title":"Builder needs approval","body":")" + std::string(300, 'r') + R"(","tag":"c:1"})");
}

// No test device ever joins the relay here, so a pairing counts as away throughout and a
// subscription is all it needs to be pushed to.
class CompanionPush : public ::testing::Test {
 protected:
  // Order matters: push and shared are both built from rig, so rig must come first, and it is
  // destroyed last.
  Rig rig;
  companion_standin::PushService push{rig.ca};
  std::shared_ptr<Shared> shared = rig.make_companion();

  // A live pairing whose device is away, subscribed at the push service.
  std::string away_device(int status) {
    auto pairing = testing::add_live(*shared);
    // The status is what the service replies to a delivery for this subscription: 201 accepts it,
    // 410 says the subscription is gone.
    auto s = push.subscribe(status);
    std::lock_guard lock(shared->mutex);
    shared->value.live(pairing.channel())->meta.push = companion_client::push::Subscription{s.endpoint, s.p256dh, s.auth};
    return pairing.channel();
  }
  // Puts a key straight into the shared state, so that the first tick can push without waiting for
  // the key fetch.
  void with_key() {
    std::lock_guard lock(shared->mutex);
    shared->value.vapid = *companion_client::push::new_secret();
  }
  // True as soon as n have arrived, so a test that allows no more than n must check the count
  // itself.
  bool deliveries_reach(size_t n) {
    return test_support::wait_until([&] { return push.deliveries().size() >= n; }, std::chrono::seconds(60));
  }
};

TEST_F(CompanionPush, NewItemsGoToEveryAwayDeviceOnce) {
  away_device(201);
  away_device(201);
  with_key();
  const Snapshot snapshot{.needs_you = {item("c:1", 1), item("c:2", 2), item("c:3", 3, "input")}};
  tick(shared, snapshot);
  tick(shared, snapshot);  // the same items: no second push
  // Two devices times three items makes six.
  ASSERT_TRUE(deliveries_reach(6));
  const auto deliveries = push.deliveries();
  EXPECT_EQ(deliveries.size(), 6u);
  for (const auto& d : deliveries) {
    EXPECT_EQ(d.fault, "");
    EXPECT_NE(d.payload.find("\"title\":\"Builder "), std::string::npos) << d.payload;
  }
}

TEST_F(CompanionPush, TheSameItemWaitingAgainIsPushedAgain) {
  away_device(201);
  with_key();
  // The id stays c:1, but the item leaves the snapshot for a tick and returns with a wait begun at
  // 5 instead of 1.
  tick(shared, {.needs_you = {item("c:1", 1)}});
  tick(shared, {});
  tick(shared, {.needs_you = {item("c:1", 5)}});
  ASSERT_TRUE(deliveries_reach(2));
}

TEST_F(CompanionPush, WithoutTheKeyItemsWaitForTheKeychain) {
  away_device(201);
  const Snapshot snapshot{.needs_you = {item("c:1", 1)}};
  tick(shared, snapshot);  // no key yet: the fetch starts at once and makes one
  ASSERT_TRUE(test_support::wait_until([&] {
    std::lock_guard lock(shared->mutex);
    return shared->value.vapid.has_value();
  }));
  // The item must not have been taken as seen by the tick without a key, or nothing would be
  // pushed now.
  tick(shared, snapshot);
  ASSERT_TRUE(deliveries_reach(1));
  EXPECT_NE(push.deliveries().front().payload.find("Builder needs approval"), std::string::npos);
  EXPECT_EQ(rig.store->items().count("companion:vapid"), 1u);
}

TEST_F(CompanionPush, AGoneSubscriptionIsRemovedFromThePairingAndTheFile) {
  const std::string id = away_device(410);
  with_key();
  tick(shared, {.needs_you = {item("c:1", 1)}});
  ASSERT_TRUE(deliveries_reach(1));
  // The same item is passed while ticking, so waiting for the removal brings no further push. The
  // pairing itself stays live, as the lookup relies on.
  ASSERT_TRUE(testing::tick_until(shared, {.needs_you = {item("c:1", 1)}}, [&] {
    std::lock_guard lock(shared->mutex);
    return !shared->value.live(id)->meta.push;
  }));
  EXPECT_EQ(load_pairings(rig.data).pairings.front().push, std::nullopt);
  // c:2 is new, but with the subscription removed it has nowhere to go: the count stays at one.
  tick(shared, {.needs_you = {item("c:1", 1), item("c:2", 2)}});
  for (int i = 0; i < 3; ++i) tick(shared, {.needs_you = {item("c:1", 1), item("c:2", 2)}});
  EXPECT_EQ(push.deliveries().size(), 1u);
}

TEST_F(CompanionPush, ItemsSeenWhileNobodyWasAwayAreNeverPushed) {
  with_key();
  auto pairing = testing::add_live(*shared);
  tick(shared, {.needs_you = {item("c:1", 1)}});  // no target yet: seen
  auto s = push.subscribe(201);
  {
    std::lock_guard lock(shared->mutex);
    shared->value.live(pairing.channel())->meta.push = companion_client::push::Subscription{s.endpoint, s.p256dh, s.auth};
  }
  // c:1 was seen before the subscription existed, so the first delivery must carry c:2.
  tick(shared, {.needs_you = {item("c:1", 1), item("c:2", 2)}});
  ASSERT_TRUE(deliveries_reach(1));
  EXPECT_NE(push.deliveries().front().payload.find("\"tag\":\"c:2\""), std::string::npos);
}

TEST_F(CompanionPush, LocalEndpointsAreRefusedUnlessTheTestAllowsThem) {
  Options product = rig.options();
  // The test authority is still given, so the refusal is down to the address and not to the
  // certificate.
  product.push = {.ca_file = rig.ca.ca_file, .allow_local_addresses = false};
  auto strict = make(rig.data, {.relay_url = rig.relay_base()}, std::move(product));
  auto pairing = testing::add_live(*strict);
  auto s = push.subscribe(201);
  {
    std::lock_guard lock(strict->mutex);
    strict->value.live(pairing.channel())->meta.push = companion_client::push::Subscription{s.endpoint, s.p256dh, s.auth};
    strict->value.vapid = *companion_client::push::new_secret();
  }
  // Must come before the tick, as the log is where the refusal shows.
  diag::init_logging_with_files("info", {}, rig.dir / "logs", "test");
  tick(strict, {.needs_you = {item("c:1", 1)}});
  // Waiting for the refusal gives the empty list below its meaning: checked earlier, it could be
  // empty just because nothing had been tried yet.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return diag::testing::logged(rig.dir / "logs").find("web push not sent") != std::string::npos; },
      std::chrono::seconds(60)));
  EXPECT_TRUE(push.deliveries().empty());
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
