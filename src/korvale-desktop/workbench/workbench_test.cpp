#include "korvale-desktop/workbench/workbench.h"
#include "korvale-desktop/workbench/notices.h"

#include <gtest/gtest.h>

#include <thread>

#include "audit/verify.h"
#include "host_client/host_client.h"
#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/desk/audit/audit_trail.h"
#include "korvale-desktop/workbench/basics/desktop_id.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

// A workbench in a headless window over a fresh state folder. Its hub is
// pointed at a service that does not exist unless `daemon` names one.
struct Rig {
  TempDir dir;
  std::optional<std::filesystem::path> daemon;
  // Ends the service after the workbench (and its hub) went.
  std::optional<host_client::testing::LocalServiceFixture> service;
  std::filesystem::path registry_path = dir / "workspace-groups.json";
  std::shared_ptr<store::DocumentWriter> writer;
  std::shared_ptr<desk::audit::WriteFailures> failures = std::make_shared<desk::audit::WriteFailures>();
  gui::testing::TestApp t;
  gui::Handle<Workbench> wb;
  std::optional<gui::testing::TestWindow> window;
  bool audited = false;

  void open() {
    auto started = store::DocumentWriter::start(1ms);
    writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
    ui_kit::icon::Assets::install(t.app());
    WorkbenchArgs args;
    args.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
    args.writer = writer;
    args.write_failures = failures;
    args.hub.daemon_path = daemon.value_or(dir / "no-such-korvaled");
    if (audited) args.audit = desk::audit::open_audit_trail(dir.path(), true);
    window.emplace(t.open_window({1440, 900}, [&](gui::Window& w, gui::App& app) {
      wb = app.create<Workbench>(w, std::move(args));
      return gui::AnyView(wb);
    }));
    t.run_until_parked();
  }
  const Workbench& bench() { return wb.read(t.app()); }
  // Lets the UI thread take what the hub's threads posted meanwhile.
  void pump() {
    t.advance(20ms);
    t.run_until_parked();
  }
  // A terminal node placed with the terminal tool, its shell running.
  std::optional<model::NodeId> place_running_terminal(canvas::CanvasView& view) {
    window->click({900, 500});
    window->key("ctrl-t");
    window->click({500, 200});
    if (view.document().nodes.size() != 1) return std::nullopt;
    const model::NodeId id = view.document().nodes[0].id;
    if (!test_support::wait_until(
            [&] {
              pump();
              return view.agents().running(id) && view.agents().attention(id).has_value();
            },
            90s)) {
      return std::nullopt;
    }
    return id;
  }
  void stop_service() {
    // The hub's worker ends before the service, so nothing starts it again.
    wb.update(t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { wb.hub().stop(); });
    service->end_service();
  }
  std::string saved() {
    EXPECT_TRUE(writer->flush(5s));
    return test_support::read_text(registry_path);
  }
};

TEST(Workbench, AnEmptyStateFolderGetsHomeWithItsCanvasOpen) {
  Rig rig;
  rig.open();
  const auto& registry = rig.bench().registry();
  ASSERT_EQ(registry.virtual_workspaces.size(), 1u);
  const auto& home = registry.virtual_workspaces[0];
  EXPECT_EQ(home.name, "Home");
  ASSERT_EQ(home.canvases.size(), 1u);
  EXPECT_EQ(home.canvases[0].id, "main");
  EXPECT_EQ(rig.bench().active(), (CanvasRef{home.id, "main"}));
  EXPECT_EQ(rig.bench().sidebar().notice(), std::nullopt);

  const std::string saved = rig.saved();
  EXPECT_TRUE(saved.ends_with("}\n") && !saved.ends_with("\n\n")) << saved;
  EXPECT_EQ(model::registry::RegistryFile::load(rig.dir.path()).document, registry);
  EXPECT_EQ(rig.bench().census().canvases()->name(home.canvases[0].storage_id + ":main@layer-1"), "Home");

  const std::string id = test_support::read_text(rig.dir / "desktop-id");
  EXPECT_EQ(id, rig.bench().desktop());
  EXPECT_TRUE(id.starts_with("desktop-") && id.size() == 40) << id;

  auto& w = *rig.window;
  EXPECT_EQ(w.find("#title-bar")->name, "Canvas Home in workspace Home");
  EXPECT_TRUE(w.find("#cv-" + home.id + "-main")->access.selected.value_or(false));
  EXPECT_EQ(w.find("#status-bar")->name, "No agents running");
  EXPECT_TRUE(w.find("#canvas-area"));
}

