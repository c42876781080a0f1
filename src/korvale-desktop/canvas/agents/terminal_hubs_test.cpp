// Which hub a terminal node's terminal is started on: the one that serves
// the node, through every later pass, whether the node is on this computer,
// on an attached machine or on a held one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_core/registry/hosts.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

using namespace std::chrono_literals;
using korvale_desktop::testing::QuietHub;
using machines::terminal_hub::TerminalHub;
using test_support::TempDir;

model::StoredNode shell(std::uint64_t id, std::optional<std::string> host) {
  model::StoredNode n;
  n.id = NodeId{id};
  n.kind = model::NodeKind::Terminal;
  n.title = "shell " + std::to_string(id);
  n.width = 480;
  n.height = 440;
  n.host = std::move(host);
  return n;
}

model::HostBinding binding(std::string key) {
  model::HostBinding b;
  b.key = key;
  b.ssh.host_alias = key + ".example";
  b.project_root = "/srv/app";
  return b;
}

TEST(TerminalHubs, EachTerminalStartsOnceOnTheHubThatServesItsNodeAndStaysThere) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  auto held = QuietHub::make();
  model::WorkspaceDocument document;
  document.hosts = {binding("lab"), binding("held")};
  document.nodes = {shell(1, std::nullopt), shell(2, "lab"), shell(3, "held")};
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  auto view = CanvasView::create(std::move(opened), korvale_desktop::testing::main_canvas_entry("S"),
                                 ViewDeps{.hub = home.hub});
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  slots["held"].hub = held.hub;
  slots["held"].held = "held for the test";
  view->machines().set(std::move(slots));

  std::map<std::string, std::vector<std::string>> sent;
  for (int pass = 0; pass < 3; ++pass) {
    view->agents().sync_terminals();
    for (auto [name, hub] : {std::pair{"home", &home}, std::pair{"lab", &lab}, std::pair{"held", &held}}) {
      for (auto& job : hub->terminal_jobs()) sent[name].push_back(std::move(job));
    }
  }

  struct Case {
    std::uint64_t node;
    const char* hub;
    std::vector<std::string> jobs;       // what that hub was asked, all passes
    std::optional<std::string> waiting;  // the node's waiting note
  };
  const std::vector<Case> cases = {
      {1, "home", {"create S:main:1"}, std::nullopt},
      {2, "lab", {"create S:main:2"}, std::nullopt},
      {3, "held", {}, "held for the test"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sent[c.hub], c.jobs) << "node " << c.node;
    const auto note = view->agents().node_note(NodeId{c.node});
    if (c.waiting) {
      EXPECT_EQ(note, (NodeNote{NodeNote::Kind::Waiting, *c.waiting})) << "node " << c.node;
    } else {
      EXPECT_FALSE(note) << "node " << c.node << ": " << note->text;
    }
  }
}

// Keys typed into a machine's terminal while its link is cut are not sent:
// they are taken (no canvas shortcut sees them) and the user is told once
// for the cut, not once a key.
TEST(TerminalHubs, KeysTypedIntoACutMachinesTerminalAreToldOnceAndNotSent) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  stage_of(lab.hub).state().set(machines::terminal_hub::hub_state::Failed{"lab: the link was cut. Retrying in 2 s."});
  model::WorkspaceDocument document;
  document.hosts = {binding("lab")};
  document.nodes = {shell(1, "lab")};
  auto view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false},
                                 korvale_desktop::testing::main_canvas_entry("S"), ViewDeps{.hub = home.hub});
  view->machines().set({{"lab", MachineSlot{.hub = lab.hub}}});
  HubTerminals terminals(view->shared_agents());

  for (const char* key : {"l", "s", "\r"}) EXPECT_TRUE(terminals.send_input(NodeId{1}, key)) << key;
  const auto told = lab.hub.take_notices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told.front(), "The terminal service isn't connected, so what you typed didn't reach the terminal.");
  EXPECT_EQ(lab.hub.input_notice(), told.front());
  EXPECT_TRUE(home.hub.take_notices().empty());
}

