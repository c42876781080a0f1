// Each pairing's replay window outlives the desktop: what one run accepted
// is refused by the next, and a kept window that does not read costs only
// the window, never the pairing. No device's flood shuts another device
// out: a flood of hellos stops no answer, prompt or push subscription, a
// flood of prompts stops no other device's prompt, and what a flood is told
// goes to the device that sent it where it names itself.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/cloud/companion/testing/phone_canvas.h"
#include "korvale-desktop/cloud/companion/testing/rig.h"

namespace korvale_desktop::cloud::companion {
namespace {

using companion_wire::Message;
using companion_wire::Role;
using testing::Rig;

// The hellos the relay threads have handed the companion so far.
std::vector<std::string> hellos_in(Shared& shared) {
  std::shared_ptr<Inbox> inbox;
  {
    std::lock_guard lock(shared.mutex);
    inbox = shared.value.inbox;
  }
  std::vector<std::string> names;
  std::lock_guard lock(inbox->mutex);
  for (const auto& [id, event] : inbox->events) {
    const auto* got = std::get_if<companion_client::CloudRelayEvent::Message>(&event.value);
    if (const auto* hello = got ? got->message.get_if<Message::Hello>() : nullptr) names.push_back(hello->device);
  }
  return names;
}

size_t desktop_joins(const Rig& rig) {
  size_t n = 0;
  for (const auto& join : rig.relay.joins()) n += join.role == Role::desktop ? 1 : 0;
  return n;
}

// The last sealed frame the relay carried from the phone to the desktop,
// as it carried it.
std::optional<std::string> phones_last_frame(const Rig& rig, const companion_client::seal::Pairing& pairing) {
  std::optional<std::string> frame;
  for (const auto& data : rig.relay.forwarded()) {
    if (pairing.open(Role::companion, data)) frame = data;
  }
  return frame;
}

// The companion gone (`shared` reset, the caller saving first or not):
// the window on disk holds one frame, and a new companion is back on the
// relay with that window.
void restart_holding_one_frame(Rig& rig, std::shared_ptr<Shared>& shared) {
  shared.reset();
  const auto kept = load_pairings(rig.data).pairings;
  ASSERT_EQ(kept.size(), 1u);
  auto window = companion_client::seal::Replay::from_text(kept.front().replay);
  ASSERT_TRUE(window) << kept.front().replay;
  EXPECT_EQ(window->size(), 1u);
  shared = rig.make_companion();
  testing::fetch_pending(*rig.store, *shared);
  ASSERT_TRUE(test_support::wait_until([&] { return desktop_joins(rig) == 2; }));
}

TEST(CompanionReplay, AFrameAcceptedBeforeARestartIsRefusedAfterIt) {
  Rig rig;
  auto shared = rig.make_companion();
  const auto pairing = testing::add_live(*shared);
  ASSERT_TRUE(rig.store->set("companion", pairing.channel(), pairing.code()));
  auto phone = rig.device(pairing);
  ASSERT_TRUE(test_support::wait_until([&] { return phone->joined() && desktop_joins(rig) == 1; }));

  phone->send(Message::Hello{"Phone"});
  ASSERT_TRUE(test_support::wait_until([&] { return hellos_in(*shared) == std::vector<std::string>{"Phone"}; }));
  const std::optional<std::string> frame = phones_last_frame(rig, pairing);
  ASSERT_TRUE(frame);

  save_at_exit(*shared);
  ASSERT_NO_FATAL_FAILURE(restart_holding_one_frame(rig, shared));
  // The old frame comes again, then a new one behind it on the same
  // connection: only the new one is handed on.
  rig.relay.inject(*frame, Role::desktop);
  phone->send(Message::Hello{"Tablet"});
  ASSERT_TRUE(test_support::wait_until([&] { return !hellos_in(*shared).empty(); }));
  EXPECT_EQ(hellos_in(*shared), std::vector<std::string>{"Tablet"});
}

TEST(CompanionReplay, AnApprovalActedOnIsRefusedAgainAfterTheDesktopWasKilled) {
  Rig rig;
  auto shared = rig.make_companion();
  const auto pairing = testing::add_live(*shared);
  ASSERT_TRUE(rig.store->set("companion", pairing.channel(), pairing.code()));
  auto phone = rig.device(pairing);
  ASSERT_TRUE(test_support::wait_until([&] { return phone->joined() && desktop_joins(rig) == 1; }));

  phone->send(Message::Approve{"c:1", "q1"});
  std::vector<Command> commands;
  ASSERT_TRUE(testing::tick_until(
      shared, {}, [&] { return !commands.empty(); }, &commands));
  const std::optional<std::string> frame = phones_last_frame(rig, pairing);
  ASSERT_TRUE(frame);

  // Killed: no save at the end; the window on disk is what the tick wrote
  // before it handed the approval on.
  ASSERT_NO_FATAL_FAILURE(restart_holding_one_frame(rig, shared));
  rig.relay.inject(*frame, Role::desktop);
  phone->send(Message::Deny{"c:1", "q2"});
  commands.clear();
  ASSERT_TRUE(testing::tick_until(
      shared, {}, [&] { return commands.size() >= 2; }, &commands));
  // The replayed approval comes back not to be acted on, with what the
  // device is told.
  ASSERT_EQ(commands.size(), 2u);
  ASSERT_FALSE(commands[0].message) << "the replayed approval was handed on";
  EXPECT_EQ(commands[0].message.error().text,
            "Not acted on: the desktop had already taken this very message, which came again");
  EXPECT_EQ(commands[1].message, Message(Message::Deny{"c:1", "q2"}));
}

TEST(CompanionReplay, AnApprovalIsNotActedOnWhileItsWindowCannotBeSaved) {
  Rig rig;
  diag::init_logging_with_files("info", {}, rig.dir / "logs", "test");
  auto shared = rig.make_companion();
  const auto pairing = testing::add_live(*shared);
  ASSERT_TRUE(rig.store->set("companion", pairing.channel(), pairing.code()));
  auto phone = rig.device(pairing);
  ASSERT_TRUE(test_support::wait_until([&] { return phone->joined() && desktop_joins(rig) == 1; }));

  // A folder where the file goes: no write can land, even for root.
  const auto file = rig.data / "companion.json";
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in-the-way");
  phone->send(Message::Approve{"c:1", "q1"});
  std::vector<Command> commands;
  ASSERT_TRUE(testing::tick_until(
      shared, {}, [&] { return !commands.empty(); }, &commands));
  EXPECT_NE(diag::testing::logged(rig.dir / "logs").find("device commands not acted on"), std::string::npos);
  ASSERT_EQ(commands.size(), 1u);
  // Handed back only to be told: the canvas says this, and types nothing.
  ASSERT_FALSE(commands[0].message) << "an approval was handed on that a replay after a crash could repeat";
  EXPECT_TRUE(commands[0].message.error().text.starts_with("Not acted on: the desktop could not save companion.json ("))
      << commands[0].message.error().text;

  // Once the window can be kept, the device's next answer goes through.
  std::filesystem::remove_all(file);
  commands.clear();
  phone->send(Message::Deny{"c:1", "q2"});
  ASSERT_TRUE(testing::tick_until(
      shared, {}, [&] { return !commands.empty(); }, &commands));
  EXPECT_EQ(commands[0].message, Message(Message::Deny{"c:1", "q2"}));
}

TEST(CompanionReplay, AKeptWindowThatDoesNotReadStartsEmptyAndKeepsThePairing) {
  Rig rig;
  diag::init_logging_with_files("info", {}, rig.dir / "logs", "test");
  const auto pairing = *companion_client::seal::Pairing::generate();
  ASSERT_TRUE(rig.store->set("companion", pairing.channel(), pairing.code()));
  ASSERT_EQ(save_pairings(rig.data, {{.id = pairing.channel(), .created_ms = 1, .replay = "[{\"id\":"}}), std::nullopt);
  auto shared = rig.make_companion();
  testing::fetch_pending(*rig.store, *shared);
  EXPECT_EQ(pairings(*shared).size(), 1u);
  EXPECT_NE(diag::testing::logged(rig.dir / "logs").find("companion replay window not read"), std::string::npos);

  // The pairing still works, and the next save writes a window that reads.
  auto phone = rig.device(pairing);
  ASSERT_TRUE(test_support::wait_until([&] { return phone->joined() && desktop_joins(rig) == 1; }));
  phone->send(Message::Hello{"Phone"});
  ASSERT_TRUE(test_support::wait_until([&] { return !hellos_in(*shared).empty(); }));
  save_at_exit(*shared);
  const auto kept = load_pairings(rig.data).pairings;
  ASSERT_EQ(kept.size(), 1u);
  auto window = companion_client::seal::Replay::from_text(kept.front().replay);
  ASSERT_TRUE(window) << kept.front().replay;
  EXPECT_EQ(window->size(), 1u);
}

// The desktop's canvas, its companion on the stand-in relay, and devices of
// one pairing written from the protocol: a victim that names itself, and
// others that flood it.
class ReplayFlood : public testing::PhoneCanvas {
 protected:
  using Phone = companion_standin::ProtocolPhone;
  int asked = 0;