TEST(Workbench, ARegistryMovedAsideIsAnnouncedAndHomeStartsAfresh) {
  Rig rig;
  test_support::write_file(rig.registry_path, "not json");
  rig.open();
  ASSERT_TRUE(rig.bench().sidebar().notice());
  const std::string notice = *rig.bench().sidebar().notice();
  EXPECT_TRUE(notice.starts_with(rig.registry_path.string() + " could not be read; it was moved aside, unchanged, to "))
      << notice;
  EXPECT_EQ(rig.window->find("#sidebar-notice")->name, notice);
  const std::string moved = notice.substr(notice.rfind(" to ") + 4);
  EXPECT_EQ(test_support::read_text(moved), "not json");
  ASSERT_EQ(rig.bench().registry().virtual_workspaces.size(), 1u);
  EXPECT_NE(rig.saved().find("\"Home\""), std::string::npos);
}

TEST(Workbench, ARegistryThatDoesNotLoadIsShownAndNeverReplaced) {
  Rig rig;
  const std::string text = R"({"virtual_workspaces": []})";
  test_support::write_file(rig.registry_path, text);
  rig.open();
  EXPECT_TRUE(rig.bench().registry_read_only());
  EXPECT_TRUE(rig.bench().registry().virtual_workspaces.empty());
  EXPECT_EQ(rig.bench().active(), std::nullopt);
  const auto notice = rig.window->find("#sidebar-notice");
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->name.starts_with("Could not load your workspaces: ")) << notice->name;
  EXPECT_EQ(rig.window->find("#title-bar")->name, "Korvale");
  EXPECT_EQ(rig.saved(), text);
}

TEST(Workbench, ASidebarFromANewerVersionSaysItsChangesAreNotKept) {
  Rig rig;
  const std::string text = R"({"schema_version": 3, "virtual_workspaces": [
    {"id": "a", "name": "First", "expanded": true, "last_canvas_id": "main",
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "main"}]}]})";
  test_support::write_file(rig.registry_path, text);
  rig.open();
  const std::string said = "The sidebar was saved by a newer version of Korvale; changes to it are not kept.";
  EXPECT_TRUE(rig.bench().registry_read_only());
  EXPECT_EQ(rig.bench().sidebar().notice(), said);
  EXPECT_EQ(rig.window->find("#sidebar-notice")->name, said);
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"a", "main"}));
  EXPECT_EQ(rig.bench().notice(), std::nullopt) << "nothing was changed yet";

  // An edit shows in the sidebar and the window says where it went.
  rig.window->click("#ws-a");
  EXPECT_FALSE(rig.bench().registry().virtual_workspaces[0].expanded);
  EXPECT_EQ(rig.bench().notice(), said);
  EXPECT_EQ(rig.window->find("#status-bar")->name, said);
  rig.window->click("#ws-add-a");
  EXPECT_EQ(rig.bench().registry().virtual_workspaces[0].canvases.size(), 2u);
  EXPECT_EQ(rig.bench().notice(), said);
  EXPECT_EQ(rig.saved(), text);
}

TEST(Workbench, SidebarRowsFoldAddAndOpenCanvases) {
  Rig rig;
  test_support::write_file(rig.registry_path, R"({"schema_version": 2, "virtual_workspaces": [
    {"id": "b", "name": "Second", "order": 1, "expanded": true,
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "b", "storage_canvas_id": "main"}]},
    {"id": "a", "name": "First", "order": 0, "expanded": true, "last_canvas_id": "two",
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "main"},
                  {"id": "two", "name": "Two", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "two",
                   "remote_host": "wsl:wsl:Ubuntu"}]}]})");
  rig.open();
  auto& w = *rig.window;
  // The lowest order opens first, at its last canvas, which is kept on
  // another machine: its view's home hub is that machine's.
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"a", "two"}));
  ASSERT_TRUE(rig.bench().canvas_view());
  EXPECT_EQ(rig.bench().canvas_view()->document().remote_binding->ssh.host_alias, "wsl:wsl:Ubuntu");
  EXPECT_NE(rig.bench().canvas_view()->home_news().id(), rig.wb.update(rig.t.app(), [](Workbench& wb, auto&) {
    return wb.hub().id();
  })) << "not this computer's hub";
  EXPECT_EQ(w.find("#title-bar")->name, "Canvas Two in workspace First");
  EXPECT_TRUE(w.find("#cv-a-two")->access.selected.value_or(false));
  EXPECT_LT(w.find("#ws-a")->bounds.top(), w.find("#ws-b")->bounds.top());

  // A canvas that opens clears the notice.
  w.click("#cv-b-main");
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"b", "main"}));
  EXPECT_EQ(rig.bench().open_entry()->storage_id, "b");
  EXPECT_EQ(rig.bench().notice(), std::nullopt);
  EXPECT_EQ(w.find("#status-bar")->name, "No agents running");
  EXPECT_EQ(w.find("#title-bar")->name, "Canvas main in workspace Second");
  EXPECT_TRUE(w.find("#cv-b-main")->access.selected.value_or(false));
  // The workspace remembers it; a click on the canvas shown keeps its view.
  EXPECT_EQ(rig.bench().registry().virtual_workspaces[0].last_canvas_id, "main");
  EXPECT_NE(rig.saved().find("\"last_canvas_id\": \"main\""), std::string::npos);
  const auto shown = rig.bench().canvas_view();
  ASSERT_TRUE(shown);
  w.click("#cv-b-main");
  EXPECT_EQ(rig.bench().canvas_view(), shown);

  // The add button adds and opens a canvas without folding its workspace.
  w.click("#ws-add-a");
  ASSERT_EQ(rig.bench().registry().virtual_workspaces[1].canvases.size(), 3u);
  const auto& added = rig.bench().registry().virtual_workspaces[1].canvases[2];
  EXPECT_EQ(added.name, "Canvas 3");
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"a", added.id}));
  EXPECT_TRUE(rig.bench().registry().virtual_workspaces[1].expanded);
  EXPECT_NE(rig.saved().find("\"Canvas 3\""), std::string::npos);

  w.click("#ws-a");
  EXPECT_FALSE(rig.bench().registry().virtual_workspaces[1].expanded);
  EXPECT_FALSE(w.find("#cv-a-main"));
  EXPECT_NE(rig.saved().find("\"expanded\": false"), std::string::npos);
}