// Where a terminal on an attached machine starts, or why it cannot: its
// slot and hub first, then the document's binding and its check.
TEST(TerminalHubs, AMachinesTerminalStartsInItsProjectFolderOrSaysWhyNot) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  auto bad_hub = QuietHub::make();
  model::WorkspaceDocument document;
  model::HostBinding bad = binding("bad");
  bad.project_root = "srv/app";
  document.hosts = {binding("lab"), binding("down"), binding("quiet"), bad};
  for (std::uint64_t id = 1; id <= 6; ++id) document.nodes.push_back(shell(id, std::nullopt));
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  auto view = CanvasView::create(std::move(opened), korvale_desktop::testing::main_canvas_entry("S"),
                                 ViewDeps{.hub = home.hub});
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  slots["down"].problem = "down: ssh said no";
  slots["quiet"];
  slots["bad"].hub = bad_hub.hub;
  slots["gone"].hub = lab.hub;  // a slot whose binding left the document
  view->machines().set(std::move(slots));

  struct Case {
    const char* machine;
    std::optional<std::string> cwd;    // started there
    std::optional<std::string> error;  // or refused with this
  };
  const std::vector<Case> cases = {
      {"lab", "/srv/app", std::nullopt},
      {"ghost", std::nullopt, "ghost is not attached to this canvas"},
      {"gone", std::nullopt, "gone is not attached to this canvas"},
      {"down", std::nullopt, "down: ssh said no"},
      {"quiet", std::nullopt, "quiet is not connected"},
  };
  for (const Case& c : cases) {
    model::StoredNode node = shell(1, c.machine);
    const auto launch = view->agents().launches().spec_for(node);
    if (c.cwd) {
      ASSERT_TRUE(launch) << c.machine << ": " << launch.error().text;
      EXPECT_EQ(launch->term.cwd, c.cwd) << c.machine;
      EXPECT_EQ(launch->term.env.back(),
                (std::pair<std::string, std::string>{"KORVALE_FILES", *c.cwd + "/.korvale/files"}))
          << c.machine;
    } else {
      ASSERT_FALSE(launch) << c.machine;
      EXPECT_EQ(launch.error().text, *c.error) << c.machine;
    }
  }
  // A binding that fails its check is refused with the check's words.
  const auto refused = view->agents().launches().spec_for(shell(1, "bad"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, app_core::hosts::check_binding(bad).error());
}

// A terminal on an attached machine rings on that machine's hub: taking the
// keys (a drop or a click on it) and keeping them clear the bell there.
TEST(TerminalHubs, AMachinesTerminalHasItsBellClearedOnThatMachinesHub) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  model::WorkspaceDocument document;
  document.hosts = {binding("lab")};
  document.nodes = {shell(1, std::nullopt), shell(2, "lab")};
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  auto view = CanvasView::create(std::move(opened), korvale_desktop::testing::main_canvas_entry("S"),
                                 ViewDeps{.hub = home.hub});
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  view->machines().set(std::move(slots));
  HubTerminals port(view->shared_agents());
  const auto ring = [&](QuietHub& hub, std::uint64_t node) {
    stage_of(hub.hub).hear({view->peer_id(NodeId{node}), host_wire::attention::event::Bell{}});
  };

  struct Case {
    const char* how;
    std::function<void()> take_keys;
  };
  const std::vector<Case> cases = {
      {"the port gives it the keys", [&] { port.focused(NodeId{2}); }},
      {"it keeps the keys", [&] { view->agents().take_hub_news(); }},
  };
  view->agents().set_focused_terminal(NodeId{2});
  for (const Case& c : cases) {
    ring(lab, 2);
    ring(home, 1);
    c.take_keys();
    EXPECT_FALSE(lab.hub.bell_pending(view->peer_id(NodeId{2}))) << c.how;
    EXPECT_TRUE(home.hub.bell_pending(view->peer_id(NodeId{1}))) << c.how;
  }
}

