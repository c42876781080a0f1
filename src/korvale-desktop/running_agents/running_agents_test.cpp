// The running-agents list over the real korvaled of this build: agents of
// two canvases and one left by an earlier run, in list order with their
// canvas, title and duration; a closed terminal leaves the list; Stop ends
// the terminal on the host, at once or after the question.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/running_agents/list.h"
#include "korvale-desktop/running_agents/panel.h"
#include "korvale-desktop/testing/census_fixtures.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::running_agents {
namespace {

namespace terminal = host_wire::terminal;
using agent_count::AgentCounter;
using agent_count::Counted;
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
  StartedHub hub{service.data_dir(), std::string(kDesktop), terminal_hub::HubConfig{}};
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
    hub->job(terminal_hub::job::Create{terminal_hub::TermSpec{
        .key = peer, .program = std::pair{std::string("sleep"), std::vector<std::string>{"600"}}}});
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

// The panel alone in a headless window.
struct Shown {
  gui::testing::TestApp t;
  gui::Handle<RunningAgentsPanel> panel;
  std::optional<gui::testing::TestWindow> window;
  std::vector<audit::Action> audited;

  explicit Shown(const AgentCounter& census) {
    ui_kit::icon::Assets::install(t.app());
    window.emplace(t.open_window({900, 700}, [&](gui::Window&, gui::App& app) {
      panel = app.create<RunningAgentsPanel>(
          PanelDeps{.census = census, .audit = [this](audit::Action a) { audited.push_back(std::move(a)); }});
      return gui::AnyView(panel);
    }));
    panel.update(t.app(), [&](RunningAgentsPanel& p, auto& cx) { p.open(window->window(), cx); });
    t.run_until_parked();
  }
  const RunningAgentsPanel& read() { return panel.read(t.app()); }
  void pump() {
    t.advance(500ms);
    t.run_until_parked();
  }
  // The last Stop reached the host and was served.
  bool stop_answered() {
    return panel.update(t.app(), [](RunningAgentsPanel& p, auto&) {
      return p.last_stop() && p.last_stop()->done.wait_for(10s).has_value();
    });
  }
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

  Shown shown(rig.census);
  EXPECT_EQ(shown.name("#running-agents"), "Running agents");
  EXPECT_EQ(shown.name("#stop-agent-0"), "Stop Reviewer (Claude Code), Alpha · this computer");
  EXPECT_EQ(shown.name("#stop-agent-3"), "Stop Claude Code, Not on any canvas · this computer");
  EXPECT_FALSE(shown.window->find("#stop-agent-4"));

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
  Shown shown(rig.census);

  // On a canvas: at once, noted for the canvas, audited.
  ASSERT_EQ(shown.name("#stop-agent-0"), "Stop Fixer (Codex), Alpha · this computer");
  shown.window->click("#stop-agent-0");
  EXPECT_FALSE(shown.window->find("#confirm-dialog"));
  ASSERT_TRUE(shown.stop_answered());
  EXPECT_FALSE(rig.host_runs("w:alpha:1"));
  EXPECT_TRUE(rig.hub->shared().stopped.copy().contains("w:alpha:1"));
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
  EXPECT_FALSE(agent_count::hub_running(rig.census, remembered));
  Counted other_service = row;
  other_service.source = "daemon:1";
  EXPECT_FALSE(agent_count::hub_running(rig.census, other_service)) << "the same peer on another service";
  ASSERT_TRUE(agent_count::hub_running(rig.census, row));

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

  Shown shown(rig.census);
  shown.panel.update(shown.t.app(), [&](RunningAgentsPanel& p, auto& cx) { p.stop_now(row, cx); });
  EXPECT_EQ(shown.read().notice(), "It had already stopped");
  EXPECT_FALSE(shown.read().last_stop());
  EXPECT_TRUE(shown.audited.empty());
  shown.t.run_until_parked();
  EXPECT_EQ(shown.name("#running-agents-notice"), "It had already stopped");
}

}  // namespace
}  // namespace korvale_desktop::running_agents
