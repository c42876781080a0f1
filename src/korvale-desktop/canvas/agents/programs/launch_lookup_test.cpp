// What a canvas's agent launches find before they start: the programs
// along the login shell's PATH that the host reports, looked up from the
// canvas's first pass; the terminals the host already runs, taken over
// before anything is looked up; the versions of the programs found there;
// the launches that waited for the look or were refused for a program it
// then found; and Codex's lifecycle hooks offered by a launch that starts.
// On a hub without a worker whose jobs the test reads and answers, with
// stand-in programs in folders of the test's own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "host_client/endpoint.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_field.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

namespace fs = std::filesystem;
namespace hub_job = machines::terminal_hub::job;
namespace preset = model::node::preset;
using namespace std::chrono_literals;
using model::node::AgentPreset;
using machines::terminal_hub::TerminalHub;

// A program that prints `version` when asked and otherwise does nothing.
void stand_in(const fs::path& path, std::string_view version) {
  test_support::write_file(path, fmt::format("#!/bin/sh\n[ \"$1\" = --version ] && echo '{}'\nexit 0\n", version));
  ::chmod(path.c_str(), 0755);
}

model::StoredNode agent(uint64_t id, std::optional<AgentPreset> kind) {
  model::StoredNode node;
  node.id = model::NodeId{id};
  node.kind = model::NodeKind::Terminal;
  node.title = fmt::format("Agent {}", id);
  node.x = static_cast<float>(id) * 600;
  node.width = 480;
  node.height = 440;
  node.agent_preset = std::move(kind);
  return node;
}

bool has(const std::vector<std::string>& args, std::string_view part) {
  return std::ranges::any_of(args, [&](const std::string& a) { return a.find(part) != std::string::npos; });
}

// This computer as a desktop that has just started sees it: its own PATH
// ("bin") lacks what the login shell's ("login-bin") has, the host's
// service is there or still starting, and the versions thread has run.
struct Desktop {
  test_support::TempDir temp;
  TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  crew::census::AgentCounter census;
  // The launches' program lookup, the desktop's own.
  std::shared_ptr<crew::launch::ProgramLookup> programs = std::make_shared<crew::launch::ProgramLookup>();
  std::shared_ptr<CanvasView> view;
  // The jobs the hub was sent, by kind, as the test took them.
  std::vector<hub_job::LoginPath> logins;
  std::vector<machines::terminal_hub::TermSpec> created;

  Desktop() : Desktop(TerminalHub::inner("/nonexistent-state", "desk-test", {})) {}
  explicit Desktop(std::pair<TerminalHub, machines::terminal_hub::JobReceiver> made)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    fs::create_directories(bin());
    fs::create_directories(login_bin());
    stand_in(temp / "tools" / "korvaled", "");
    stand_in(temp / "tools" / "korvale", "");
    programs->set_process_environment({.path = bin().string(), .daemon_path = temp / "tools" / "korvaled"});
    // The service's hook port, which launches of hook-versioned agents use.
    host_client::endpoint::EndpointInfo info;
    info.hook_port = 43123;
    test_support::write_file(temp / "state" / "run" / "korvaled.json", host_client::endpoint::encode(info));
  }

  fs::path bin() const { return temp / "bin"; }
  fs::path login_bin() const { return temp / "login-bin"; }
  std::string login_path() const { return fmt::format("/usr/bin:/bin:{}", login_bin().string()); }

  void connect(bool connected) {
    stage_of(hub).state().with([&](auto& state) {
      state = connected ? machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}}
                        : machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Starting{}};
    });
  }
  // The host runs these terminals, as its listing at connection said.
  void lists(std::vector<std::string> peers) {
    stage_of(hub).listed().with([&](machines::terminal_hub::Listing& listing) {
      for (auto& peer : peers) listing.terminals.push_back({std::move(peer), "claude_code", "desk-test"});
      listing.listings += 1;
    });
  }
  // Opens the canvas as the desktop's start-up does: the versions thread
  // has probed along this process's own PATH first.
  void open(std::vector<model::StoredNode> nodes) {
    crew::launch::probe_versions(*programs, crew::launch::versioned_programs(crew::manifests::built_in()), 2s);
    auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    for (const auto& node : nodes) document.next_node_id = std::max(document.next_node_id, node.id.value + 1);
    document.nodes = std::move(nodes);
    fs::create_directories(temp / "project");
    document.workspace.project_root = (temp / "project").string();
    ViewDeps deps{.hub = hub};
    deps.census = census;
    deps.launch.state_root = temp / "state";
    deps.launch.environment.home = (temp / "home").string();
    deps.launch.etc = temp / "etc";
    deps.launch.programs = programs;
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry, std::move(deps));
  }
  void take() {
    sys::RecvStatus status{};
    while (auto job = jobs.recv_for(0ms, &status)) {
      if (auto* login = std::get_if<hub_job::LoginPath>(&*job)) logins.push_back(std::move(*login));
      if (auto* create = std::get_if<hub_job::Create>(&*job)) created.push_back(std::move(create->details));
    }
  }
  // Answers the one login PATH question asked since the last answer, and
  // waits until the view took the recheck's result (ticked at `at`).
  ::testing::AssertionResult answer(std::optional<std::string> path, Clock::time_point at = Clock::now()) {
    take();
    if (logins.size() != 1) return ::testing::AssertionFailure() << logins.size() << " login PATH questions";
    (void)logins.front().reply.send(std::move(path));
    logins.clear();
    if (!test_support::wait_until(
            [&] { return view->periodic().tick(at), !view->agents().programs().recheck_running(); }, 60s)) {
      return ::testing::AssertionFailure() << "the recheck did not end";
    }
    take();
    return ::testing::AssertionSuccess();
  }
  std::optional<NodeNote> note(uint64_t id) const { return view->agents().node_note(model::NodeId{id}); }
  std::string peer(uint64_t id) const { return view->peer_id(model::NodeId{id}); }
};