// A hub the test connects and cuts as its worker would: a cut raises the
// generation and drops the screens; a connection after failed attempts
// raises it again.
void bring_up(QuietHub& hub, bool after_failures = false) {
  if (after_failures) stage_of(hub.hub).generation().fetch_add(1);
  stage_of(hub.hub).state().set(machines::terminal_hub::hub_state::Connected{});
}
void cut_off(QuietHub& hub) {
  stage_of(hub.hub).generation().fetch_add(1);
  stage_of(hub.hub).views().with([](auto& views) { views.clear(); });
  stage_of(hub.hub).state().set(machines::terminal_hub::hub_state::Failed{"lab: connection closed. Retrying in 1 s."});
}
// The host runs the terminal under the peer id, as the hub's worker shows it.
void shows(QuietHub& hub, const std::string& peer) {
  auto view = machines::terminal_hub::make_view(host_wire::terminal::status::Running{}, 7, 80, 24);
  stage_of(hub.hub).views().with([&](auto& views) { views.insert_or_assign(peer, view); });
}

// A machine's terminal comes back after every new connection of its hub,
// whether the connection came at once or after failed attempts, and
// whatever the home hub did meanwhile: the view asks that hub for it again
// (the host adopts a terminal it kept, starts one it lost). A hub that stays
// connected is not asked twice.
TEST(TerminalHubs, AMachinesTerminalIsAskedForAgainAfterEachNewConnectionOfItsHub) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  stage_of(lab.hub).remote_hub().store(true);
  model::WorkspaceDocument document;
  document.hosts = {binding("lab")};
  document.nodes = {shell(1, std::nullopt), shell(2, "lab")};
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  auto view = CanvasView::create(std::move(opened), korvale_desktop::testing::main_canvas_entry("S"),
                                 ViewDeps{.hub = home.hub});
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  view->machines().set(std::move(slots));
  bring_up(home);
  bring_up(lab);
  view->periodic().refresh_terminals();
  (void)home.terminal_jobs();
  (void)lab.terminal_jobs();
  shows(home, "S:main:1");
  shows(lab, "S:main:2");

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> lab_jobs;
  };
  const std::vector<Step> steps = {
      {"still connected", [] {}, {}},
      {"the link drops", [&] { cut_off(lab); }, {}},
      {"it is back at once", [&] { bring_up(lab); }, {"create S:main:2"}},
      {"it stays", [] {}, {}},
      {"the far service restarts", [&] { cut_off(lab); }, {}},
      {"back after failed attempts", [&] { bring_up(lab, true); }, {"create S:main:2"}},
  };
  for (const Step& step : steps) {
    step.act();
    view->periodic().refresh_terminals();
    EXPECT_EQ(lab.terminal_jobs(), step.lab_jobs) << step.what;
    EXPECT_EQ(home.terminal_jobs(), std::vector<std::string>{}) << step.what << ": the home terminal stays as it is";
  }
}

// What a machine's hub hears of its terminals reaches the canvas as the
// home hub's does: attention changes and bells of a terminal out of view,
// the service's notices, and the launches the host confirmed.
TEST(TerminalHubs, AMachinesAttentionBellsAndNoticesReachTheCanvas) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  model::WorkspaceDocument document;
  document.hosts = {binding("lab")};
  document.nodes = {shell(1, std::nullopt), shell(2, "lab")};
  document.nodes[1].x = 9000;  // out of view
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  std::vector<Notice> told;
  std::vector<Cue> cues;
  auto view = CanvasView::create(std::move(opened), korvale_desktop::testing::main_canvas_entry("S"),
                                 ViewDeps{.hub = home.hub,
                                          .notify = [&](const Notice& n) { told.push_back(n); },
                                          .cue = [&](Cue c) { cues.push_back(c); }});
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  view->machines().set(std::move(slots));
  const std::string far = view->peer_id(NodeId{2});
  const auto status = [&](host_wire::attention::State state, std::uint64_t since) {
    stage_of(lab.hub).hear({far, host_wire::attention::event::StatusChanged{
                                     {state, std::nullopt, host_wire::attention::Source::Process, 0, since}}});
  };
  status(host_wire::attention::State::Running, 1);
  view->periodic().refresh_terminals();
  status(host_wire::attention::State::Failed, 2);
  stage_of(lab.hub).hear({far, host_wire::attention::event::Bell{}});
  stage_of(lab.hub).notices().with([](auto& notices) { notices = {"lab restarted its terminal service."}; });
  stage_of(home.hub).notices().with([](auto& notices) { notices = {"here first."}; });
  view->periodic().refresh_terminals();
  EXPECT_EQ(told, (std::vector<Notice>{{"shell 2", "The process failed."}, {"shell 2", "The terminal bell rang."}}));
  EXPECT_EQ(cues, std::vector<Cue>{Cue::NeedsYou});
  EXPECT_EQ(view->notice().text(), "here first. lab restarted its terminal service.");
}