// The start shows the canvas shown last, whichever workspace it is in, and
// each canvas opened is the next start's.
TEST(Workbench, AStartOpensTheCanvasShownLastInWhicheverWorkspace) {
  Rig rig;
  test_support::write_file(rig.registry_path, R"({"schema_version": 2, "last_workspace_id": "b", "virtual_workspaces": [
    {"id": "a", "name": "First", "order": 0, "expanded": true, "last_canvas_id": "main",
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "main"}]},
    {"id": "b", "name": "Second", "order": 1, "expanded": true, "last_canvas_id": "two",
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "b", "storage_canvas_id": "main"},
                  {"id": "two", "name": "Two", "project_root": "/p", "storage_id": "b", "storage_canvas_id": "two"}]}]})");
  rig.open();
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"b", "two"}));
  rig.window->click("#cv-a-main");
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"a", "main"}));
  EXPECT_NE(rig.saved().find("\"last_workspace_id\": \"a\""), std::string::npos) << rig.saved();
}

TEST(Workbench, TheOpenedCanvasTakesTheKeyboard) {
  Rig rig;
  rig.open();
  canvas::surface::bind_keys(rig.t.app());
  auto view = rig.bench().canvas_view();
  ASSERT_TRUE(view);
  rig.window->key("ctrl-t");
  EXPECT_EQ(view->controller().tool, model::NodeKind::Terminal);
}

TEST(Workbench, TheSidebarTogglesFromItsButtonAndKey) {
  Rig rig;
  rig.open();
  auto& w = *rig.window;
  window::bind_keys(rig.t.app());
  ASSERT_TRUE(w.find("#sidebar"));
  w.click("#title-bar-sidebar");
  EXPECT_FALSE(w.find("#sidebar"));
  EXPECT_EQ(w.find("#title-bar-sidebar")->name, "Show sidebar");
  w.key("ctrl-b");
  EXPECT_TRUE(w.find("#sidebar"));
}

TEST(Workbench, WakeCallsFromThreadsCoalesce) {
  Rig rig;
  rig.open();
  const uint64_t before = rig.bench().wake_runs();
  Wake wake = rig.bench().wake();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([wake] {
      for (int k = 0; k < 250; ++k) wake();
    });
  }
  for (auto& th : threads) th.join();
  rig.t.run_until_parked();
  rig.t.advance(50ms);
  // A thousand calls cost a handful of runs (the hub's own wake-ups may
  // add one or two), never one per call.
  const uint64_t runs = rig.bench().wake_runs() - before;
  EXPECT_GE(runs, 1u);
  EXPECT_LE(runs, 10u);
  // A call after the burst runs the body again.
  wake();
  rig.t.advance(50ms);
  EXPECT_GT(rig.bench().wake_runs() - before, runs);
}

bool reddish(uint32_t argb) {
  const uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
  return r > 150 && g < 110 && b < 110;
}

// Red pixels of the frame, or of one area of it.
int red_pixels(const gui::PixelBuffer& px, std::optional<gui::Bounds> area = std::nullopt) {
  const gui::Bounds all{{0, 0}, {float(px.width), float(px.height)}};
  const gui::Bounds b = area ? area->intersect(all) : all;
  int n = 0;
  for (int y = int(b.top()); y < int(b.bottom()); ++y) {
    for (int x = int(b.left()); x < int(b.right()); ++x) n += reddish(px.at(x, y)) ? 1 : 0;
  }
  return n;
}

