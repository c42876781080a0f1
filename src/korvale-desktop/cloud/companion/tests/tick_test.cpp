// The companion tick against the stand-in relay, with test devices that
// pair the way a phone does: states sent only when they changed and in full
// to a device that joins, what devices say about themselves kept, and their
// requests handed back in order.
#include <gtest/gtest.h>

#include <atomic>

#include "korvale-desktop/cloud/companion/testing/rig.h"

namespace korvale_desktop::cloud::companion {
namespace {

using companion_wire::Message;
using testing::Rig;

Snapshot waiting_for(const std::string& reason) {
  return {.needs_you = {{.item = "c:1",
                         .canvas = "Web",
                         .agent = "Builder",
                         .kind = "approval",
                         .reason = reason,
                         .answerable = true,
                         .since_ms = 10}},
          .agents = {{.id = "c:1", .canvas = "Web", .title = "Builder", .status = "needs_you"}},
          .recent = {}};
}

class CompanionTick : public ::testing::Test {
 protected:
  Rig rig;
  std::shared_ptr<Shared> shared = rig.make_companion();
  companion_client::seal::Pairing pairing = testing::add_live(*shared);
  std::unique_ptr<testing::Device> phone = rig.device(pairing);

  bool states_reach(testing::Device& device, size_t n, const Snapshot& snapshot) {
    return testing::tick_until(shared, snapshot, [&] { return device.of_kind<Message::State>().size() >= n; });
  }
  PairingMeta meta() {
    std::lock_guard lock(shared->mutex);
    return shared->value.live(pairing.channel())->meta;
  }
};

TEST_F(CompanionTick, ADeviceThatJoinsGetsTheStateAndOnlyChangesAfter) {
  const Snapshot first = waiting_for("Allow edit?");
  ASSERT_TRUE(states_reach(*phone, 1, first));
  const auto state = phone->of_kind<Message::State>().front();
  EXPECT_EQ(state.desktop, "desk");
  EXPECT_EQ(state.needs_you, first.needs_you);
  EXPECT_EQ(state.agents, first.agents);
  EXPECT_FALSE(state.prompts_allowed);
  // A device online wants the push key: it is made at once and sent along.
  ASSERT_TRUE(testing::tick_until(shared, first, [&] {
    const auto states = phone->of_kind<Message::State>();
    return states.back().push_key.has_value();
  }));
  const size_t sent = phone->of_kind<Message::State>().size();
  EXPECT_EQ(phone->of_kind<Message::State>().back().push_key->size(), 87u);
  for (int i = 0; i < 5; ++i) tick(shared, first);  // unchanged: nothing goes out
  const Snapshot second = waiting_for("Allow delete?");
  ASSERT_TRUE(states_reach(*phone, sent + 1, second));
  const auto states = phone->of_kind<Message::State>();
  ASSERT_EQ(states.size(), sent + 1);
  EXPECT_EQ(states.back().needs_you, second.needs_you);
}

// A device says hello as it joins: the state its join brought is all it
// needs, and no copy of it follows. A hello from a device that stayed on
// the channel (its page opened anew) brings the state whole.
TEST_F(CompanionTick, AHelloAtJoinBringsNoSecondCopyAndALaterOneTheStateWhole) {
  const Snapshot snapshot = waiting_for("Allow edit?");
  // The first state, then the one with the push key made for it.
  ASSERT_TRUE(testing::tick_until(shared, snapshot, [&] {
    const auto states = phone->of_kind<Message::State>();
    return !states.empty() && states.back().push_key.has_value();
  }));
  const size_t sent = phone->of_kind<Message::State>().size();
  const std::string long_name(50, 'p');
  phone->send(Message::Hello{long_name});
  ASSERT_TRUE(testing::tick_until(shared, snapshot, [&] { return !meta().devices.empty(); }));
  // Past the span a held-back state waits, a copy would go now.
  rig.pinned = std::chrono::steady_clock::now() + kStateEvery;
  tick(shared, snapshot);
  rig.pinned.reset();
  // The next change arrives right after what went before it.
  const Snapshot changed = waiting_for("Allow delete?");
  ASSERT_TRUE(states_reach(*phone, sent + 1, changed));
  auto states = phone->of_kind<Message::State>();
  ASSERT_EQ(states.size(), sent + 1) << "a copy of the state went out at the hello";
  EXPECT_EQ(states.back().needs_you, changed.needs_you);
  for (size_t i = 1; i < states.size(); ++i) EXPECT_NE(states[i], states[i - 1]) << "state " << i << " sent twice";

  phone->send(Message::Hello{std::string(40, 'p') + "other"});
  ASSERT_TRUE(states_reach(*phone, sent + 2, changed));  // the same state again, in full
  states = phone->of_kind<Message::State>();
  EXPECT_EQ(states.back(), states[states.size() - 2]);
  EXPECT_EQ(meta().devices, std::vector<std::string>{std::string(40, 'p')});
  EXPECT_EQ(load_pairings(rig.data).pairings.front().devices, std::vector<std::string>{std::string(40, 'p')});
}

// A device that joins while another is on the channel gets the state
// whole, though nothing changed for the first.
TEST_F(CompanionTick, ASecondDeviceThatJoinsGetsTheStateWhole) {
  const Snapshot snapshot = waiting_for("Allow edit?");
  ASSERT_TRUE(testing::tick_until(shared, snapshot, [&] {
    const auto states = phone->of_kind<Message::State>();
    return !states.empty() && states.back().push_key.has_value();
  }));
  auto tablet = rig.device(pairing);
  ASSERT_TRUE(states_reach(*tablet, 1, snapshot));
  EXPECT_EQ(tablet->of_kind<Message::State>().back(), phone->of_kind<Message::State>().back());
}

// A device that says hello under a new name each time cannot grow the
// pairing's record: the first names stay, the newest takes the last place.
TEST_F(CompanionTick, HellosUnderEverNewNamesKeepABoundedList) {
  const Snapshot snapshot;
  ASSERT_TRUE(states_reach(*phone, 1, snapshot));
  for (int i = 0; i < 200; ++i) phone->send(Message::Hello{"device " + std::to_string(i)});
  ASSERT_TRUE(testing::tick_until(shared, snapshot, [&] {
    const auto devices = meta().devices;
    return !devices.empty() && devices.back() == "device 199";
  }));
  std::vector<std::string> expected;
  for (int i = 0; i + 1 < static_cast<int>(kMaxDevices); ++i) expected.push_back("device " + std::to_string(i));
  expected.push_back("device 199");
  EXPECT_EQ(meta().devices, expected);
  EXPECT_EQ(load_pairings(rig.data).pairings.front().devices, expected);
  // A known name changes nothing.
  phone->send(Message::Hello{"device 3"});
  phone->send(Message::Hello{"marker"});
  ASSERT_TRUE(testing::tick_until(shared, snapshot, [&] { return meta().devices.back() == "marker"; }));
  expected.back() = "marker";
  EXPECT_EQ(meta().devices, expected);
}

TEST_F(CompanionTick, OnlyHttpsPushSubscriptionsAreKept) {
  const Snapshot snapshot;
  ASSERT_TRUE(states_reach(*phone, 1, snapshot));
  phone->send(Message::PushSubscribe{"https://push.example/1", "k", "a"});
  phone->send(Message::PushSubscribe{"http://push.example/2", "k", "a"});
  phone->send(Message::PushSubscribe{"ftp://push.example/3", "k", "a"});
  phone->send(Message::Hello{"marker"});
  ASSERT_TRUE(testing::tick_until(shared, snapshot, [&] { return meta().devices.size() == 1; }));
  ASSERT_TRUE(meta().push);
  EXPECT_EQ(meta().push->endpoint, "https://push.example/1");
  EXPECT_EQ(load_pairings(rig.data).pairings.front().push, meta().push);
  phone->send(Message::PushUnsubscribe{});
  ASSERT_TRUE(testing::tick_until(shared, snapshot, [&] { return !meta().push; }));
  EXPECT_EQ(load_pairings(rig.data).pairings.front().push, std::nullopt);
}

TEST_F(CompanionTick, RequestsComeBackInTheOrderTheyArrived) {
  const Snapshot snapshot = waiting_for("Allow edit?");
  ASSERT_TRUE(states_reach(*phone, 1, snapshot));
  {
    std::lock_guard lock(shared->mutex);
    shared->value.live(pairing.channel())->meta.allow_prompts = true;
  }
  phone->send(Message::Approve{"c:1"});
  phone->send(Message::State{});  // not the device's to send: ignored
  phone->send(Message::Prompt{"c:1", "go on"});
  phone->send(Message::Deny{"c:2"});
  std::vector<Command> commands;
  ASSERT_TRUE(testing::tick_until(
      shared, snapshot, [&] { return commands.size() >= 3; }, &commands));
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].message, Message(Message::Approve{"c:1"}));
  EXPECT_EQ(commands[1].message, Message(Message::Prompt{"c:1", "go on"}));
  EXPECT_EQ(commands[2].message, Message(Message::Deny{"c:2"}));
  for (const auto& c : commands) {
    EXPECT_EQ(c.pairing, pairing.channel());
    EXPECT_TRUE(c.allow_prompts);
  }
}

