// Each pairing's replay window outlives the desktop: what one run accepted
// is refused by the next, and a kept window that does not read costs only
// the window, never the pairing.
#include <gtest/gtest.h>

#include "diag/logging.h"
#include "diag/testing/logged.h"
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
  ASSERT_TRUE(testing::tick_until(shared, {}, [&] { return !commands.empty(); }, &commands));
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
  ASSERT_TRUE(testing::tick_until(shared, {}, [&] { return !commands.empty(); }, &commands));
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

}  // namespace
}  // namespace korvale_desktop::cloud::companion