// The workbench on the real service: its open canvas is shown by the
// canvas surface, a terminal node added there runs on the host, and what
// its shell prints is painted.
TEST(Workbench, TheOpenCanvasRunsItsTerminalsOnTheServiceAndPaintsThem) {
  Rig rig;
  rig.service.emplace(rig.dir.path());
  rig.daemon = KORVALED_PROGRAM;
  rig.open();
  window::bind_keys(rig.t.app());
  auto& w = *rig.window;
  auto pump = [&] { rig.pump(); };
  auto view = rig.bench().canvas_view();
  ASSERT_TRUE(view);
  ASSERT_TRUE(rig.bench().canvas_surface());
  EXPECT_EQ(view->name(), "Home");
  ASSERT_TRUE(w.find("#canvas"));
  EXPECT_EQ(w.find("#canvas")->name, "Canvas Home, 0 nodes");
  EXPECT_FALSE(w.find("#status-message"));

  // The terminal tool from its key, a click to place the node.
  w.click({900, 500});
  w.key("ctrl-t");
  w.click({500, 200});
  ASSERT_EQ(view->document().nodes.size(), 1u);
  const model::StoredNode& node = view->document().nodes[0];
  EXPECT_EQ(node.kind, model::NodeKind::Terminal);
  const model::NodeId id = node.id;
  const std::string peer = view->peer_id(id);

  auto listed_running = [&] {
    auto watcher = host_client::launcher::ensure_with(rig.dir.path(), KORVALED_PROGRAM, "desk-watch", true,
                                                      host_client::launcher::kLimits);
    if (!watcher) return false;
    auto listed = watcher->client->terminal(host_wire::terminal::op::List{});
    if (!listed) return false;
    for (const auto& t : std::get<host_wire::terminal::result::Terminals>(*listed).terminals) {
      if (t.peer_id == peer && t.status.running()) return true;
    }
    return false;
  };
  ASSERT_TRUE(test_support::wait_until(listed_running, 90s)) << peer;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        pump();
        return view->agents().terminal(id).has_value();
      },
      60s));

  // Enter gives the node the keyboard; what the shell prints in red is
  // painted in red.
  EXPECT_EQ(red_pixels(w.render()), 0);
  w.key("enter");
  w.type("printf '\\033[31mred\\033[0m\\n'");
  w.key("enter");
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        pump();
        return red_pixels(w.render()) > 20;
      },
      60s))
      << (view->notice().text() ? *view->notice().text() : "");

  // Quitting saves the canvas with its node.
  rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { wb.save_pending(); });
  const auto entry = rig.bench().active_entry();
  ASSERT_TRUE(entry);
  const auto saved = canvas::load_canvas(rig.bench().root(), *entry, "Home");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->document.nodes.size(), 1u);
  EXPECT_EQ(saved->document.nodes[0].id, id);

  rig.stop_service();
}

// On the real service: a terminal that ends while the window is inactive
// is told in the window's status bar; its menu's Restart, which asks first
// while it runs, then runs it again at once.
TEST(Workbench, AnEndedTerminalIsToldAndRestartsFromItsMenu) {
  Rig rig;
  rig.service.emplace(rig.dir.path());
  rig.daemon = KORVALED_PROGRAM;
  rig.audited = true;
  rig.open();
  window::bind_keys(rig.t.app());
  auto& w = *rig.window;
  auto pump = [&] { rig.pump(); };
  auto view = rig.bench().canvas_view();
  ASSERT_TRUE(view);
  // Running, and its status seen by a pass (the first one seen tells nothing).
  const auto placed = rig.place_running_terminal(*view);
  ASSERT_TRUE(placed);
  const model::NodeId id = *placed;
  const std::string title = view->document().nodes[0].title;
  pump();
  w.click({700, 400}, gui::MouseButton::Right);
  ASSERT_TRUE(w.find("#context-menu"));
  ASSERT_TRUE(w.find("#m-restart"));
  w.click("#m-restart");
  ASSERT_TRUE(view->pending().question()) << "it runs: the question comes first";
  EXPECT_EQ(view->pending().question()->title, "Restart " + title + "?");
  w.key("escape");
  EXPECT_FALSE(view->pending().question());
  // Another program for it asks too, and Escape leaves it as it is.
  w.click({700, 400}, gui::MouseButton::Right);
  ASSERT_TRUE(w.find("#m-agent-codex"));
  w.click("#m-agent-codex");
  ASSERT_TRUE(view->pending().question());
  EXPECT_EQ(view->pending().question()->title, "Restart " + title + " as Codex?");
  EXPECT_EQ(view->pending().question()->detail, "The program running in it will be stopped.");
  w.key("escape");
  EXPECT_FALSE(view->document().nodes[0].agent_preset);

  w.platform_window().set_active(false);
  w.click({700, 400});  // into its body: it takes the keys
  w.type("exit 0");
  w.key("enter");
  const std::string told = title + ": The process completed successfully.";
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        pump();
        auto bar = w.find("#status-bar");
        return bar && bar->name == told;
      },
      60s))
      << (view->notice().text() ? *view->notice().text() : "no notice");
  EXPECT_FALSE(view->agents().running(id));

  w.platform_window().set_active(true);
  w.click({700, 400}, gui::MouseButton::Right);
  ASSERT_TRUE(w.find("#m-restart"));
  w.click("#m-restart");
  EXPECT_FALSE(w.find("#context-menu"));
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        pump();
        return view->agents().running(id);
      },
      60s));
  EXPECT_EQ(view->peer_id(id), view->canvas_key() + ":" + std::to_string(id.value));

  rig.stop_service();
}