  std::string peer() const { return rig.view->peer_id(builder); }
  void allow_prompts(bool allow) {
    std::lock_guard lock(shared->mutex);
    shared->value.live(pairing.channel())->meta.allow_prompts = allow;
  }
  PairingMeta meta() {
    std::lock_guard lock(shared->mutex);
    return shared->value.live(pairing.channel())->meta;
  }
  companion_client::seal::Replay window() {
    std::lock_guard lock(shared->mutex);
    return shared->value.live(pairing.channel())->client.replay();
  }
  static bool a_flood(const std::string& text) {
    return text.starts_with("Not acted on: ") &&
           text.find(" in ten minutes than the desktop keeps track of") != std::string::npos;
  }
  std::vector<std::string> floods_heard(const Phone& on) const {
    std::vector<std::string> out;
    for (const json& n : on.of_type("notice")) {
      if (a_flood(n.value("text", std::string()))) out.push_back(n.value("text", std::string()));
    }
    return out;
  }
  // The agent asks its next question; ticks until `on` is shown it.
  std::string asks_and_shows(const Phone& on) {
    const std::string question = fmt::format("q{}", ++asked);
    rig.status(builder, host_wire::attention::State::NeedsApproval, static_cast<uint64_t>(asked),
               fmt::format("Overwrite config-{}.toml? (y/n)", asked), host_wire::attention::Source::Hook, question);
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          tick();
          const auto states = on.of_type("state");
          if (states.empty()) return false;
          for (const json& n : states.back()["needs_you"]) {
            if (n["item"] == peer() + "#" + question) return true;
          }
          return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(10)));
    return question;
  }
  // `on` sends `message`; ticks until one more notice other than a flood's
  // reaches it: that one.
  std::string told(Phone& on, const json& message) {
    const size_t before = on.of_type("notice").size();
    on.send(message);
    std::string found;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          tick();
          const auto notices = on.of_type("notice");
          for (size_t k = before; k < notices.size(); ++k) {
            found = notices[k].value("text", std::string());
            if (!a_flood(found)) return true;
          }
          return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(10)));
    return found;
  }
  // The phones send `count` messages between them, stamped `ahead_ms` ahead
  // of this clock; returns once the relay has carried them all to the
  // desktop, so that whatever is sent next reaches it behind them.
  void flood(const std::vector<std::unique_ptr<Phone>>& from, size_t count, const json& message, int64_t ahead_ms) {
    const size_t before = world.relay.carried_to(companion_wire::Role::desktop);
    const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(wall_ms()) + ahead_ms);
    for (size_t k = 0; k < count; ++k) from[k % from.size()]->send(message, at);
    EXPECT_TRUE(test_support::wait_until(
        [&] { return world.relay.carried_to(companion_wire::Role::desktop) >= before + count; }));
  }
};