TEST(AgentLookup, AProgramOnlyOnTheLoginPathStartsFromTheFirstPassWithItsVersionsHooks) {
  Desktop d;
  d.connect(true);
  stand_in(d.login_bin() / "claude", "2.1.358 (Claude Code)");
  d.open({agent(1, preset::ClaudeCode{})});
  d.take();
  EXPECT_TRUE(d.created.empty()) << "not before the login shell's PATH is known";
  EXPECT_EQ(d.note(1), (NodeNote{NodeNote::Kind::Waiting, "Waiting: looking for `claude` along the login shell's PATH…"}));
  EXPECT_EQ(d.programs->installed_version("claude"), std::nullopt) << "not on this process's PATH";

  ASSERT_TRUE(d.answer(d.login_path()));
  ASSERT_EQ(d.created.size(), 1u);
  ASSERT_TRUE(d.created[0].program);
  EXPECT_EQ(d.created[0].program->first, (d.login_bin() / "claude").string());
  EXPECT_EQ(d.note(1), std::nullopt);
  // Probed along the same path before the launch was built: the launch
  // has the hooks of that version, posted to the service's port.
  EXPECT_EQ(d.programs->installed_version("claude"), "2.1.358 (Claude Code)");
  EXPECT_TRUE(has(d.created[0].program->second, "http://127.0.0.1:43123/v1/hook"));
}

TEST(AgentLookup, ARefusalForAMissingProgramGoesOnceARecheckFindsIt) {
  Desktop d;
  d.connect(true);
  d.open({agent(1, preset::ClaudeCode{})});
  ASSERT_TRUE(d.answer(d.login_path()));
  EXPECT_TRUE(d.created.empty());
  EXPECT_EQ(d.note(1), (NodeNote{NodeNote::Kind::NotLaunched,
                                 "Claude Code can't start: `claude` is not installed (it is not on PATH)"}));

  // A recheck that finds nothing new leaves the refusal; one that finds
  // the program starts the node.
  const auto later = Clock::now() + 10s;
  d.view->agents().programs().recheck_agents(true, later);
  ASSERT_TRUE(d.answer(d.login_path(), later));
  EXPECT_TRUE(d.created.empty());
  EXPECT_EQ(d.note(1)->kind, NodeNote::Kind::NotLaunched);

  stand_in(d.login_bin() / "claude", "2.1.358 (Claude Code)");
  d.view->agents().programs().recheck_agents(true, later + 1s);
  ASSERT_TRUE(d.answer(d.login_path(), later + 1s));
  ASSERT_EQ(d.created.size(), 1u);
  EXPECT_EQ(d.created[0].key, d.peer(1));
  EXPECT_EQ(d.note(1), std::nullopt);
}