// A machine another desktop drives: this desktop asks before it takes it
// over (once), starts nothing there meanwhile, and starts its terminal once
// the machine is handed to it; a machine taken from it later is told once.
TEST(TerminalHubs, AMachineAnotherDesktopDrivesIsAskedForAndStartsNothingUntilItIsFree) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  stage_of(lab.hub).remote_hub().store(true);
  stage_of(lab.hub).take_over().store(false);  // as a remote hub starts
  stage_of(lab.hub).read_only().store(true);
  model::WorkspaceDocument document;
  document.hosts = {binding("lab")};
  document.nodes = {shell(2, "lab")};
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  auto view = CanvasView::create(std::move(opened), korvale_desktop::testing::main_canvas_entry("S"),
                                 ViewDeps{.hub = home.hub});
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  view->machines().set(std::move(slots));
  bring_up(home);
  bring_up(lab);
  (void)lab.terminal_jobs();
  view->periodic().refresh_terminals();
  ASSERT_TRUE(view->pending().question());
  EXPECT_EQ(view->pending().question()->title, "Take lab over from the other desktop?");
  EXPECT_EQ(view->pending().question()->accept_label, "Take over");
  EXPECT_EQ(lab.terminal_jobs(), std::vector<std::string>{}) << "nothing starts on a machine this desktop does not drive";
  EXPECT_EQ(view->agents().node_note(NodeId{2}),
            (NodeNote{NodeNote::Kind::Waiting, "Waiting: another desktop drives lab; this starts once it lets go"}));

  // Declined: not asked again, and still nothing starts.
  view->pending().resolve(false);
  view->periodic().refresh_terminals();
  EXPECT_FALSE(view->pending().question());
  EXPECT_EQ(lab.terminal_jobs(), std::vector<std::string>{});
  EXPECT_FALSE(stage_of(lab.hub).take_over().load());

  // The other desktop lets go: the machine's service hands it here.
  stage_of(lab.hub).read_only().store(false);
  view->periodic().refresh_terminals();
  EXPECT_EQ(lab.terminal_jobs(), std::vector<std::string>{"create S:main:2"});
  EXPECT_FALSE(view->agents().node_note(NodeId{2}));

  // Taken from here later: told once, not asked.
  stage_of(lab.hub).read_only().store(true);
  view->periodic().refresh_terminals();
  view->periodic().refresh_terminals();
  EXPECT_FALSE(view->pending().question());
  EXPECT_EQ(view->notice().text(),
            "Another desktop took lab over: this canvas's tasks with agents on lab wait until it lets "
            "go. Take over, under the machines, takes it back.");

  // Back here: the notice no longer holds and goes.
  stage_of(lab.hub).read_only().store(false);
  view->periodic().refresh_terminals();
  EXPECT_FALSE(view->notice().text()) << *view->notice().text();
  stage_of(lab.hub).read_only().store(true);
  view->periodic().refresh_terminals();

  // Accepting the question reconnects the hub asking to take over.
  Pending asked = view->relaying().take_over_question("lab");
  std::get<pending_action::Answer>(asked.action).answer(true);
  EXPECT_TRUE(stage_of(lab.hub).take_over().load());
  bool reconnect = false;
  for (auto& job : lab.drain()) reconnect = reconnect || std::holds_alternative<machines::terminal_hub::job::TakeOver>(job);
  EXPECT_TRUE(reconnect);
}