// 1,100 hellos stamped 55 s ahead, inside the minute the clock window
// allows, from devices other than the victim: under nine new names, under
// none, and posing under the victim's own name. Each time the victim's
// approve, naming its question, is typed, its prompt is sent and its push
// subscription kept; the hellos past their devices' bounds are refused, and
// a flood under names of its own is told to the devices that sent it, never
// to the victim.
TEST_F(ReplayFlood, AHelloFloodFromOtherDevicesShutsOutNoOtherDevice) {
  ASSERT_NO_FATAL_FAILURE(start());
  allow_prompts(true);
  auto victim = another_phone("victim-phone");
  // The victim is heard before the flood, as a paired device is.
  asks_and_shows(*victim);
  ASSERT_EQ(told(*victim, {{"type", "prompt"}, {"agent", peer()}, {"text", "hello"}}), "Sent to Builder");
  ASSERT_EQ(rig.typed_items().size(), 1u);
  std::vector<std::unique_ptr<Phone>> nine;
  for (int k = 1; k <= 9; ++k) nine.push_back(another_phone(fmt::format("new-{}", k)));
  std::vector<std::unique_ptr<Phone>> unnamed;
  unnamed.push_back(another_phone());
  std::vector<std::unique_ptr<Phone>> posing;
  posing.push_back(another_phone("victim-phone"));
  const json hello = {{"type", "hello"}, {"device", "Flood"}};
  // The nine are heard one after another, so the first three take the
  // bounds left and the last six share one, whatever order the relay later
  // carries their floods in.
  for (const auto& phone : nine) {
    const size_t before = world.relay.carried_to(companion_wire::Role::desktop);
    phone->send(hello);
    ASSERT_TRUE(test_support::wait_until(
        [&] { return world.relay.carried_to(companion_wire::Role::desktop) > before; }));
  }

  int round = 0;
  for (const auto* flooders : {&nine, &unnamed, &posing}) {
    SCOPED_TRACE(++round);
    const std::string question = asks_and_shows(*victim);
    flood(*flooders, 1'100, hello, 55'000);
    EXPECT_EQ(told(*victim, {{"type", "approve"}, {"item", peer()}, {"prompt", question}}), "Approved Builder");
    EXPECT_EQ(told(*victim, {{"type", "prompt"}, {"agent", peer()}, {"text", "go on"}}), "Sent to Builder");
    const auto typed = rig.typed_items();
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0].bytes, "y\r");
    EXPECT_EQ(typed[1].bytes, "go on\r");
    const std::string endpoint = fmt::format("https://push.example/victim-{}", round);
    victim->send({{"type", "push_subscribe"}, {"endpoint", endpoint}, {"p256dh", "k"}, {"auth", "a"}});
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          tick();
          return meta().push && meta().push->endpoint == endpoint;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(10)))
        << "the victim's push subscription was not kept";
    if (flooders == &nine) {
      // The last names came after the victim and three others: they share
      // one bound, which the flood filled, and are told so; the victim,
      // whose frames come behind the flood's on its own connection, hears
      // none of it. The last name's own hellos may all have come before the
      // bound filled: one more, sent now, is refused.
      nine[8]->send(hello, static_cast<uint64_t>(static_cast<int64_t>(wall_ms()) + 55'000));
      EXPECT_TRUE(test_support::wait_until(
          [&] {
            tick();
            return !floods_heard(*nine[8]).empty();
          },
          std::chrono::seconds(60), std::chrono::milliseconds(10)));
      EXPECT_TRUE(floods_heard(*victim).empty()) << "another device's flood was told to the victim";
    }
  }
  EXPECT_LE(window().held(companion_client::seal::ReplayClass::Rest), companion_client::seal::kMaxHeld);
  EXPECT_EQ(window().held(companion_client::seal::ReplayClass::Answer), 3u);
}