// On the real service: a canvas that cannot be opened leaves the canvas
// shown as it was (its terminal running, drawn and taking keys) and says
// why in the notice. A reopen that fails keeps the view on show with no
// canvas current; the next click on the canvas then opens it in full.
TEST(Workbench, ACanvasThatCannotOpenLeavesTheShownOneWorking) {
  Rig rig;
  rig.service.emplace(rig.dir.path());
  rig.daemon = KORVALED_PROGRAM;
  test_support::write_file(rig.registry_path, R"({"schema_version": 2, "virtual_workspaces": [
    {"id": "a", "name": "Home", "order": 0, "expanded": true, "last_canvas_id": "main",
     "canvases": [
       {"id": "main", "name": "Main", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "main"},
       {"id": "far", "name": "Far", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "far",
        "remote_host": "build-box"},
       {"id": "dir", "name": "Dir", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "dir"},
       {"id": "odd", "name": "Odd", "project_root": "/p", "storage_id": "a b", "storage_canvas_id": "main"}]}]})");
  // A folder where the document should be: it cannot be read, and is not
  // a file to move aside.
  std::filesystem::create_directories(rig.dir / "workspaces" / "a--dir.json");
  rig.open();
  window::bind_keys(rig.t.app());
  auto& w = *rig.window;
  const auto view = rig.bench().canvas_view();
  ASSERT_TRUE(view);
  const auto placed = rig.place_running_terminal(*view);
  ASSERT_TRUE(placed);
  const model::NodeId id = *placed;
  const CanvasRef main{"a", "main"};

  struct Case {
    const char* row;
    std::string notice;  // its start
  };
  for (const Case& c : {Case{"#cv-a-dir", "Could not open Dir: "}, Case{"#cv-a-odd", "Could not open Odd: "}}) {
    SCOPED_TRACE(c.row);
    w.click(c.row);
    EXPECT_EQ(rig.bench().active(), main);
    EXPECT_EQ(rig.bench().canvas_view(), view);
    EXPECT_EQ(rig.bench().open_entry()->id, "main");
    ASSERT_TRUE(rig.bench().notice());
    EXPECT_TRUE(rig.bench().notice()->starts_with(c.notice)) << *rig.bench().notice();
    EXPECT_EQ(w.find("#status-bar")->name, *rig.bench().notice());
    EXPECT_TRUE(w.find("#cv-a-main")->access.selected.value_or(false));
    EXPECT_FALSE(w.find(c.row)->access.selected.value_or(false));
    EXPECT_EQ(w.find("#title-bar")->name, "Canvas Main in workspace Home");
    EXPECT_TRUE(view->agents().running(id));
  }
  EXPECT_TRUE(std::filesystem::is_directory(rig.dir / "workspaces" / "a--dir.json"));
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "workspaces" / "a b.json"));

  // Still drawn and taking keys: what the shell prints in red is painted
  // in red on the canvas (the notice below it is red too).
  const auto canvas_area = [&] { return w.find("#canvas")->bounds; };
  EXPECT_EQ(red_pixels(w.render(), canvas_area()), 0);
  w.click({700, 400});  // into its body: it takes the keys
  w.type("printf '\\033[31mred\\033[0m\\n'");
  w.key("enter");
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return red_pixels(w.render(), canvas_area()) > 20;
      },
      60s));

  // A reopen whose document cannot be read: the view stays, nothing is
  // current, the notice says why.
  rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { wb.save_pending(); });
  const auto file = rig.dir / "workspaces" / "a.json";
  const auto kept = rig.dir / "kept.json";
  std::filesystem::rename(file, kept);
  std::filesystem::create_directories(file);
  rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); });
  rig.t.run_until_parked();
  EXPECT_EQ(rig.bench().active(), std::nullopt);
  EXPECT_EQ(rig.bench().canvas_view(), view);
  ASSERT_TRUE(rig.bench().notice());
  EXPECT_TRUE(rig.bench().notice()->starts_with("Could not open Main: ")) << *rig.bench().notice();
  EXPECT_FALSE(w.find("#cv-a-main")->access.selected.value_or(false));
  EXPECT_TRUE(w.find("#canvas"));
  EXPECT_TRUE(view->agents().running(id));
  // With nothing current, a second reopen has nothing to do.
  rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); });
  EXPECT_EQ(rig.bench().canvas_view(), view);

  // Once it reads again, a click on its row opens it in full: a new view
  // of the same document, on the same terminal.
  std::filesystem::remove(file);
  std::filesystem::rename(kept, file);
  w.click("#cv-a-main");
  EXPECT_EQ(rig.bench().active(), main);
  EXPECT_EQ(rig.bench().notice(), std::nullopt);
  const auto reopened = rig.bench().canvas_view();
  ASSERT_TRUE(reopened);
  EXPECT_NE(reopened, view);
  ASSERT_EQ(reopened->document().nodes.size(), 1u);
  EXPECT_EQ(reopened->document().nodes[0].id, id);
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return reopened->agents().running(id);
      },
      60s));

  // A reopen that succeeds gives the same canvas a new view.
  rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); });
  EXPECT_EQ(rig.bench().active(), main);
  EXPECT_NE(rig.bench().canvas_view(), reopened);

  rig.stop_service();
}

