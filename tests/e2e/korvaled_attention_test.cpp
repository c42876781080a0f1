// A desktop subscribed to a real korvaled's attention: the snapshot of every
// terminal, then the changes, read from what the terminals show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "korvaled/testing/test_client.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
namespace hwa = host_wire::attention;

// The korvaled of this build, unless KORVALED_BIN names another one.
const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

std::uint64_t create(WireClient& client, std::string peer, std::string script, std::string agent) {
  terminal::op::Create create;
  create.peer_id = std::move(peer);
  create.program = terminal::program::Command{"/bin/sh", {"-c", std::move(script)}};
  create.columns = 80;
  create.rows = 24;
  create.agent = std::move(agent);
  auto created = client.terminal(create);
  if (!created || !std::holds_alternative<terminal::result::Created>(*created)) {
    ADD_FAILURE() << "terminal not created";
    return 0;
  }
  return std::get<terminal::result::Created>(*created).terminal_id;
}

// The next pushed status of the peer in `state`.
std::optional<hwa::Status> pushed(WireClient& client, const std::string& peer, hwa::State state) {
  auto frame = client.push(
      [&](const hw::FrameBody& b) {
        const auto* update = std::get_if<body::Attention>(&b);
        if (update == nullptr || update->payload.peer_id != peer) return false;
        const auto* changed = std::get_if<hwa::event::StatusChanged>(&update->payload.event);
        return changed != nullptr && changed->status.state == state;
      },
      20s);
  if (!frame) return std::nullopt;
  return std::get<hwa::event::StatusChanged>(std::get<body::Attention>(*frame).payload.event).status;
}

TEST(KorvaledAttention, SnapshotFirstThenAPromptOnScreenGoesToWaiting) {
  ASSERT_TRUE(kProgramChosen);
  test_support::TempDir temp;
  auto service = ServiceProcess::start(temp.path());
  ASSERT_TRUE(service) << service.error();
  auto desk = (*service)->attached("desk-a");
  ASSERT_TRUE(desk);
  const std::uint64_t shell = create(*desk, "w1:c1:1", "sleep 100", "shell");
  ASSERT_NE(shell, 0u);

  const auto snapshot = desk->call(body::AttentionSubscribe{});
  ASSERT_TRUE(snapshot && std::holds_alternative<body::AttentionSnapshot>(*snapshot));
  const auto& items = std::get<body::AttentionSnapshot>(*snapshot).items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].peer_id, "w1:c1:1");
  EXPECT_TRUE(std::holds_alternative<hwa::event::StatusChanged>(items[0].event));

  // An agent stops at a question: once its output has settled, the tick
  // reads the screen and the desktop hears it waits.
  const std::uint64_t agent =
      create(*desk, "w1:c1:2", "printf 'Overwrite config.toml? (y/n) '; read answer; echo done; sleep 100", "aider");
  ASSERT_NE(agent, 0u);
  const auto running = pushed(*desk, "w1:c1:2", hwa::State::Running);
  ASSERT_TRUE(running);
  const auto waiting = pushed(*desk, "w1:c1:2", hwa::State::NeedsApproval);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->reason, "Overwrite config.toml? (y/n)");
  EXPECT_EQ(waiting->source, hwa::Source::Heuristic);

  // The journal keeps it; the answer ends the wait.
  const auto journal = desk->call(body::JournalQuery{0});
  ASSERT_TRUE(journal && std::holds_alternative<body::Journal>(*journal));
  const auto& entries = std::get<body::Journal>(*journal).entries;
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().peer_id, "w1:c1:2");
  EXPECT_EQ(entries.back().state, hwa::State::NeedsApproval);
  auto answered = desk->terminal(terminal::op::Input{agent, hw::Bytes("y\r"), 0, false});
  ASSERT_TRUE(answered && std::holds_alternative<terminal::result::Written>(*answered));
  EXPECT_TRUE(pushed(*desk, "w1:c1:2", hwa::State::Running));
}

}  // namespace
