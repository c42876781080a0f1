// The agents a canvas offers and adding one (testing/agents_rig.h).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/ranges.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/agents/options/options.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/agents/sheet/open_sheet.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/agents_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::agents::programs {
namespace {

using namespace std::chrono_literals;
using namespace korvale_desktop::testing::agents_rig;

// A new agent starts on the user's one account of its program; with two
// the user chooses, and without one it runs on this computer's sign-in.
std::string new_agent_account_case() {
  OwnAccounts own;
  // One Claude Code account, two Codex accounts and none for Gemini CLI: only_account() returns an
  // id when exactly one account matches, so only the first of these presets yields one.
  own.load(R"({"schema_version": 1, "accounts": [
    {"id": "claude-code-1", "preset": "claude_code", "label": "Work", "credential": {"type": "key_pool", "keys": 1}},
    {"id": "codex-1", "preset": "codex", "label": "One", "credential": {"type": "key_pool", "keys": 1}},
    {"id": "codex-2", "preset": "codex", "label": "Two", "credential": {"type": "key_pool", "keys": 1}}]})");
  Rig rig({}, false, nullptr, FirstLook::Answered, own.store);
  rig.view->agents().programs().add_agent_at(preset::ClaudeCode{}, 0, 0);
  rig.view->agents().programs().add_agent_at(preset::Codex{}, 600, 0);
  rig.view->agents().programs().add_agent_at(preset::GeminiCli{}, 1200, 0);
  // The canvas starts empty, so the nodes take ids 1, 2 and 3 in the order they were added.
  const std::pair<std::uint64_t, std::optional<std::string>> expected[] = {
      {1, "claude-code-1"}, {2, std::nullopt}, {3, std::nullopt}};
  for (const auto& [id, account] : expected) {
    if (rig.node(id).agent_account_id != account) {
      return fmt::format("node {} has {}", id, rig.node(id).agent_account_id.value_or("no account"));
    }
  }
  // The session it starts with names that account too.
  const auto& session = rig.node(1).agent_session;
  // A node without a session passes; only a session that names a different account, or none,
  // fails.
  if (session && session->account_id != "claude-code-1") return "the session names another account";
  return "";
}

// The helper returns the first mismatch as text and an empty string when all cases hold, so a
// failure prints which node was wrong.
TEST(CanvasAgents, ANewAgentStartsOnTheUsersOneAccountOfItsProgram) {
  EXPECT_EQ(new_agent_account_case(), "");
}

// ---- offered agents

std::vector<std::pair<std::string, bool>> named(const std::vector<std::pair<AgentPreset, bool>>& offered) {
  // Reduces each preset to its key and keeps the order, so the rows compare as plain values and a
  // change of order fails too.
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& [kind, available] : offered) out.emplace_back(std::string(kind.key()), available);
  return out;
}

TEST(CanvasOfferedAgents, EachAgentIsOfferedWithWhetherItsMachineHasIt) {
  using Row = std::vector<std::pair<std::string, bool>>;
  // `rest` stands for the four agents that this test never expects to be available.
  const auto every = [](bool claude, bool codex, bool gemini, bool rest) {
    return Row{{"claude_code", claude}, {"codex", codex},      {"open_code", rest},   {"grok", rest},
               {"antigravity", rest},   {"copilot_cli", rest}, {"gemini_cli", gemini}};
  };
  // Without a remote binding, offered_agents() returns what the program lookup found on this
  // computer, unchanged.
  Rig local({});
  EXPECT_EQ(named(local.view->agents().programs().offered_agents()), every(true, true, true, false))
      << "the stand-ins here";

  // Claude, Codex and Gemini are found on this computer, yet none may be offered here: until the
  // bound machine answers, every flag is forced to false.
  Rig remote({}, true);
  EXPECT_EQ(named(remote.view->agents().programs().offered_agents()), every(false, false, false, false))
      << "before the machine said";
  remote.view->periodic().tick(remote.now);  // the first heartbeat is due half a second on
  remote.view->periodic().tick(remote.now + kHeartbeat);
  std::vector<hub_job::Programs> asked;
  // Draining takes every queued job; those of other kinds are dropped, and the question about
  // programs is kept with its reply channel.
  for (auto& job : remote.drain()) {
    if (auto* programs = std::get_if<hub_job::Programs>(&job)) asked.push_back(std::move(*programs));
  }
  // Two ticks must ask just once, and the next line needs that element to exist.
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_TRUE(asked[0].reply.send(std::vector<std::string>{"codex"}));
  // The answer waits in the channel until a later tick takes it; only then does
  // installed_programs() hold a value.
  remote.view->periodic().tick(remote.now + 2 * kHeartbeat);
  EXPECT_EQ(remote.view->agents().programs().installed_programs(), (std::optional<std::set<std::string>>{{"codex"}}));
  // The machine named only `codex`, so Claude and Gemini stay unavailable although this computer
  // has them: its answer replaces the local result and is not merged with it.
  EXPECT_EQ(named(remote.view->agents().programs().offered_agents()), every(false, true, false, false));
}

TEST(CanvasOfferedAgents, AnAddedAgentGetsAFreeTitleItsPresetAndTheSelection) {
  // Both titles block the new agent's name: "claude code" takes "Claude Code" despite its case and
  // its Codex preset, and "Claude Code 2" takes the next, which leaves "Claude Code 3".
  auto lower = agent(2, "claude code", preset::Codex{});
  auto second = agent(3, "Claude Code 2", std::nullopt);
  Rig rig({lower, second});
  // Takes the jobs sent for the two agents already there, so that each later asked() reports just
  // the node added in its round.
  rig.asked();
  struct Case {
    AgentPreset kind;
    std::string title;
    // Empty for a shell, because add_agent_at() sets no preset on a plain terminal.
    std::optional<AgentPreset> stored;
  };
  // The order matters: the nodes stay on the canvas, so the second shell finds "Terminal" taken
  // and becomes "Terminal 2".
  const std::vector<Case> cases = {
      {preset::ClaudeCode{}, "Claude Code 3", preset::ClaudeCode{}},
      {preset::Shell{}, "Terminal", std::nullopt},
      {preset::Shell{}, "Terminal 2", std::nullopt},
      {preset::Custom{"tool", {"-x"}}, "Custom command", preset::Custom{"tool", {"-x"}}},
  };
  // Each at a point of its own, clear of the two agents (at 1200 and
  // 1800): one added onto another moves beside it.
  float x = 4000;
  for (const Case& c : cases) {
    x += 2000;
    rig.view->agents().programs().add_agent_at(c.kind, x, 60);
    // Adding selects the new node alone, replacing the previous round's selection. The first
    // element is therefore the new node, and reading it needs a selection that is not empty.
    ASSERT_EQ(rig.view->controller().selection.size(), 1u);
    const auto& node = rig.node(rig.view->controller().selection.begin()->value);
    EXPECT_EQ(node.title, c.title);
    EXPECT_EQ(node.agent_preset, c.stored) << c.title;
    // At the point, as the canvas's grid places it.
    EXPECT_NEAR(node.x, x, 24);
    EXPECT_NEAR(node.y, 60, 24);
    EXPECT_NEAR(node.width, kAgentWidth, 24);
    EXPECT_NEAR(node.height, kAgentHeight, 24);
    // No tick comes before this: add_agent_at() syncs the terminals itself, for shells as well as
    // agents.
    EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(node.id)}) << "started at once";
  }
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::programs