// An agent whose program this computer lacks is not launched: once the
// service has listed its terminals (the node's might run there) and the
// look along the login shell's PATH found nothing, the node says so, and
// the refusal is in the desktop's audit log.
// Registers one workspace "a" with one canvas "main" and gives that
// canvas's fresh document, for the test to fill and write to
// "workspaces/a.json".
model::WorkspaceDocument one_canvas(Rig& rig) {
  test_support::write_file(rig.registry_path, R"({"schema_version": 2, "virtual_workspaces": [
    {"id": "a", "name": "Home", "order": 0, "expanded": true,
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "a", "storage_canvas_id": "main"}]}]})");
  model::registry::VirtualCanvas entry;
  entry.id = "main";
  entry.name = "main";
  entry.storage_id = "a";
  entry.storage_canvas_id = "main";
  return canvas::fresh_document(entry, "Home");
}

TEST(Workbench, AnAgentNodeIsNotLaunchedAndTheRefusalIsAudited) {
  Rig rig;
  rig.service.emplace(rig.dir.path());
  rig.daemon = KORVALED_PROGRAM;
  rig.audited = true;
  auto document = one_canvas(rig);
  model::StoredNode helper;
  helper.id = model::NodeId{1};
  helper.kind = model::NodeKind::Terminal;
  helper.title = "Helper";
  helper.width = 480;
  helper.height = 440;
  helper.agent_preset = model::node::preset::Codex{};
  document.nodes.push_back(helper);
  test_support::write_file(rig.dir / "workspaces" / "a.json", model::workspace::file_bytes(document));
  rig.open();

  auto view = rig.bench().canvas_view();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->document().nodes.size(), 1u);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        const auto note = view->agents().node_note(model::NodeId{1});
        return note && note->kind == canvas::NodeNote::Kind::NotLaunched;
      },
      90s))
      << "no refusal on the node";
  EXPECT_FALSE(view->agents().restartable(model::NodeId{1}));
  const std::string text = test_support::read_text(rig.dir / "audit" / "audit.jsonl");
  EXPECT_EQ(audit::verify(text), 1u) << text;
  EXPECT_NE(text.find("\"kind\":\"launch_refused\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"agent\":\"Helper\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"preset\":\"codex\""), std::string::npos) << text;
}