// A device floods the pairing with prompts: once its own bound is full its
// next prompt is refused and it is told why, while the victim's prompt and
// answer go through, and the replies to the flood go to the flooder alone.
TEST_F(ReplayFlood, APromptFloodFromOneDeviceStopsNoOtherDevicesPrompt) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto victim = another_phone("victim-phone");
  std::vector<std::unique_ptr<Phone>> flooder;
  flooder.push_back(another_phone("flooder"));
  const json prompt = {{"type", "prompt"}, {"agent", peer()}, {"text", "again"}};
  const std::string question = asks_and_shows(*victim);

  // Prompts are off for this pairing: each is taken in, and its device
  // told so.
  flood(flooder, companion_client::seal::kMaxEntries, prompt, 0);
  const std::string off = "Prompts from this device are off (turn them on on the desktop)";
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        tick();
        return flooder[0]->of_type("notice").size() >= companion_client::seal::kMaxEntries;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(10)));
  EXPECT_EQ(flooder[0]->of_type("notice").back().value("text", std::string()), off);
  EXPECT_TRUE(victim->of_type("notice").empty()) << "the replies to another device's prompts reached the victim";
  EXPECT_EQ(window().held(companion_client::seal::ReplayClass::Prompt), companion_client::seal::kMaxEntries);

  const size_t before = flooder[0]->of_type("notice").size();
  flooder[0]->send(prompt);
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        tick();
        return flooder[0]->of_type("notice").size() > before;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(10)));
  EXPECT_EQ(flooder[0]->of_type("notice").back().value("text", std::string()),
            "Not acted on: this device sent more prompts in ten minutes than the desktop keeps track of; approvals "
            "and denials still go through, and a prompt can be sent again in a few minutes");
  EXPECT_EQ(told(*victim, prompt), off);
  allow_prompts(true);
  EXPECT_EQ(told(*victim, prompt), "Sent to Builder");
  EXPECT_EQ(told(*victim, {{"type", "approve"}, {"item", peer()}, {"prompt", question}}), "Approved Builder");
  const auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].bytes, "again\r");
  EXPECT_EQ(typed[1].bytes, "y\r");
  EXPECT_TRUE(floods_heard(*victim).empty());
  EXPECT_EQ(window().held(companion_client::seal::ReplayClass::Prompt), companion_client::seal::kMaxEntries + 2);
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
