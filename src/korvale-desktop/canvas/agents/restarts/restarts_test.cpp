// Restarting, switching and stopping agents: on a hub whose job channel and
// input queue the test reads (testing/agents_rig.h).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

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
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/agents_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas::agents::restarts {
namespace {

using namespace std::chrono_literals;
using namespace korvale_desktop::testing::agents_rig;

// ---- restarting

TEST(CanvasRelaunch, ARestartWaitingForItsKeyKeepsTheOldTerminalUntilTheKeyIsRead) {
  // The account id is what makes this launch depend on a key. While that key is still being read,
  // relaunch gets an error whose waiting() is true instead of a launch.
  auto claude = agent(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  Rig rig({claude});
  const std::string peer = rig.view->peer_id(rig.id(2));
  // What asked() returns covers only the jobs since the previous call: the create job seen here is
  // gone from the later reads, which expect an empty list.
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{peer});
  rig.runs(rig.id(2));

  rig.keychain.says = Keychain::Says::Reading;
  // No request is passed and none is pending, so relaunch falls back to Restart::plain(), whose
  // reading is the status expected below. The request is parked before hands_.replace is reached,
  // which is why the hub sees no job.
  rig.view->agents().restarts().restart_as(rig.id(2));
  auto asked = rig.asked();
  EXPECT_TRUE(asked.replaced.empty() && asked.closed.empty() && asked.stopped.empty());
  EXPECT_TRUE(rig.view->agents().running(rig.id(2)));
  EXPECT_EQ(rig.view->agents().restarts().status(rig.id(2)), "Restarting… reading its key from the keychain");
  // Status and note come from different places: the status is the reading of the parked Restart,
  // the note is the launch error's own text.
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)), (NodeNote{NodeNote::Kind::Waiting, "reading the key of work"}));

  // Every refresh tries again; the hub is asked nothing while it waits.
  rig.view->periodic().refresh_terminals();
  // A sync during the wait must not create a terminal beside the one that is still running.
  rig.view->agents().sync_terminals();
  asked = rig.asked();
  EXPECT_TRUE(asked.replaced.empty() && asked.created.empty() && asked.closed.empty());
  // A retry works on a copy of the pending entry and stores it again when the key is still not
  // there, so the status outlives any number of refreshes.
  EXPECT_TRUE(rig.view->agents().restarts().status(rig.id(2)));

  // Once the launch no longer waits, relaunch drops the pending entry and the Waiting note before
  // it replaces the terminal. Both are therefore gone after this one refresh.
  rig.keychain.says = Keychain::Says::Gives;
  rig.view->periodic().refresh_terminals();
  asked = rig.asked();
  EXPECT_EQ(asked.replaced, std::vector<std::string>{peer}) << "the same peer id, replaced in one job";
  EXPECT_TRUE(asked.created.empty() && asked.closed.empty());
  EXPECT_EQ(rig.view->agents().restarts().status(rig.id(2)), std::nullopt);
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)), std::nullopt);
  // With the entry erased, retry_pending collects no id for this node, so a further refresh cannot
  // restart the new terminal.
  rig.view->periodic().refresh_terminals();
  EXPECT_TRUE(rig.asked().replaced.empty()) << "a restart that was made is not made again";
}

