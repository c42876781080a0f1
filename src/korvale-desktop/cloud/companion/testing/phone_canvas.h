#pragma once

// A canvas whose agents' terminals the host runs, the desktop's companion on
// the stand-in relay with one pairing, and a phone written from the protocol
// alone (tests/companion's ProtocolPhone) on it: the fixture of the tests
// that answer agents from a phone through a relay that may misbehave.
//
//   class MyTest : public testing::PhoneCanvas {};
//   TEST_F(MyTest, Approves) {
//     start();
//     rig.status(builder, State::NeedsApproval, 10, "Allow edit? (y/n)");
//     ASSERT_TRUE(shown("q10"));                         // the item "<peer id>#q10"
//     EXPECT_EQ(answer_to(approve()), "Approved Builder");  // names the item it shows
//   }
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "companion_client/client.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/cloud/companion/testing/rig.h"
#include "korvale-desktop/testing/attention_rig.h"
#include "protocol_phone.h"

namespace korvale_desktop::cloud::companion::testing {

class PhoneCanvas : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  static uint64_t wall_ms() { return companion_client::now_ms(); }

  // Made before the companion, so a test may first set its data folder.
  Rig world;
  korvale_desktop::testing::AttentionRig rig;
  model::NodeId builder = add_agent("Builder", 0, 7);
  std::shared_ptr<Shared> shared;
  companion_client::seal::Pairing pairing = *companion_client::seal::Pairing::generate();
  std::unique_ptr<companion_standin::ProtocolPhone> phone;

  model::NodeId add_agent(std::string title, float x, uint64_t terminal) {
    const auto id = rig.add(std::move(title), x);
    rig.runs(id, terminal);
    return id;
  }
  // The companion with its data in `data`, and the phone on the relay.
  void start(std::optional<std::filesystem::path> data = std::nullopt) {
    if (data) world.data = *data;
    start_companion();
    phone = another_phone();
  }
  // The desktop's companion (again, as after a restart of the desktop: the
  // last one saved and dropped first), its pairing live.
  void start_companion() {
    if (shared) {
      save_at_exit(*shared);
      shared.reset();
    }
    shared = world.make_companion();
    std::lock_guard lock(shared->mutex);
    // What the last run kept (its replay window among it), as the keychain
    // fetch takes it in once it has read the secret.
    auto& pending = shared->value.pending;
    const auto kept = std::ranges::find(pending, pairing.channel(), &PairingMeta::id);
    PairingMeta meta{.id = pairing.channel(), .created_ms = 1};
    if (kept != pending.end()) {
      meta = *kept;
      pending.erase(kept);
    }
    auto live = shared->value.connect(std::move(meta), pairing);
    shared->value.lives.push_back(std::move(*live));
  }
  // One more device opening the pairing's link.
  std::unique_ptr<companion_standin::ProtocolPhone> another_phone(std::optional<std::string> sender = std::nullopt) {
    auto made = std::make_unique<companion_standin::ProtocolPhone>(world.relay.url(), pairing.code(), world.ca.ca_file,
                                                                   std::move(sender));
    EXPECT_TRUE(test_support::wait_until([&] { return made->joined() || made->failure(); }));
    EXPECT_FALSE(made->failure()) << *made->failure();
    return made;
  }
  void tick() { rig.view->agents().approvals().companion_tick(canvas::Clock::now(), shared); }
  std::string peer(model::NodeId node) const { return rig.view->peer_id(node); }

  // The item the phone's last state shows the node waiting under; none when
  // it shows the node not waiting, or no state came yet.
  std::optional<std::string> shown_item(const companion_standin::ProtocolPhone& on, model::NodeId node) const {
    const auto states = on.of_type("state");
    if (states.empty()) return std::nullopt;
    for (const json& n : states.back()["needs_you"]) {
      const std::string item = n.value("item", std::string());
      if (item == peer(node) || item.starts_with(peer(node) + "#")) return item;
    }
    return std::nullopt;
  }
  // The question of that item: what follows the peer id and "#".
  std::optional<std::string> showing(const companion_standin::ProtocolPhone& on, model::NodeId node) const {
    auto item = shown_item(on, node);
    if (!item) return std::nullopt;
    return item->size() > peer(node).size() ? item->substr(peer(node).size() + 1) : std::string();
  }
  // Ticks until the phone's last state shows the node waiting on `question`.
  bool shown(const std::string& question, std::optional<model::NodeId> node = std::nullopt) {
    return test_support::wait_until(
        [&] {
          tick();
          return showing(*phone, node.value_or(builder)) == question;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(10));
  }
  // Sends `message`; ticks until the desktop's notice reaches the phone.
  std::string answer_to(const json& message, std::optional<uint64_t> at_ms = std::nullopt) {
    const size_t before = phone->of_type("notice").size();
    phone->send(message, at_ms);
    return next_notice(before);
  }
  // Ticks until the phone holds more than `before` notices; the last.
  std::string next_notice(size_t before) {
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          tick();
          return phone->of_type("notice").size() > before;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(10)));
    const auto notices = phone->of_type("notice");
    return notices.empty() ? "" : notices.back().value("text", std::string());
  }
  // Waits, without a tick, until the relay threads have handed the
  // companion `n` approvals and denials in all.
  bool answers_arrived(size_t n) {
    return test_support::wait_until([&] {
      std::shared_ptr<Inbox> inbox;
      {
        std::lock_guard lock(shared->mutex);
        inbox = shared->value.inbox;
      }
      std::lock_guard lock(inbox->mutex);
      size_t got = 0;
      for (const auto& [id, event] : inbox->events) {
        const auto* message = std::get_if<companion_client::CloudRelayEvent::Message>(&event.value);
        got += message != nullptr && (message->message.get_if<companion_wire::Message::Approve>() != nullptr ||
                                      message->message.get_if<companion_wire::Message::Deny>() != nullptr);
      }
      return got >= n;
    });
  }
  // What a phone written from the protocol sends for the node's row as its
  // last state shows it: the item alone (the bare peer id when it shows none).
  json approve(std::optional<model::NodeId> node = std::nullopt) const { return answer("approve", node); }
  json deny(std::optional<model::NodeId> node = std::nullopt) const { return answer("deny", node); }
  json answer(const std::string& type, std::optional<model::NodeId> node) const {
    const model::NodeId of = node.value_or(builder);
    return {{"type", type}, {"item", shown_item(*phone, of).value_or(peer(of))}};
  }
};

}  // namespace korvale_desktop::cloud::companion::testing