// A draft on Base, or on a machine (whose canvas hides the layers), is not
// said to be in a layer: it says where it runs once started.
TEST(TerminalHubs, ADraftOffALayerSaysWhereItRunsOnceStarted) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  model::WorkspaceDocument document;
  document.hosts = {binding("lab")};
  document.nodes = {shell(1, std::nullopt), shell(2, "lab")};
  for (auto& node : document.nodes) node.draft = true;
  auto view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false},
                                 korvale_desktop::testing::main_canvas_entry("S"), ViewDeps{.hub = home.hub});
  view->machines().set({{"lab", MachineSlot{.hub = lab.hub}}});
  bring_up(home);
  bring_up(lab);
  HubTerminals terminals(view->shared_agents());
  const auto status = [&](std::uint64_t id) { return terminals.frame(*view->document().find_node(NodeId{id})).status; };
  EXPECT_EQ(status(1), "Draft · right-click → Start to run it");
  EXPECT_EQ(status(2), "Draft · right-click → Start to run it on lab");
}

// The notice of a machine taken from this desktop names what waits there
// now: a task answered meanwhile leaves it, and a long list is cut short.
TEST(TerminalHubs, TheTakenOverNoticeNamesWhatWaitsThereNow) {
  TempDir temp;
  auto home = QuietHub::make();
  auto lab = QuietHub::make();
  stage_of(lab.hub).remote_hub().store(true);
  model::WorkspaceDocument document;
  document.hosts = {binding("lab")};
  document.nodes = {shell(1, std::nullopt), shell(2, "lab")};
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  auto view = CanvasView::create(std::move(opened), korvale_desktop::testing::main_canvas_entry("S"),
                                 ViewDeps{.hub = home.hub});
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  view->machines().set(std::move(slots));
  bring_up(home);
  bring_up(lab);
  view->periodic().refresh_terminals();
  const auto queue = [&](std::size_t tasks) {
    std::vector<host_wire::bridge::QueuedTask> queued;
    for (std::size_t i = 0; i < tasks; ++i) queued.push_back({"task-" + std::to_string(i), 1, 2, 0, std::nullopt});
    stage_of(home.hub).queued().with([&](auto& all) { all[view->canvas_key()] = std::move(queued); });
  };
  constexpr std::string_view kTaken = "Another desktop took lab over: this canvas's tasks with agents on lab wait until it lets go";
  constexpr std::string_view kBack = ". Take over, under the machines, takes it back.";

  queue(2);
  stage_of(lab.hub).read_only().store(true);
  view->periodic().refresh_terminals();
  EXPECT_EQ(view->notice().text(),
            fmt::format("{} (shell 1's task for shell 2, shell 1's task for shell 2){}", kTaken, kBack));
  queue(1);
  view->periodic().refresh_terminals();
  EXPECT_EQ(view->notice().text(), fmt::format("{} (shell 1's task for shell 2){}", kTaken, kBack));
  queue(0);
  view->periodic().refresh_terminals();
  EXPECT_EQ(view->notice().text(), fmt::format("{}{}", kTaken, kBack));
  queue(7);
  view->periodic().refresh_terminals();
  const std::string five = "shell 1's task for shell 2, shell 1's task for shell 2, shell 1's task for shell 2, "
                           "shell 1's task for shell 2, shell 1's task for shell 2";
  EXPECT_EQ(view->notice().text(), fmt::format("{} ({} and 2 more){}", kTaken, five, kBack));

  // Dismissed, it stays away while the list changes.
  view->notice().clear();
  queue(1);
  view->periodic().refresh_terminals();
  EXPECT_FALSE(view->notice().text());
}

}  // namespace
}  // namespace korvale_desktop::canvas
