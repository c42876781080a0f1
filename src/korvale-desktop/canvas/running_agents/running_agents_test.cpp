// The running-agents list over the real korvaled of this build: agents of
// two canvases and one left by an earlier run, in list order with their
// canvas, title and duration; a closed terminal leaves the list; Stop ends
// the terminal on the host, at once or after the question.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/running_agents/caps_editor.h"
#include "korvale-desktop/canvas/running_agents/list.h"
#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/census_fixtures.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/gui/testing/painted.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas::running_agents {
namespace {

namespace terminal = host_wire::terminal;
using crew::census::AgentCounter;
using crew::census::Counted;
using korvale_desktop::testing::StartedHub;
using test_support::TempDir;
using test_support::wait_until;
using namespace std::chrono_literals;

constexpr std::string_view kDesktop = "desk-list";

struct Canvases final : korvale_desktop::testing::CanvasMap {
  void add(const std::string& canvas, std::string name, std::uint64_t node, std::string title) {
    names[canvas] = std::move(name);
    model::StoredNode n;
    n.id = model::NodeId{node};
    n.kind = model::NodeKind::Terminal;
    n.title = std::move(title);
    n.agent_preset = model::node::preset::Codex{};
    documents[canvas].nodes.push_back(std::move(n));
  }
};

// A service in a folder of the test's own, this desktop's hub on it, the
// census over that hub, and a second connection that stands for an earlier
// run of the desktop (and for looking at what the host runs).
struct Rig {
  TempDir temp;
  host_client::testing::LocalServiceFixture service{temp / "data"};
  StartedHub hub{service.data_dir(), std::string(kDesktop), machines::terminal_hub::HubConfig{}};
  std::shared_ptr<host_client::HostClient> earlier;
  AgentCounter census;
  std::shared_ptr<Canvases> canvases = std::make_shared<Canvases>();

  Rig() {
    EXPECT_TRUE(wait_until([&] { return hub->state().connected(); }, 60s));
    auto connected = host_client::launcher::ensure_with(service.data_dir(), KORVALED_PROGRAM, kDesktop, false,
                                                        host_client::launcher::kLimits);
    EXPECT_TRUE(connected) << (connected ? "" : connected.error().text());
    if (connected) earlier = connected->client;
    census.add("local", "this computer", hub.hub);
    canvases->add("w:alpha", "Alpha", 1, "Fixer");
    canvases->add("w:alpha", "Alpha", 2, "Reviewer");
    canvases->add("w:beta", "Beta", 1, "Builder");
    census.set_canvases(canvases);
  }
  // An agent this desktop starts: marked, then created by the hub.
  void start(const std::string& peer, const std::string& agent) const {
    hub->mark_agent(peer, agent);
    hub->create(machines::terminal_hub::TermSpec{
        .key = peer, .program = std::pair{std::string("sleep"), std::vector<std::string>{"600"}}});
  }
  // An agent an earlier run started, which this run knows only from the
  // host's listing.
  void start_earlier(const std::string& peer, const std::string& agent) const {
    auto created = earlier->terminal(terminal::op::Create{.peer_id = peer,
                                                          .program = terminal::program::Command{"sleep", {"600"}},
                                                          .cwd = temp.path().string(),
                                                          .columns = 80,
                                                          .rows = 24,
                                                          .agent = agent});
    EXPECT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created));
  }
  bool host_runs(std::string_view peer) const {
    auto answer = earlier->terminal(terminal::op::List{});
    const auto* listed = answer ? std::get_if<terminal::result::Terminals>(&*answer) : nullptr;
    if (listed == nullptr) return true;
    return std::ranges::any_of(listed->terminals,
                               [&](const auto& t) { return t.peer_id == peer && t.status.running(); });
  }
  std::vector<std::string> peers() const {
    std::vector<std::string> out;
    for (const auto& row : census.entries()) out.push_back(row.peer);
    std::ranges::sort(out);
    return out;
  }
};

// The usage panel of a canvas in a headless window, opened on its running
// agents as the palette's "Running agents…" opens it: the real canvas view
// behind the real port and surface. Usage reading is off, so the panel
// holds the notice, the list and the caps.
struct Shown {
  gui::testing::TestApp t;
  TempDir temp;
  statistics::worker::Usage record;
  std::shared_ptr<canvas::CanvasView> view;
  std::shared_ptr<canvas::ViewPort> port;
  std::shared_ptr<UsagePanelPort> usage;
  gui::Handle<surface::CanvasSurface> surface;
  std::optional<gui::testing::TestWindow> window;
  std::vector<audit::Action> audited;