// A canvas whose document binds a machine wrongly opens with that
// machine's terminals as drafts, so none starts there; a note on it stays
// as it was, and the machine's problem is in the audit log.
TEST(Workbench, TerminalsOnAWronglyBoundMachineOpenAsDraftsAndTheProblemIsAudited) {
  Rig rig;
  rig.audited = true;
  auto document = one_canvas(rig);
  // Its project folder is not an absolute path.
  document.hosts.push_back(model::HostBinding{"lab", {"lab.example", "ana", std::nullopt}, "srv/app", {}});
  auto node = [&](std::uint64_t id, model::NodeKind kind) {
    model::StoredNode n;
    n.id = model::NodeId{id};
    n.kind = kind;
    n.title = "n" + std::to_string(id);
    n.x = static_cast<float>(id) * 500;
    n.width = 480;
    n.height = 440;
    n.host = "lab";
    document.nodes.push_back(n);
  };
  node(1, model::NodeKind::Terminal);
  node(2, model::NodeKind::MarkdownNote);
  test_support::write_file(rig.dir / "workspaces" / "a.json", model::workspace::file_bytes(document));
  rig.open();

  auto view = rig.bench().canvas_view();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->document().find_node(model::NodeId{1})->draft);
  EXPECT_FALSE(view->document().find_node(model::NodeId{2})->draft);
  EXPECT_FALSE(view->agents().running(model::NodeId{1}));
  const std::string text = test_support::read_text(rig.dir / "audit" / "audit.jsonl");
  EXPECT_NE(text.find("\"kind\":\"remote_host_refused\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"host\":\"ana@lab.example\""), std::string::npos) << text;
}

// On the real service: the status bar counts the agents of this desktop
// that run there, and each one that ends leaves the count. One was left
// running by an earlier window; one runs on the open canvas, marked as an
// agent launch marks its terminal.
TEST(Workbench, TheStatusBarCountsTheAgentsThatRun) {
  namespace terminal = host_wire::terminal;
  Rig rig;
  rig.service.emplace(rig.dir.path());
  rig.daemon = KORVALED_PROGRAM;
  const std::string desktop = "desk-census";
  test_support::write_file(rig.dir / "desktop-id", desktop);
  {
    auto earlier = host_client::launcher::ensure_with(rig.dir.path(), KORVALED_PROGRAM, desktop, false,
                                                      host_client::launcher::kLimits);
    ASSERT_TRUE(earlier) << earlier.error().text();
    auto created = earlier->client->terminal(terminal::op::Create{
        .peer_id = "elsewhere:main:7",
        .program = terminal::program::Command{"sh", {"-c", "until [ -e stop ]; do sleep 0.1; done"}},
        .cwd = rig.dir.path().string(),
        .columns = 80,
        .rows = 24,
        .agent = "codex"});
    ASSERT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created));
  }
  rig.open();
  window::bind_keys(rig.t.app());
  auto& w = *rig.window;
  auto bar = [&] { return w.find("#status-bar")->name; };
  auto shows = [&](const std::string& text) {
    return test_support::wait_until(
        [&] {
          rig.pump();
          return bar() == text;
        },
        60s);
  };
  ASSERT_TRUE(shows("1 agent running")) << bar();

  auto view = rig.bench().canvas_view();
  ASSERT_TRUE(view);
  const auto placed = rig.place_running_terminal(*view);
  ASSERT_TRUE(placed);
  const std::string peer = view->peer_id(*placed);
  rig.wb.update(rig.t.app(), [&](Workbench& wb, gui::Cx<Workbench>&) { wb.hub().mark_agent(peer, "codex"); });
  ASSERT_TRUE(shows("2 agents running")) << bar();
  std::vector<std::pair<std::string, crew::census::Place>> rows;
  for (const auto& row : rig.bench().census().counter().entries()) rows.emplace_back(row.peer, row.place);
  EXPECT_EQ(rows,
            (std::vector<std::pair<std::string, crew::census::Place>>{
                {peer, crew::census::place::Canvas{"Home"}}, {"elsewhere:main:7", crew::census::place::Nowhere{}}}));

  w.click({700, 400});  // into its body: it takes the keys
  w.type("exit 0");
  w.key("enter");
  ASSERT_TRUE(shows("1 agent running")) << bar();

  // The earlier one ends on its own: the next census pass sees it gone.
  test_support::write_file(rig.dir / "stop", "");
  ASSERT_TRUE(shows("No agents running")) << bar();
  EXPECT_EQ(test_support::read_text(rig.dir / "remote-agents.json"), R"({"schema":1,"hosts":{}})");

  rig.stop_service();
}

