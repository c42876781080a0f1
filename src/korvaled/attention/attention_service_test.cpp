/*
 * Runs the attention port over a real registry whose terminals are live shells. Hook events and
 * ticks go in through the port, and their effect is read back from the snapshot, the journal and a
 * subscriber's channel. Terminals are created first, since an event for an unknown one has no
 * effect.
 */
#include "korvaled/attention/attention_service.h"

#include <gtest/gtest.h>

#include "korvaled/testing/terminal_desk.h"

namespace korvaled::attention {
namespace {

using pty::testing::wait_until;
using testing::shell_terminal;
namespace hwa = host_wire::attention;

// Throws, and so fails the test, when there is no item at that position or it holds something
// other than a status change.
hwa::State state_in(const host_wire::body::AttentionSnapshot& snapshot, std::size_t at) {
  return std::get<hwa::event::StatusChanged>(snapshot.items.at(at).event).status.state;
}

TEST(AttentionService, HookEventsNameTheirTerminalByPeerOrNumber) {
  auto registry = std::make_shared<terminals::Registry>(1);
  auto port = over_registry(registry);
  for (const char* peer : {"w:c:1", "w:c:2"}) {
    auto request = shell_terminal("sleep 100", peer);
    request.kind = terminals::AttentionKind::AgentHooks;
    ASSERT_TRUE(registry->create(std::move(request)));
  }
  auto updates = std::make_shared<sys::Channel<hwa::AttentionUpdate>>();
  port->subscribe(updates);

  // Events without a name of their own or in the payload, and terminals
  // that do not exist, change nothing.
  port->hook_event("w:c:1", "", R"({"tool_name":"Bash"})");
  port->hook_event("w:c:1", "", "not json");
  port->hook_event("w:c:7", "Stop", R"({"hook_event_name":"Stop"})");
  // All digits, so it is looked up as a terminal number and not as a peer address. No terminal has
  // number 7, while "2" further down reaches w:c:2.
  port->hook_event("7", "Stop", R"({"hook_event_name":"Stop"})");
  EXPECT_FALSE(updates->try_recv());

  port->hook_event("w:c:1", "PermissionRequest",
                   R"({"hook_event_name":"PermissionRequest","tool_input":{"command":"make"},)"
                   R"("tool_name":"Bash"})");
  // Codex's notify payload names no event: the name it was posted under does.
  port->hook_event("2", "codex-notify",
                   R"({"type":"agent-turn-complete","thread-id":"t-1","last-assistant-message":"All green."})");
  const auto snapshot = port->snapshot();
  ASSERT_EQ(snapshot.items.size(), 2u);
  EXPECT_EQ(state_in(snapshot, 0), hwa::State::NeedsApproval);
  EXPECT_EQ(state_in(snapshot, 1), hwa::State::TurnDone);

  const auto first = updates->try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->peer_id, "w:c:1");
  // Zero asks for the journal from its beginning: one entry for each of the two events that took
  // effect, none for the four before them.
  const auto journal = port->journal_since(0);
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].reason, "wants to run `make`");
  EXPECT_EQ(journal[1].peer_id, "w:c:2");
  EXPECT_EQ(journal[1].reason, "All green.");
}

TEST(AttentionService, TheTickReadsAWaitingAgentsScreen) {
  auto registry = std::make_shared<terminals::Registry>(1);
  auto port = over_registry(registry);
  // The sleep keeps the shell running, with the question as the last thing on its screen.
  auto request = shell_terminal("printf 'Overwrite config.toml? (y/n) '; sleep 100", "w:c:1");
  request.kind = terminals::AttentionKind::Agent;
  ASSERT_TRUE(registry->create(std::move(request)));
  // The shell prints in its own time, so each try ticks again before it reads the state; a single
  // tick could come before the question does.
  ASSERT_TRUE(wait_until([&] {
    port->tick();
    return state_in(port->snapshot(), 0) == hwa::State::NeedsApproval;
  }));
  EXPECT_EQ(std::get<hwa::event::StatusChanged>(port->snapshot().items[0].event).status.reason,
            "Overwrite config.toml? (y/n)");
}

}  // namespace
}  // namespace korvaled::attention