// After a desktop restart the host still runs the agents: each is taken
// over as it runs, before its program is looked up (here it is found
// nowhere), whether the hub lists the host's terminals before the canvas
// opens or after.
TEST(AgentLookup, ATerminalTheHostRunsIsTakenOverAndNeverRefused) {
  for (const bool connected_first : {true, false}) {
    Desktop d;
    d.connect(connected_first);
    if (connected_first) d.lists({"S:main:1"});
    d.open({agent(1, preset::ClaudeCode{})});
    ASSERT_EQ(d.peer(1), "S:main:1");
    if (!connected_first) {
      d.take();
      EXPECT_TRUE(d.created.empty());
      d.lists({d.peer(1)});
      d.connect(true);
      d.view->periodic().refresh_terminals();
    }
    d.take();
    ASSERT_EQ(d.created.size(), 1u) << connected_first;
    EXPECT_EQ(d.created[0].key, d.peer(1));
    EXPECT_TRUE(d.created[0].adopt_only);
    EXPECT_FALSE(d.created[0].program);
    EXPECT_EQ(d.note(1), std::nullopt) << connected_first;
    const auto marked = d.hub.marked_agents();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].agent, "claude_code");
    // The look along the login PATH that finds nothing refuses nothing.
    ASSERT_TRUE(d.answer(std::nullopt));
    d.view->agents().sync_terminals();
    d.take();
    EXPECT_EQ(d.created.size(), 1u);
    EXPECT_EQ(d.note(1), std::nullopt) << connected_first;
  }
}

// A cold start: the hubs have not all listed their terminals, so the
// concurrency cap holds every agent launch. The Codex home's lifecycle
// hooks go with the first Codex launch that starts, and with that one only.
TEST(AgentLookup, CodexsLifecycleHooksGoWithTheFirstLaunchThatStarts) {
  Desktop d;
  d.connect(true);
  stand_in(d.bin() / "codex", "codex-cli 0.177.3");
  auto [other, other_jobs] = TerminalHub::inner("/nonexistent-state", "desk-test", {});
  d.census.add("remote", "Remote", other);
  d.open({agent(1, preset::Codex{})});
  ASSERT_TRUE(d.answer(std::nullopt));
  d.view->agents().sync_terminals();
  d.take();
  EXPECT_TRUE(d.created.empty()) << "held until every hub has listed its terminals";

  stage_of(other).state().with(
      [](auto& state) { state = machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}}; });
  d.view->periodic().refresh_terminals();
  d.take();
  ASSERT_EQ(d.created.size(), 1u);
  EXPECT_TRUE(has(d.created[0].program->second, "hooks.Stop=")) << "the held launch still offers the hooks";

  // Later launches of the same home: its hooks were offered already.
  d.view->agents().programs().add_agent_at(preset::Codex{}, 0, 1200);
  d.view->agents().programs().add_agent_at(preset::Codex{}, 0, 2400);
  d.take();
  ASSERT_EQ(d.created.size(), 3u);
  EXPECT_FALSE(has(d.created[1].program->second, "hooks.Stop="));
  EXPECT_FALSE(has(d.created[2].program->second, "hooks.Stop="));
}

TEST(AgentLookup, TwoCodexLaunchesOfOnePassOfferTheHooksOnce) {
  Desktop d;
  d.connect(true);
  stand_in(d.bin() / "codex", "codex-cli 0.177.3");
  d.open({agent(1, preset::Codex{}), agent(2, preset::Codex{})});
  d.take();
  ASSERT_EQ(d.created.size(), 2u);
  EXPECT_TRUE(has(d.created[0].program->second, "hooks.Stop="));
  EXPECT_FALSE(has(d.created[1].program->second, "hooks.Stop="));
}

// The places where the user is about to choose an agent look again at
// which programs there are: the command palette, the context menu, and
// coming back to the window.
TEST(AgentLookup, ThePaletteTheContextMenuAndTheWindowComingBackLookAgain) {
  Desktop d;
  d.connect(true);
  d.open({});
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  surface::bind_keys(t.app());
  ui_kit::text_field::bind_keys(t.app());
  auto port = std::make_shared<ViewPort>(d.view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
  auto surface = t.app().create<surface::CanvasSurface>(
      surface_ports(port, std::make_shared<HubTerminals>(d.view->shared_agents())));
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(surface); });
  t.run_until_parked();
  // Each earlier look ended long enough ago for an unforced one to run.
  const auto settled_long_ago = [&] { return d.answer(d.login_path(), Clock::now() - 60s); };

  ASSERT_TRUE(settled_long_ago()) << "opening the canvas";
  // Clear of the welcome card in the middle of an empty canvas.
  w.click({300, 300});  // the canvas takes the keyboard
  w.key("ctrl-k");
  ASSERT_TRUE(settled_long_ago()) << "the palette";
  w.key("escape");
  w.click({300, 300}, gui::MouseButton::Right);
  ASSERT_TRUE(settled_long_ago()) << "the context menu";
  d.view->set_window_active(false);
  d.view->set_window_active(true);
  ASSERT_TRUE(settled_long_ago()) << "the window coming back";
}

}  // namespace
}  // namespace korvale_desktop::canvas