  // A canvas of its own on the hub (one without a worker when none), or
  // the view given.
  explicit Shown(const AgentCounter& census, std::shared_ptr<crew::caps::Caps> caps = nullptr,
                 std::optional<machines::terminal_hub::TerminalHub> hub = std::nullopt,
                 std::shared_ptr<canvas::CanvasView> shown_view = nullptr)
      : view(std::move(shown_view)) {
    if (!view) {
      const auto entry = korvale_desktop::testing::main_canvas_entry();
      auto on = hub ? *hub : machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {}).first;
      view = canvas::CanvasView::create(
          canvas::OpenedDocument{canvas::fresh_document(entry, "Home"), temp / "S.json", false}, entry,
          canvas::ViewDeps{.hub = on, .census = census});
    }
    ui_kit::icon::Assets::install(t.app());
    surface::bind_keys(t.app());
    port = std::make_shared<canvas::ViewPort>(view,
                                              std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
    usage = std::make_shared<UsagePanelPort>(
        view, port,
        UsageDeps{.census = census,
                  .audit = [this](audit::Action a) { audited.push_back(std::move(a)); },
                  .caps = std::move(caps),
                  .usage = &record});
    auto ports = canvas::surface_ports(port, std::make_shared<canvas::HubTerminals>(view->shared_agents()));
    ports.usage = usage;
    surface = t.app().create<surface::CanvasSurface>(std::move(ports));
    window.emplace(t.open_window({900, 900}, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
    t.run_until_parked();
    surface.update(t.app(), [&](surface::CanvasSurface& s, auto& cx) {
      s.run_palette_command(surface::palette::Command{surface::palette::command::RunningAgents{}}, window->window(),
                            cx);
    });
    pump();
  }
  // The census and the clock move on by themselves; the next frame shows it.
  void pump() {
    t.advance(500ms);
    window->window().refresh();
    t.run_until_parked();
  }
  // The last Stop reached the host and was served.
  bool stop_answered() { return usage->last_stop() && usage->last_stop()->done.wait_for(10s).has_value(); }
  std::string name(std::string_view selector) {
    auto found = window->find(selector);
    return found ? found->name : std::string("(none)");
  }
};

std::vector<std::array<std::string, 3>> texts(const std::vector<ListedAgent>& listed) {
  std::vector<std::array<std::string, 3>> out;
  for (const auto& a : listed) out.push_back({a.texts.title, a.texts.place, a.texts.duration});
  return out;
}

TEST(RunningAgents, AgentsOfTwoCanvasesAndOneOfNoneInListOrder) {
  Rig rig;
  ASSERT_TRUE(rig.earlier);
  rig.start("w:beta:1", "codex");
  rig.start("w:alpha:1", "codex");
  rig.start("w:alpha:2", "claude_code");
  rig.start_earlier("gone:c:3", "claude_code");
  rig.start_earlier("w:alpha:7", "shell");  // a shell is no agent
  // Titles come once a pass has found the host's terminals in their
  // documents.
  const std::vector<std::array<std::string, 3>> expected{
      {"Reviewer · Claude Code", "Alpha · this computer", "for under a minute"},
      {"Fixer · Codex", "Alpha · this computer", "for under a minute"},
      {"Builder · Codex", "Beta · this computer", "for under a minute"},
      {"Claude Code", "Not on any canvas · this computer", "since before Korvale started"},
  };
  ASSERT_TRUE(wait_until(
      [&] {
        rig.census.refresh();
        return texts(list_agents(rig.census.entries(), sys::now_ms(), {})) == expected;
      },
      60s))
      << fmt::format("{}", fmt::join(rig.peers(), ", "));

  // The canvas on show gives its nodes' titles as they are now.
  const auto renamed = list_agents(rig.census.entries(), sys::now_ms(), [](std::string_view peer) {
    return peer == "w:beta:1" ? std::optional<std::string>("Shipper") : std::nullopt;
  });
  EXPECT_EQ(renamed[2].texts.title, "Shipper · Codex");

  Shown shown(rig.census, nullptr, rig.hub.hub);
  EXPECT_EQ(shown.name("#running-agents"), "Running agents");
  EXPECT_EQ(shown.name("#stop-agent-0"), "Stop Reviewer (Claude Code), Alpha · this computer");
  EXPECT_EQ(shown.name("#stop-agent-3"), "Stop Claude Code, Not on any canvas · this computer");
  EXPECT_FALSE(shown.window->find("#stop-agent-4"));
  // Beside its Stop button the longest place line is wrapped, never cut:
  // every letter of it is drawn, clear of the button.
  const auto place = shown.window->find("#running-agent-3-place");
  const auto stop = shown.window->find("#stop-agent-3");
  ASSERT_TRUE(place && stop);
  const std::string words = "Not on any canvas · this computer · since before Korvale started";
  const auto drawn = gui::testing::glyphs_within(*shown.window->platform_window().last_scene(), place->bounds);
  EXPECT_GE(drawn.size(), static_cast<size_t>(std::ranges::count_if(words, [](char c) { return std::isalpha(c); })));
  EXPECT_LE(place->bounds.right(), stop->bounds.left());

  // A terminal closed from its canvas leaves the list.
  rig.hub->close("w:beta:1");
  ASSERT_TRUE(wait_until(
      [&] {
        shown.pump();
        return shown.name("#running-agent-2") == "Claude Code";
      },
      60s))
      << shown.name("#running-agent-2");
  EXPECT_FALSE(shown.window->find("#running-agent-3"));
}

TEST(RunningAgents, StopEndsTheTerminalOnTheHostAndAsksFirstForOneOnNoCanvas) {
  Rig rig;
  ASSERT_TRUE(rig.earlier);
  rig.start("w:alpha:1", "codex");
  rig.start_earlier("gone:c:3", "claude_code");
  ASSERT_TRUE(wait_until(
      [&] {
        rig.census.refresh();
        const auto rows = rig.census.entries();
        return rig.peers() == std::vector<std::string>{"gone:c:3", "w:alpha:1"} &&
               std::ranges::all_of(rows, [](const Counted& r) { return !r.canvas || r.title; });
      },
      60s));
  Shown shown(rig.census, nullptr, rig.hub.hub);

  // On a canvas: at once, noted for the canvas, audited.
  ASSERT_EQ(shown.name("#stop-agent-0"), "Stop Fixer (Codex), Alpha · this computer");
  shown.window->click("#stop-agent-0");
  EXPECT_FALSE(shown.window->find("#confirm-dialog"));
  ASSERT_TRUE(shown.stop_answered());
  EXPECT_FALSE(rig.host_runs("w:alpha:1"));
  EXPECT_TRUE(stage_of(rig.hub.hub).stopped().copy().contains("w:alpha:1"));
  ASSERT_EQ(shown.audited.size(), 1u);
  EXPECT_EQ(shown.audited[0], audit::Action::agent_stopped("codex", "Alpha", "this computer"));
  shown.pump();
  EXPECT_EQ(shown.name("#stop-agent-0"), "Stop Claude Code, Not on any canvas · this computer");

  // On no canvas, started before this run: the question first; keeping it
  // leaves it running.
  shown.window->click("#stop-agent-0");
  EXPECT_EQ(shown.name("#confirm-dialog"), "Stop this Claude Code agent?");
  shown.window->click("#confirm-keep");
  EXPECT_FALSE(shown.window->find("#confirm-dialog"));
  EXPECT_TRUE(rig.host_runs("gone:c:3"));

  shown.window->click("#stop-agent-0");
  shown.window->click("#confirm-accept");
  ASSERT_TRUE(shown.stop_answered());
  EXPECT_FALSE(rig.host_runs("gone:c:3"));
  shown.pump();
  EXPECT_EQ(shown.name("#running-agents"), "Running agents");
  EXPECT_FALSE(shown.window->find("#stop-agent-0"));
  EXPECT_EQ(shown.audited.size(), 2u);
}

// A row whose terminal the host no longer lists, or one only remembered,
// stops nothing and says so.
TEST(RunningAgents, ARowNoHostRunsHadAlreadyStopped) {
  Rig rig;
  ASSERT_TRUE(rig.earlier);
  rig.start_earlier("gone:c:3", "claude_code");
  ASSERT_TRUE(wait_until(
      [&] {
        rig.census.refresh();
        return rig.peers() == std::vector<std::string>{"gone:c:3"};
      },
      60s));
  const Counted row = rig.census.entries().at(0);
  Counted remembered = row;
  remembered.remembered = true;
  EXPECT_FALSE(crew::census::hub_running(rig.census, remembered));
  Counted other_service = row;
  other_service.source = "daemon:1";
  EXPECT_FALSE(crew::census::hub_running(rig.census, other_service)) << "the same peer on another service";
  ASSERT_TRUE(crew::census::hub_running(rig.census, row));

  auto earlier = rig.earlier;
  auto listed = earlier->terminal(terminal::op::List{});
  ASSERT_TRUE(listed);
  for (const auto& t : std::get<terminal::result::Terminals>(*listed).terminals) {
    (void)earlier->terminal(terminal::op::Close{t.terminal_id});
  }
  ASSERT_TRUE(wait_until(
      [&] {
        rig.census.refresh();
        return rig.peers().empty();
      },
      60s));

  Shown shown(rig.census, nullptr, rig.hub.hub);
  shown.usage->stop_counted(row);
  EXPECT_EQ(shown.view->notice().text(), "It had already stopped");
  EXPECT_FALSE(shown.usage->last_stop());
  EXPECT_TRUE(shown.audited.empty());
}

// ---- the concurrency caps under the list

std::string file_text(const std::filesystem::path& path) {
  auto text = test_support::read_file(path);
  return text ? *text : std::string("(none)");
}

TEST(ConcurrencyCaps, ARowPerProgramInOrderWithItsCapBetweenFewerAndMore) {
  TempDir temp;
  test_support::write_file(temp / crew::caps::kFileName, R"({"codex": 3, "shell": 2})");
  AgentCounter census;
  Shown shown(census, std::make_shared<crew::caps::Caps>(temp.path()));

  std::vector<std::string> rows;
  for (const auto& found : gui::testing::find_all(shown.window->window(), "cap-")) {
    if (!found.id.starts_with("cap-down-") && !found.id.starts_with("cap-up-") && !found.id.starts_with("cap-count-")) {
      rows.push_back(found.id);
    }
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"cap-claude_code", "cap-codex", "cap-open_code", "cap-grok",
                                            "cap-antigravity", "cap-copilot_cli", "cap-gemini_cli"}));
  EXPECT_EQ(shown.name("#concurrency-caps"), "At once (concurrency caps)");
  EXPECT_EQ(shown.name("#cap-down-codex"), "Fewer Codex");
  EXPECT_EQ(shown.name("#cap-count-codex"), "3");
  EXPECT_EQ(shown.name("#cap-up-codex"), "More Codex");
  EXPECT_EQ(shown.name("#cap-count-claude_code"), "no cap");
  EXPECT_EQ(shown.name("#cap-up-gemini_cli"), "More Gemini CLI");
  EXPECT_FALSE(shown.window->find("#caps-notice"));
}