TEST_F(CompanionTick, ASecondDeviceGetsItAllAndOneLeavingForcesNothing) {
  const Snapshot snapshot = waiting_for("Allow edit?");
  ASSERT_TRUE(states_reach(*phone, 1, snapshot));
  ASSERT_TRUE(testing::tick_until(shared, snapshot,
                                  [&] { return phone->of_kind<Message::State>().back().push_key.has_value(); }));
  const size_t sent = phone->of_kind<Message::State>().size();
  auto laptop = rig.device(pairing);
  ASSERT_TRUE(states_reach(*laptop, 1, snapshot));
  ASSERT_TRUE(states_reach(*phone, sent + 1, snapshot));  // the full state went to the channel again
  laptop.reset();
  ASSERT_TRUE(
      testing::tick_until(shared, snapshot, [&] { return testing::peers_of(*shared, pairing.channel()) == 1; }));
  const Snapshot changed = waiting_for("Allow delete?");
  ASSERT_TRUE(states_reach(*phone, sent + 2, changed));
  const auto states = phone->of_kind<Message::State>();
  EXPECT_EQ(states.size(), sent + 2);
  EXPECT_EQ(states.back().needs_you, changed.needs_you) << "a peer leaving sent nothing";
}

TEST_F(CompanionTick, NoticesReachTheDevicesOfThePairing) {
  ASSERT_TRUE(states_reach(*phone, 1, {}));
  notify(*shared, pairing.channel(), "Approved Builder");
  notify(*shared, "gone-pairing", "nobody hears this");
  ASSERT_TRUE(
      test_support::wait_until([&] { return !phone->of_kind<Message::Notice>().empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(phone->of_kind<Message::Notice>().front().text, "Approved Builder");
}

// A device's frame wakes the window as it arrives, so that its canvas takes
// it in at once rather than at its next heartbeat; taken in, there is no
// news until the next.
TEST_F(CompanionTick, AFrameFromADeviceWakesTheWindow) {
  ASSERT_TRUE(states_reach(*phone, 1, {}));
  tick(shared, {});
  auto woken = std::make_shared<std::atomic<int>>(0);  // the relay thread may outlive this body
  wake_with(*shared, [woken] { ++*woken; });
  EXPECT_FALSE(has_news(*shared));
  phone->send(Message::Approve{"c:1#q1"});
  ASSERT_TRUE(test_support::wait_until([&] { return *woken > 0; }, std::chrono::seconds(60)));
  EXPECT_TRUE(has_news(*shared));
  const auto commands = tick(shared, {});
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].message, Message(Message::Approve{"c:1#q1"}));
  EXPECT_FALSE(has_news(*shared));
}

TEST(CompanionQuietTick, DoesNothingWithoutPairings) {
  Rig rig;
  auto shared = rig.make_companion();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tick(shared, waiting_for("Allow edit?")).empty());
  EXPECT_FALSE(std::filesystem::exists(rig.data / kFileName));
  std::lock_guard lock(shared->mutex);
  EXPECT_FALSE(shared->value.fetching);
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