TEST(CanvasRelaunch, ARestartOntoAnotherKeySaysWhichKeyWhileItIsReadAndOnceItStarted) {
  // The key number in the texts counts from 1, the deque from 0: key 2 of 3 is index 1, so the
  // keys left to try are index 2 and then index 0. on_key leaves put_back at Nothing; a caller
  // that wants its old key returned on a refusal has to set it.
  const Restart made = Restart::on_key("Claude", 2, 3, "Claude restarted on key 2 of 3", {2, 0});
  EXPECT_EQ(made, (Restart{.reading = "Restarting on key 2 of 3… reading it from the keychain",
                           .put_back = Restart::Nothing{},
                           .restart_notice = "Claude: restarting on key 2 of 3…",
                           .done_text = "Claude restarted on key 2 of 3",
                           .keys = {2, 0}}));

  auto claude = agent(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  Rig rig({claude});
  rig.runs(rig.id(2));
  (void)rig.asked();
  rig.keychain.says = Keychain::Says::Reading;
  // The restart notice is shown only when the request is handed in and has to wait. Retries pass
  // no request, so they do not overwrite the canvas notice at each refresh.
  rig.view->agents().restarts().restart_as(rig.id(2), made);
  EXPECT_EQ(rig.view->agents().restarts().status(rig.id(2)), "Restarting on key 2 of 3… reading it from the keychain");
  EXPECT_EQ(rig.view->notice().text(), "Claude: restarting on key 2 of 3…");
  EXPECT_TRUE(rig.asked().replaced.empty());

  rig.keychain.says = Keychain::Says::Gives;
  rig.view->periodic().refresh_terminals();
  EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{rig.view->peer_id(rig.id(2))});
  // The whole Restart was parked, done_text included, so the retry can still announce the result.
  // That text is set only after replace has returned true.
  EXPECT_EQ(rig.view->notice().text(), "Claude restarted on key 2 of 3");
}

// A draft started by a restart (Configure… → Save and restart, or the
// menu's Restart) runs: it is no draft any more, so the canvas saved now
// starts it again at the next opening and counts it as running.
TEST(CanvasRelaunch, ADraftStartedByARestartIsNoDraftAnyMore) {
  // Both ways of starting a draft have to end with the draft flag cleared. relaunch does this
  // itself after a successful replace, so neither caller needs to.
  const struct {
    const char* how;
    std::function<void(Rig&, NodeId)> start;
  } cases[] = {
      {"Save and restart",
       [](Rig& rig, NodeId id) {
         rig.view->agents().sheet().open(id);
         // ASSERT_TRUE returns from this lambda only; if the sheet did not open, the expectations
         // in the loop below still run.
         ASSERT_TRUE(rig.view->agents().sheet().shown());
         rig.view->agents().sheet().save(true);
       }},
      {"Restart", [](Rig& rig, NodeId id) { rig.view->agents().restarts().restart_as(id); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto codex = agent(2, "Codex", preset::Codex{});
    codex.draft = true;
    // Each case gets its own rig, since the first start would leave the node no draft for the
    // second.
    Rig rig({codex});
    EXPECT_TRUE(rig.asked().created.empty()) << "a draft starts nothing by itself";
    c.start(rig, rig.id(2));
    // The first start of a draft also goes through replace: the job counts as replaced, not
    // created, although no terminal ran before.
    EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{rig.view->peer_id(rig.id(2))});
    EXPECT_FALSE(rig.view->document().find_node(rig.id(2))->draft);
  }
}

TEST(CanvasRelaunch, ARefusedRestartLeavesTheRunningAgentRunningAndSaysWhy) {
  auto claude = agent(2, "Claude", preset::ClaudeCode{});
  claude.agent_account_id = "work";
  Rig rig({claude});
  rig.asked();
  rig.runs(rig.id(2));
  rig.hub.mark_agent(rig.view->peer_id(rig.id(2)), "claude_code");

  // This error is not a waiting one, so relaunch takes its refusal branch: it sets the notice and
  // returns without calling replace.
  rig.keychain.says = Keychain::Says::Refuses;
  rig.view->agents().restarts().restart_as(rig.id(2));
  const auto asked = rig.asked();
  EXPECT_TRUE(asked.replaced.empty() && asked.closed.empty() && asked.stopped.empty());
  EXPECT_TRUE(rig.view->agents().running(rig.id(2)));
  // Nothing follows the reason, because a plain restart has no agent to put back. The "it is still
  // …" ending appears only for a parked switch.
  EXPECT_EQ(rig.view->notice().text(), "Claude was not restarted: Claude Code can't start: its key was revoked");
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)), std::nullopt) << "its terminal runs: nothing covers it";
  EXPECT_EQ(rig.hub.marked_agents().size(), 1u) << "still counted as running";
  EXPECT_EQ(rig.view->agents().restarts().status(rig.id(2)), std::nullopt);
  // The pending entry is erased before the refusal is handled, so a refresh finds nothing to
  // retry.
  rig.view->periodic().refresh_terminals();
  EXPECT_TRUE(rig.asked().replaced.empty()) << "a refusal is not retried";
}