TEST(ConcurrencyCaps, MinusAndPlusStepTheCapFromOneToEightOrNone) {
  struct Step {
    std::optional<uint32_t> from;
    std::optional<uint32_t> fewer, more;
  };
  // A cap above 8 (written by hand) asks for a value the store drops.
  for (const Step& s : {Step{std::nullopt, 8, std::nullopt}, Step{8, 7, std::nullopt}, Step{1, 1, 2}, Step{0, 1, 1},
                        Step{3, 2, 4}, Step{12, 11, std::nullopt}}) {
    EXPECT_EQ(fewer(s.from), s.fewer) << s.from.value_or(99);
    EXPECT_EQ(more(s.from), s.more) << s.from.value_or(99);
  }

  TempDir temp;
  auto store = std::make_shared<crew::caps::Caps>(temp.path());
  AgentCounter census;
  Shown shown(census, store);
  struct Click {
    const char* button;
    std::optional<uint32_t> cap;  // codex's cap after it
    const char* shows;
  };
  for (const Click& c : {Click{"#cap-down-codex", 8, "8"}, Click{"#cap-up-codex", std::nullopt, "no cap"},
                         Click{"#cap-up-codex", std::nullopt, "no cap"}, Click{"#cap-down-codex", 8, "8"},
                         Click{"#cap-down-codex", 7, "7"}}) {
    shown.window->click(c.button);
    shown.t.run_until_parked();
    EXPECT_EQ(store->cap("codex"), c.cap) << c.button;
    EXPECT_EQ(shown.name("#cap-count-codex"), c.shows) << c.button;
  }
  for (int i = 0; i < 8; ++i) shown.window->click("#cap-down-codex");
  shown.t.run_until_parked();
  EXPECT_EQ(shown.name("#cap-count-codex"), "1") << "never below 1";
  shown.window->click("#cap-up-claude_code");
  shown.window->click("#cap-down-claude_code");
  shown.t.run_until_parked();
  EXPECT_EQ(file_text(temp / crew::caps::kFileName), "{\n  \"claude_code\": 8,\n  \"codex\": 1\n}");
}

