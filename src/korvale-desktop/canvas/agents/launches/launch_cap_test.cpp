// The concurrency caps that hold an agent launch back (testing/agents_rig.h).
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

namespace korvale_desktop::canvas::agents::launches {
namespace {

using namespace std::chrono_literals;
using namespace korvale_desktop::testing::agents_rig;

// ---- concurrency caps

constexpr std::string_view kOneCodexRuns =
    "Waiting: 1 Codex agent is already running (the cap; change it, or stop one, under Usage)";

// Takes one held launch through its whole life: refused at the cap, kept waiting over further
// passes, then started when the slot is freed. The note, the waiting time and the hold must appear
// together and go together.
TEST(CanvasCaps, ALaunchBeyondTheCapWaitsWithItsNoteAndStartsOnceTheRunningOneStops) {
  Rig rig({agent(1, "First", preset::Codex{})});
  // Without a stored cap hold_of lets every launch go once the hubs are connected, so the case
  // ends here if storing it fails.
  ASSERT_FALSE(rig.cap_store->set("codex", 1));
  rig.runs(rig.id(1));
  // The checks that follow expect this list to be empty again, so each read covers the requests
  // made since the one before.
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(rig.id(1))});

  rig.view->agents().programs().add_agent_at(preset::Codex{}, 0, 1000);
  const NodeId second = rig.id(2);
  ASSERT_EQ(rig.node(2).title, "Codex");
  EXPECT_TRUE(rig.asked().created.empty());
  // One Codex agent runs and the cap is 1. Since 1 < 1 is false, hold_of returns a hold with the
  // note, in its singular form because the cap is 1.
  EXPECT_EQ(rig.view->agents().node_note(second), (NodeNote{NodeNote::Kind::Waiting, std::string(kOneCodexRuns)}));
  const auto held = rig.view->agents().launches().held_since(second);
  ASSERT_TRUE(held);
  EXPECT_TRUE(rig.view->agents().launches().holds());

  // Passes while the first runs leave it waiting since the same moment.
  rig.view->agents().sync_terminals();
  rig.view->periodic().refresh_terminals();
  EXPECT_TRUE(rig.asked().created.empty());
  // Each pass asks cap_allows again, but try_emplace keeps the first time, so the wait is measured
  // from the first refusal.
  EXPECT_EQ(rig.view->agents().launches().held_since(second), held);

  // Stopping the first frees the slot: the hub's wake when its terminal
  // ended brings the pass that starts the held one.
  rig.view->agents().restarts().stop_now(rig.id(1));
  rig.ends(rig.id(1));
  rig.view->periodic().refresh_terminals();
  // Only the second agent is asked for: the pass that fills the free slot must not start the
  // stopped one again.
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(second)});
  EXPECT_EQ(rig.view->agents().node_note(second), std::nullopt);
  EXPECT_EQ(rig.view->agents().launches().held_since(second), std::nullopt);
  EXPECT_FALSE(rig.view->agents().launches().holds());
}

TEST(CanvasCaps, ACustomCommandOrAProgramWithoutACapIsNeverHeld) {
  Rig rig({});
  write_program(rig.bin() / "mytool");
  // A cap written under the custom key holds no custom command.
  ASSERT_FALSE(rig.cap_store->set("custom", 1));
  // Two of each program, because a cap of 1 wrongly applied would show only at the second launch.
  for (int i = 0; i < 2; ++i) {
    rig.view->agents().programs().add_agent_at(preset::Custom{"mytool", {}}, 0, 1000.0f * static_cast<float>(i));
    rig.view->agents().programs().add_agent_at(preset::Codex{}, 600, 1000.0f * static_cast<float>(i));
  }
  // Two custom and two Codex launches make four. Custom commands pass before any cap is looked up,
  // and Codex has no cap stored. Both still depend on the hub being connected, as an incomplete
  // census holds even a custom command.
  EXPECT_EQ(rig.asked().created.size(), 4u);
  for (uint64_t id = 1; id <= 4; ++id) EXPECT_EQ(rig.view->agents().node_note(rig.id(id)), std::nullopt) << id;
  EXPECT_FALSE(rig.view->agents().launches().holds());
}

// The cap counts the program's agents that run now on any canvas of every
// host, and only those: one remembered from a machine that does not answer,
// or one already being stopped, holds no slot.
TEST(CanvasCaps, OnlyAgentsThatRunNowFillTheCap) {
  Rig rig({});
  ASSERT_FALSE(rig.cap_store->set("codex", 1));
  crew::census::HostSet box{crew::census::target::Ssh{"box", 22}, sys::now_ms(), 77, false, {}};
  // A Codex row known only from memory. If it were counted, the launch at the end of this case
  // would stay held, as 1 < 1 is false.
  box.agents.push_back({"w:far:1", "codex", "Far away", "Far"});
  rig.census.set_remembered({{"ssh:box:22", box}});
  // Makes sure the remembered row is in the census, so that the later start proves it was skipped
  // and not merely absent.
  ASSERT_EQ(rig.census.entries().size(), 1u);
  stage_of(rig.hub).listed().with([](machines::terminal_hub::Listing& listing) {
    listing.agents_reported = true;
    // This peer belongs to another canvas but runs the same program on the rig's hub, so it alone
    // brings the count to the cap.
    listing.terminals.push_back({"w:other:3", "codex", "desk-test"});
  });

  rig.view->agents().programs().add_agent_at(preset::Codex{}, 0, 0);
  EXPECT_TRUE(rig.asked().created.empty()) << "the other canvas's agent fills the cap";
  EXPECT_EQ(rig.view->agents().node_note(rig.id(1)), (NodeNote{NodeNote::Kind::Waiting, std::string(kOneCodexRuns)}));

  // The terminal stays in the listing and is only marked as stopped. The count drops from 1 to 0
  // because running_agents leaves out a peer that is leaving, without waiting for its row to go.
  stage_of(rig.hub).stopped().with([](auto& stopped) { stopped.insert("w:other:3"); });
  rig.view->periodic().refresh_terminals();
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(rig.id(1))});
  EXPECT_EQ(rig.view->agents().node_note(rig.id(1)), std::nullopt);
}

// Agents this run did not start are known only once every host listed its
// terminals: until then an agent launch waits, without a note.
TEST(CanvasCaps, AnAgentWaitsSilentlyUntilEveryHostListedItsTerminals) {
  Rig rig({});
  // No cap is stored in this case. A hub that is still starting makes the census incomplete, and
  // hold_of then returns a hold before it looks at program or cap.
  stage_of(rig.hub).state().set(machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Starting{}});
  rig.view->agents().programs().add_agent_at(preset::Codex{}, 0, 0);
  rig.view->agents().programs().add_agent_at(preset::Shell{}, 600, 0);
  EXPECT_EQ(rig.asked().created, std::vector<std::string>{rig.view->peer_id(rig.id(2))}) << "a shell is no agent";
  EXPECT_EQ(rig.view->agents().node_note(rig.id(1)), std::nullopt);
  // With no note on the node, the recorded time is what shows that the launch is held and not
  // lost.
  EXPECT_TRUE(rig.view->agents().launches().held_since(rig.id(1)));

  stage_of(rig.hub).state().set(machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}});
  rig.view->periodic().refresh_terminals();
  // Looks for exactly one request for this peer, whatever else the list holds, so a launch
  // repeated after the wait would fail here.
  EXPECT_TRUE(std::ranges::count(rig.asked().created, rig.view->peer_id(rig.id(1))) == 1);
  EXPECT_FALSE(rig.view->agents().launches().holds());
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::launches
