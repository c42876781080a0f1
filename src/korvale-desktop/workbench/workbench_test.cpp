#include "korvale-desktop/workbench/workbench.h"

#include <gtest/gtest.h>

#include <thread>

#include "korvale-desktop/window/ui_start.h"
#include "korvale-desktop/workbench/desktop_id.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

// A workbench in a headless window over a fresh state folder. Its hub is
// pointed at a service that does not exist: these tests never need one.
struct Rig {
  TempDir dir;
  std::filesystem::path registry_path = dir / "workspace-groups.json";
  std::shared_ptr<store::DocumentWriter> writer;
  gui::testing::TestApp t;
  gui::Handle<Workbench> wb;
  std::optional<gui::testing::TestWindow> window;

  void open() {
    auto started = store::DocumentWriter::start(1ms);
    writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
    ui_kit::icon::Assets::install(t.app());
    WorkbenchArgs args;
    args.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
    args.writer = writer;
    args.hub.daemon_path = dir / "no-such-korvaled";
    window.emplace(t.open_window({1440, 900}, [&](gui::Window& w, gui::App& app) {
      wb = app.create<Workbench>(w, std::move(args));
      return gui::AnyView(wb);
    }));
    t.run_until_parked();
  }
  const Workbench& bench() { return wb.read(t.app()); }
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
  EXPECT_EQ(rig.bench().sidebar_notice(), std::nullopt);

  const std::string saved = rig.saved();
  EXPECT_TRUE(saved.ends_with("}\n") && !saved.ends_with("\n\n")) << saved;
  EXPECT_EQ(model::registry::RegistryFile::load(rig.dir.path()).document, registry);
  EXPECT_EQ(rig.bench().census_view()->name(home.canvases[0].storage_id + ":main@layer-1"), "Home");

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
  ASSERT_TRUE(rig.bench().sidebar_notice());
  const std::string notice = *rig.bench().sidebar_notice();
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
  // The lowest order opens first, at its last canvas.
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"a", "two"}));
  EXPECT_EQ(w.find("#title-bar")->name, "Canvas Two in workspace First");
  EXPECT_TRUE(w.find("#cv-a-two")->access.selected.value_or(false));
  EXPECT_LT(w.find("#ws-a")->bounds.top(), w.find("#ws-b")->bounds.top());

  w.click("#cv-b-main");
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"b", "main"}));
  EXPECT_FALSE(w.find("#cv-a-two")->access.selected.value_or(false));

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

TEST(Workbench, OpenedAddressNoticesNameTheHost) {
  EXPECT_EQ(address_host("HTTPS://Example.org/a?b"), "Example.org");
  EXPECT_EQ(address_host("http://h#frag"), "h");
  EXPECT_EQ(address_host("https://"), "");
  EXPECT_EQ(address_host("mailto:x"), "a link");
}

}  // namespace
}  // namespace korvale_desktop::workbench