// The change holds for this run; the user reads why it will not last
// where the caps are, not only in the log.
TEST(ConcurrencyCaps, ACapThatCannotBeSavedHoldsForTheRunAndTheEditorSaysSo) {
  TempDir temp;
  test_support::write_file(temp / "not-a-folder", "");
  auto store = std::make_shared<crew::caps::Caps>(temp / "not-a-folder");
  AgentCounter census;
  Shown shown(census, store);
  shown.window->click("#cap-down-grok");
  shown.t.run_until_parked();
  EXPECT_EQ(store->cap("grok"), 8u);
  EXPECT_EQ(shown.name("#cap-count-grok"), "8");
  const std::string said = shown.name("#caps-notice");
  EXPECT_TRUE(said.starts_with("The cap holds until Korvale quits: agent-caps.json could not be saved")) << said;
  EXPECT_EQ(file_text(temp / "not-a-folder"), "") << "nothing written";
}

// A canvas whose codex launch waits on the cap starts it once the cap is
// raised, with nothing else done.
TEST(ConcurrencyCaps, RaisingACapStartsTheLaunchTheCanvasHeldBack) {
  TempDir temp;
  auto store = std::make_shared<crew::caps::Caps>(temp.path());
  ASSERT_FALSE(store->set("codex", 1));
  std::filesystem::create_directories(temp / "bin");
  for (const char* program : {"codex", "korvaled", "korvale"}) {
    test_support::write_file(temp / "bin" / program, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(temp / "bin" / program, std::filesystem::perms::owner_all);
  }
  auto programs = std::make_shared<crew::launch::ProgramLookup>(
      crew::launch::ProcessEnvironment{.path = (temp / "bin").string(), .daemon_path = temp / "bin" / "korvaled"});

  auto [hub, jobs] = machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {});
  stage_of(hub).state().set(machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}});
  const auto entry = korvale_desktop::testing::main_canvas_entry();
  auto document = canvas::fresh_document(entry, "Home");
  for (uint64_t id : {1, 2}) {
    model::StoredNode node;
    node.id = model::NodeId{id};
    node.kind = model::NodeKind::Terminal;
    node.title = fmt::format("Codex {}", id);
    node.x = static_cast<float>(id) * 600;
    node.width = 480;
    node.height = 440;
    node.agent_preset = model::node::preset::Codex{};
    document.nodes.push_back(std::move(node));
  }
  document.next_node_id = 3;
  AgentCounter census;
  canvas::ViewDeps deps{.hub = hub};
  deps.launch.programs = programs;
  deps.launch.state_root = temp / "state";
  deps.launch.environment.home = (temp / "home").string();
  deps.census = census;
  deps.caps = store;
  auto view = canvas::CanvasView::create(canvas::OpenedDocument{std::move(document), temp / "S.json", false}, entry,
                                         std::move(deps));
  auto created = [&] {
    std::vector<std::string> out;
    sys::RecvStatus status{};
    while (auto job = jobs.recv_for(0ms, &status)) {
      if (auto* create = std::get_if<machines::terminal_hub::job::Create>(&*job)) out.push_back(create->details.key);
    }
    return out;
  };
  ASSERT_EQ(created(), std::vector<std::string>{view->peer_id(model::NodeId{1})});
  ASSERT_TRUE(view->agents().launches().held_since(model::NodeId{2}));

  Shown shown(census, store, std::nullopt, view);
  // Opening the panel looks again for the agent programs; until that look
  // has probed their versions a launch waits for them, whatever the cap.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return view->periodic().tick(std::chrono::steady_clock::now()), !view->agents().programs().recheck_running(); }));
  shown.window->click("#cap-up-codex");
  EXPECT_EQ(store->cap("codex"), 2u);
  EXPECT_EQ(created(), std::vector<std::string>{view->peer_id(model::NodeId{2})});
  EXPECT_FALSE(view->agents().launches().holds());
}

}  // namespace
}  // namespace korvale_desktop::canvas::running_agents