TEST(CanvasRelaunch, SwitchingTheAgentRelaunchesUnderTheSamePeerIdAndARefusedRetryPutsItBack) {
  auto codex = agent(2, "Helper", preset::Codex{});
  Rig rig({codex, agent(3, "Plain", std::nullopt)});
  rig.asked();
  for (uint64_t id : {2, 3}) rig.runs(rig.id(id), id);
  const std::string peer = rig.view->peer_id(rig.id(2));

  rig.view->agents().restarts().set_agent(rig.id(2), preset::GeminiCli{});
  auto asked = rig.asked();
  EXPECT_EQ(asked.replaced, std::vector<std::string>{peer});
  EXPECT_EQ(asked.programs, std::vector<std::string>{"gemini"});
  EXPECT_EQ(rig.node(2).agent_preset, AgentPreset{preset::GeminiCli{}});
  const auto marks = rig.hub.marked_agents();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].agent, "gemini_cli");

  // Back to a shell: its terminal is no longer counted as an agent.
  rig.view->agents().restarts().set_agent(rig.id(2), preset::Shell{});
  EXPECT_EQ(rig.asked().programs, std::vector<std::string>{"login shell"});
  EXPECT_TRUE(rig.hub.marked_agents().empty());

  // A switch whose launch waits for its key and is then refused on a retry:
  // the node runs what it ran before, and the notice says so. (The agent
  // sheet switches and sets the account in one go, so its launch can wait.)
  struct Case {
    uint64_t node;
    std::string title;
    std::string still;
  };
  // Node 2 gets a preset and an account to return to, while node 3 has no preset at all. Together
  // they cover both endings of the notice: the preset's label, and "a shell" when there is none.
  rig.view->agents().restarts().set_agent(rig.id(2), preset::Codex{});
  rig.view->apply({cmd::SetAgentAccount{rig.id(2), "old"}});
  rig.asked();
  for (const Case& c : {Case{2, "Helper", "Codex"}, Case{3, "Plain", "a shell"}}) {
    // Taken by value before the switch, so the commands applied next cannot change what is put
    // back and compared.
    const auto before = rig.node(c.node);
    rig.view->apply(
        {cmd::SetAgentPreset{rig.id(c.node), preset::ClaudeCode{}}, cmd::SetAgentAccount{rig.id(c.node), "work"}});
    rig.keychain.says = Keychain::Says::Reading;
    // The first call has to wait, not be refused: relaunch puts the agent back only when it runs
    // without a request, that is, on a retry of the parked one.
    rig.view->agents().restarts().relaunch(
        rig.id(c.node),
        Restart{.reading = "switching",
                .put_back = Restart::Agent{before.agent_preset, before.agent_account_id, before.agent_session}});
    EXPECT_EQ(rig.view->agents().restarts().status(rig.id(c.node)), "switching");
    rig.keychain.says = Keychain::Says::Refuses;
    rig.view->periodic().refresh_terminals();
    EXPECT_EQ(rig.view->notice().text(),
              fmt::format("{} was not restarted: Claude Code can't start: its key was revoked; it is still {}", c.title,
                          c.still));
    // Preset, session and account are restored by three separate commands, so each is checked by
    // itself.
    EXPECT_EQ(rig.node(c.node).agent_preset, before.agent_preset) << c.title;
    EXPECT_EQ(rig.node(c.node).agent_session, before.agent_session) << c.title;
    EXPECT_EQ(rig.node(c.node).agent_account_id, before.agent_account_id) << c.title;
    auto after = rig.asked();
    EXPECT_TRUE(after.replaced.empty() && after.closed.empty()) << c.title;
    EXPECT_TRUE(rig.view->agents().running(rig.id(c.node)));
    EXPECT_EQ(rig.view->agents().restarts().status(rig.id(c.node)), std::nullopt);
  }
}