// Agents outlive a quit: the first quit with one running says so and waits
// for the answer; Escape goes back, Enter quits, and it is never said again.
TEST(Workbench, TheFirstQuitWithAgentsRunningSaysTheyKeepRunningOnce) {
  namespace terminal = host_wire::terminal;
  Rig rig;
  rig.service.emplace(rig.dir.path());
  rig.daemon = KORVALED_PROGRAM;
  const std::string desktop = "desk-quit";
  test_support::write_file(rig.dir / "desktop-id", desktop);
  {
    auto earlier = host_client::launcher::ensure_with(rig.dir.path(), KORVALED_PROGRAM, desktop, false,
                                                      host_client::launcher::kLimits);
    ASSERT_TRUE(earlier) << earlier.error().text();
    auto created = earlier->client->terminal(terminal::op::Create{
        .peer_id = "elsewhere:main:7",
        .program = terminal::program::Command{"sh", {"-c", "until [ -e stop ]; do sleep 0.1; done"}},
        .cwd = rig.dir.path().string(),
        .columns = 80,
        .rows = 24,
        .agent = "codex"});
    ASSERT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created));
  }
  rig.open();
  window::bind_keys(rig.t.app());
  auto& w = *rig.window;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return rig.bench().census().running() == 1;
      },
      60s));
  int quits = 0;
  auto hold = [&] {
    bool held = false;
    rig.wb.update(rig.t.app(), [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      held = wb.dialogs().hold_quit([&quits](gui::App&) { ++quits; }, w.window(), cx);
    });
    rig.t.run_until_parked();
    return held;
  };
  ASSERT_TRUE(hold());
  ASSERT_TRUE(w.find("#quit-dialog"));
  EXPECT_EQ(w.find("#quit-dialog")->name, "An agent keeps running");
  EXPECT_NE(w.dump_json().find("One agent keeps running after Korvale quits: the terminal service goes on with it"),
            std::string::npos);
  w.key("escape");
  rig.t.run_until_parked();
  EXPECT_FALSE(w.find("#quit-dialog"));
  EXPECT_EQ(quits, 0);

  ASSERT_TRUE(hold());
  w.key("enter");
  rig.t.run_until_parked();
  EXPECT_FALSE(w.find("#quit-dialog"));
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(hold()) << "said once";
  EXPECT_FALSE(w.find("#quit-dialog"));

  test_support::write_file(rig.dir / "stop", "");
  rig.stop_service();
}

// The canvas's usage chip opens the usage panel with the running agents and
// the caps; the count at the foot of the window only reads.
TEST(Workbench, TheCanvasUsageChipOpensTheRunningAgents) {
  Rig rig;
  rig.open();
  auto& w = *rig.window;
  EXPECT_FALSE(w.find("#usage-panel"));
  ASSERT_TRUE(w.find("#usage-chip"));
  EXPECT_EQ(w.find("#status-agents")->role, gui::Role::Status);
  w.click("#usage-chip");
  rig.t.run_until_parked();
  ASSERT_TRUE(w.find("#usage-panel"));
  EXPECT_EQ(w.find("#running-agents")->name, "Running agents");
  EXPECT_TRUE(w.find("#concurrency-caps"));
  EXPECT_FALSE(w.find("#running-agent-0")) << "no agent runs";
  EXPECT_LT(w.find("#usage-panel")->bounds.bottom(), w.find("#status-bar")->bounds.top()) << "above the status bar";
  w.click("#usage-chip");
  rig.t.run_until_parked();
  EXPECT_FALSE(w.find("#usage-panel"));
}

TEST(Workbench, AttentionNoticesNameTheirNode) {
  EXPECT_EQ(attention_notice({"Build", "The process failed."}), "Build: The process failed.");
}

// What the writer reports reaches the open canvas through the wake-up: a
// failed write of its file is its notice and the status bar's message until
// a good write clears it; other files' reports leave it alone.
TEST(Workbench, TheWritersReportsOfTheCanvasFileBecomeItsNotice) {
  Rig rig;
  rig.open();
  auto view = rig.bench().canvas_view();
  ASSERT_TRUE(view);
  const std::filesystem::path file = view->session().path;
  auto report = [&](std::filesystem::path path, std::optional<std::string> error) {
    Wake wake;
    {
      std::lock_guard lock(rig.failures->mu);
      rig.failures->unseen.push_back({std::move(path), std::move(error)});
      wake = rig.failures->wake;
    }
    ASSERT_TRUE(wake);
    wake();
    rig.t.advance(50ms);
    rig.t.run_until_parked();
  };
  report(rig.dir / "elsewhere.json", "disk full");
  EXPECT_EQ(view->notice().text(), std::nullopt);
  report(file, "disk full");
  const std::string failed = "The canvas could not be saved: disk full. Your changes are kept; saving is tried again.";
  EXPECT_EQ(view->notice().text(), failed);
  EXPECT_EQ(rig.window->find("#status-bar")->name, failed);
  report(file, std::nullopt);
  EXPECT_EQ(view->notice().text(), std::nullopt);
  EXPECT_EQ(rig.window->find("#status-bar")->name, "No agents running");
}

TEST(Workbench, OpenedAddressNoticesNameTheHost) {
  EXPECT_EQ(address_host("HTTPS://Example.org/a?b"), "Example.org");
  EXPECT_EQ(address_host("http://h#frag"), "h");
  EXPECT_EQ(address_host("https://"), "");
  EXPECT_EQ(address_host("mailto:x"), "a link");
}

}  // namespace
}  // namespace korvale_desktop::workbench