TEST(CanvasRelaunch, StoppingANodeEndsItsTerminalUntilItIsRestarted) {
  Rig rig({agent(2, "Claude", preset::ClaudeCode{}), agent(3, "Idle", preset::Codex{})});
  rig.asked();
  rig.runs(rig.id(2));
  const std::string peer = rig.view->peer_id(rig.id(2));
  rig.hub.mark_agent(peer, "claude_code");

  rig.view->agents().restarts().stop_now(rig.id(2));
  EXPECT_EQ(rig.asked().stopped, std::vector<std::string>{peer});
  for (const auto& mark : rig.hub.marked_agents()) EXPECT_NE(mark.peer_id, peer) << "no longer counted";
  // The label says where it was stopped: from its own menu, not the usage panel.
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)),
            (NodeNote{NodeNote::Kind::NotLaunched,
                      "stopped from its menu (Stop agent). Right-click it and choose Restart to run it again"}));
  ASSERT_EQ(rig.audited.size(), 1u);
  EXPECT_EQ(rig.audited[0], audit::Action::agent_stopped("claude_code", "main", "Claude").to_json());
  rig.view->agents().sync_terminals();
  EXPECT_TRUE(rig.asked().created.empty()) << "a stopped node is not started again by itself";

  // One that does not run: said so, and labelled stopped all the same.
  rig.view->agents().restarts().stop_now(rig.id(3));
  // Node 3 has no running terminal, so the hub is sent no stop job; the user gets a notice
  // instead.
  EXPECT_TRUE(rig.asked().stopped.empty());
  EXPECT_EQ(rig.view->notice().text(), "It had already stopped");
  EXPECT_EQ(rig.view->agents().node_note(rig.id(3))->kind, NodeNote::Kind::NotLaunched);
  rig.view->agents().options().set_account(rig.id(3), "work");
  EXPECT_TRUE(rig.asked().created.empty()) << "a new account does not start a stopped node";

  rig.view->agents().restarts().restart_as(rig.id(2));
  EXPECT_EQ(rig.asked().replaced, std::vector<std::string>{peer});
  // relaunch itself erases only Waiting notes, so this checks that the stopped label, a
  // NotLaunched note, also goes when the node is restarted.
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)), std::nullopt);
}

// One the usage panel's list stopped says so, and a new account does not
// start it again.
TEST(CanvasRelaunch, ANodeStoppedFromTheUsagePanelSaysSo) {
  Rig rig({agent(2, "Claude", preset::ClaudeCode{})});
  rig.asked();
  rig.runs(rig.id(2));
  const std::string peer = rig.view->peer_id(rig.id(2));
  // The peer id is put straight into the hub's stopped set and stop_now is never called. The label
  // must therefore come from the sync that finds the ended terminal, and its text names the panel,
  // not the node's menu.
  stage_of(rig.hub).stopped().with([&](auto& stopped) { stopped.insert(peer); });
  rig.ends(rig.id(2));
  rig.view->agents().sync_terminals();
  EXPECT_EQ(rig.view->agents().node_note(rig.id(2)),
            (NodeNote{NodeNote::Kind::NotLaunched,
                      "stopped from Usage \u2192 Running agents. Right-click it and choose Restart to run it again"}));
  rig.view->agents().options().set_account(rig.id(2), "work");
  EXPECT_TRUE(rig.asked().created.empty());
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::restarts
