// The sidebar of a workbench in a headless window: its width and the
// settings file, its rows' drag and drop and menu, renaming, and removing
// a canvas with what it left behind.
#include <gtest/gtest.h>

#include <cmath>

#include "korvale-desktop/desk/settings/file_format.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/sidebar/sidebar_width.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
namespace fs = std::filesystem;

struct SidebarRig : testing::WorkbenchRig {
  fs::path settings = dir / "settings.json";
  gui::Point middle(std::string_view selector) {
    auto node = window->find(selector);
    EXPECT_TRUE(node) << selector;
    if (!node) return {};
    return {node->bounds.origin.x + node->bounds.size.width / 2, node->bounds.origin.y + node->bounds.size.height / 2};
  }
  std::string file() { return test_support::read_text(settings); }
  model::registry::WorkspaceGroupDocument saved_registry() {
    EXPECT_TRUE(writer->flush(5s));
    return model::registry::RegistryFile::load(dir.path()).document;
  }
};

TEST(SidebarWidth, TheRuleHoldsTheWidthBetweenItsLimits) {
  struct Case {
    float given;
    float width;
  };
  for (const Case& c : std::vector<Case>{{NAN, 280},
                                         {100, 240},
                                         {240, 240},
                                         {300, 300},
                                         {400, 400},
                                         {1000, 400},
                                         {-INFINITY, 240},
                                         {INFINITY, 400}}) {
    EXPECT_EQ(sidebar_width::rule(c.given), c.width) << c.given;
  }
  EXPECT_FALSE(sidebar_width::changes(280, 280));
  EXPECT_TRUE(sidebar_width::changes(280, 281));
}

TEST(SidebarWidth, TheSettingsFileOpensTheSidebarAndKeepsItsOtherKeys) {
  struct Case {
    const char* file;
    float width;
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{R"({"sidebar_width": 1000})", 400, true},
                                         {R"({"sidebar_width": null, "sidebar_hidden": true})", 280, false},
                                         {R"({"sidebar_width": "wide"})", 280, true},
                                         {R"({"sidebar_width": 300})", 300, true}}) {
    SidebarRig rig;
    test_support::write_file(rig.settings, c.file);
    rig.open();
    EXPECT_EQ(rig.bench().sidebar().width(), c.width) << c.file;
    EXPECT_EQ(rig.bench().sidebar().visible(), c.shown) << c.file;
    if (c.shown) {
      EXPECT_EQ(rig.window->find("#sidebar")->bounds.size.width, c.width) << c.file;
    }
  }

  // Ctrl+B writes whether the sidebar shows, with every other setting as
  // it was read; a member the settings do not know is not written back.
  SidebarRig rig;
  test_support::write_file(rig.settings, R"({"minimap": "off", "theme": {"x": [1, 2]}})");
  rig.open();
  rig.window->key("ctrl-b");
  EXPECT_FALSE(rig.window->find("#sidebar"));
  desk::settings::Settings want;
  want.minimap = desk::settings::MinimapMode::Off;
  want.sidebar_hidden = true;
  EXPECT_EQ(rig.file(), desk::settings::file_format::text(want));
  rig.window->key("ctrl-b");
  EXPECT_TRUE(rig.window->find("#sidebar"));
  EXPECT_NE(rig.file().find("\"sidebar_hidden\": false"), std::string::npos);
}

TEST(SidebarWidth, AFileThatDoesNotReadGivesTheDefaultsAndIsKeptAside) {
  SidebarRig rig;
  test_support::write_file(rig.settings, "{not json");
  rig.open();
  EXPECT_EQ(rig.bench().sidebar().width(), 280);
  EXPECT_EQ(rig.file(), "{not json") << "reading leaves it alone";
  rig.window->key("ctrl-b");
  EXPECT_FALSE(rig.window->find("#sidebar"));
  EXPECT_NE(rig.file().find("\"sidebar_hidden\": true"), std::string::npos) << rig.file();
  std::vector<std::string> kept;
  for (const auto& name : test_support::names_in(rig.dir.path())) {
    if (name.starts_with("settings.json.unreadable-") && name.ends_with(".bak")) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test_support::read_text(rig.dir / kept[0]), "{not json");
}

TEST(SidebarWidth, KeysOnTheHandleAreSavedOnceHalfASecondAfterTheLast) {
  SidebarRig rig;
  test_support::write_file(rig.settings, R"({"sidebar_width": 300, "minimap": "on"})");
  rig.open();
  auto& w = *rig.window;
  // A press and release on the handle, without moving, writes the width.
  w.click(rig.middle("#sidebar-resize"));
  EXPECT_TRUE(w.find("#sidebar-resize")->focused);
  EXPECT_NE(rig.file().find("\"sidebar_width\": 300"), std::string::npos) << rig.file();
  for (int i = 0; i < 5; ++i) w.key("right");
  EXPECT_EQ(rig.bench().sidebar().width(), 340);
  rig.t.advance(499ms);
  EXPECT_NE(rig.file().find("\"sidebar_width\": 300"), std::string::npos) << "saved before the half second";
  rig.t.advance(1ms);
  EXPECT_NE(rig.file().find("\"sidebar_width\": 340"), std::string::npos) << rig.file();
  EXPECT_NE(rig.file().find("\"minimap\": \"on\""), std::string::npos);

  struct Step {
    const char* key;
    float width;
  };
  for (const Step& s : std::vector<Step>{{"home", 240},
                                         {"left", 240},
                                         {"shift-right", 272},
                                         {"end", 400},
                                         {"right", 400},
                                         {"shift-left", 368},
                                         {"ctrl-0", 280}}) {
    w.key(s.key);
    EXPECT_EQ(rig.bench().sidebar().width(), s.width) << s.key;
  }
}

TEST(SidebarWidth, DraggingTheHandleStopsAtTheLimitsAndSavesOnRelease) {
  SidebarRig rig;
  rig.open();
  auto& w = *rig.window;
  w.mouse_down(rig.middle("#sidebar-resize"));
  EXPECT_TRUE(rig.bench().sidebar().dragging());
  w.move({1300, 400});
  EXPECT_EQ(rig.bench().sidebar().width(), 400);
  w.move({10, 400});
  EXPECT_EQ(rig.bench().sidebar().width(), 240);
  EXPECT_FALSE(fs::exists(rig.settings)) << "nothing is saved during the drag";
  w.mouse_up({10, 400});
  EXPECT_FALSE(rig.bench().sidebar().dragging());
  EXPECT_NE(rig.file().find("\"sidebar_width\": 240"), std::string::npos) << rig.file();
}

// A registry of workspace W (canvases A, B, C, D) and workspace V (E).
void two_workspaces(SidebarRig& rig) {
  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) {
    const std::string home = wb.registry().virtual_workspaces.at(0).id;
    for (int i = 0; i < 3; ++i) wb.add_canvas(home, cx);
  });
}

TEST(SidebarHeader, TheVersionButtonOpensTheAboutSheet) {
  testing::WorkbenchRig rig;
  rig.open();
  auto& w = *rig.window;
  EXPECT_EQ(w.find("#about-korvale")->name, "Korvale: version and build");
  EXPECT_FALSE(w.find("#about-sheet"));
  w.click("#about-korvale");
  rig.t.run_until_parked();
  EXPECT_TRUE(w.find("#about-sheet"));
}

TEST(SidebarRows, DroppingARowReordersAndARefusedDropSaysWhy) {
  SidebarRig rig;
  rig.open();
  two_workspaces(rig);
  const auto home = rig.bench().registry().virtual_workspaces.at(0);
  ASSERT_EQ(home.canvases.size(), 4u);
  const std::string first = home.canvases[0].id;
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.sidebar().drop_row({home.id, first, home.canvases[0].name}, {home.id, home.canvases[2].id}, 2, cx);
  });
  std::vector<std::string> ids;
  const auto saved = rig.saved_registry();
  for (const auto& c : saved.virtual_workspaces.at(0).canvases) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{home.canvases[1].id, home.canvases[2].id, first, home.canvases[3].id}));
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.sidebar().drop_row({home.id, first, "x"}, {"elsewhere", std::nullopt}, 0, cx);
  });
  EXPECT_EQ(rig.bench().notice(), "canvas can only move within its workspace");
}

TEST(SidebarRows, TheRowMenuOpensAtThePressAndRenamesInPlace) {
  SidebarRig rig;
  rig.open();
  auto& w = *rig.window;
  const auto home = rig.bench().registry().virtual_workspaces.at(0);
  const std::string row = "#cv-" + home.id + "-main";
  const gui::Point at = rig.middle(row);
  w.click(at, gui::MouseButton::Right);
  auto menu = w.find("#sidebar-menu");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->bounds.origin.x, at.x);
  EXPECT_GT(menu->bounds.origin.y, at.y) << "it rises into place";
  rig.t.advance(500ms);
  rig.t.run_until_parked();
  EXPECT_EQ(w.find("#sidebar-menu")->bounds.origin.y, at.y);
  EXPECT_GE(menu->bounds.size.width, 220);
  EXPECT_TRUE(w.find("#sidebar-rename"));
  EXPECT_FALSE(w.find("#sidebar-add-canvas")) << "a canvas row's menu";
  EXPECT_EQ(w.find("#sidebar-remove")->name, "Remove canvas…");
  // On a workspace row the menu moves there and offers a new canvas.
  w.click(rig.middle("#ws-" + home.id), gui::MouseButton::Right);
  EXPECT_EQ(w.find("#sidebar-remove")->name, "Remove project from Korvale…");
  EXPECT_TRUE(w.find("#sidebar-add-canvas"));
  // A left press elsewhere closes it.
  w.click({900, 500});
  EXPECT_FALSE(w.find("#sidebar-menu"));

  w.click(at, gui::MouseButton::Right);
  w.click("#sidebar-rename");
  EXPECT_FALSE(w.find("#sidebar-menu"));
  ASSERT_TRUE(w.find("#sidebar-rename-field"));
  w.type("  Plans  ");
  w.key("enter");
  EXPECT_FALSE(w.find("#sidebar-rename-field"));
  EXPECT_EQ(rig.saved_registry().virtual_workspaces.at(0).canvases.at(0).name, "Plans");
  EXPECT_EQ(rig.bench().canvas_view()->name(), "Plans") << "the canvas on show takes its new name at once";

  // Blanks are refused with the registry's words; Escape drops the edit.
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.sidebar().start_rename({home.id, "main"}, cx); });
  w.type("  ");
  w.key("enter");
  EXPECT_EQ(rig.bench().notice(), "Name cannot be empty");
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.sidebar().start_rename({home.id, std::nullopt}, cx); });
  w.type("Other");
  w.key("escape");
  EXPECT_EQ(rig.saved_registry().virtual_workspaces.at(0).name, home.name);
}

TEST(SidebarRemoval, ARemovedCanvasLeavesTheRegistryItsFilesAndItsNotes) {
  SidebarRig rig;
  rig.open();
  two_workspaces(rig);
  const auto home = rig.bench().registry().virtual_workspaces.at(0);
  const auto gone = home.canvases.at(1);
  const fs::path notes = rig.dir / "workspaces" / gone.storage_id / "notes";
  for (const std::string& name : {gone.storage_canvas_id, gone.storage_canvas_id + "@layer-2",
                                  gone.storage_canvas_id + "0", gone.storage_canvas_id + "-old"}) {
    test_support::write_file(notes / name / "1.md", "note");
  }
  const fs::path document =
      *store::StateRoot{rig.dir.path()}.workspace_document(gone.storage_id, gone.storage_canvas_id);
  test_support::write_file(document, "{}");
  test_support::write_file(fs::path(document).replace_extension("sync"), "{}");

  const CanvasRef shown = *rig.bench().active();
  ASSERT_NE(shown.canvas, gone.id);
  // Dismissing only closes the question.
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.sidebar().ask_remove({home.id, gone.id}, cx); });
  ASSERT_TRUE(rig.bench().sidebar().pending_remove());
  EXPECT_EQ(rig.bench().sidebar().pending_remove()->title, "Remove the canvas \"" + gone.name + "\"?");
  ASSERT_TRUE(rig.window->find("#remove-dialog"));
  rig.window->key("escape");
  EXPECT_FALSE(rig.bench().sidebar().pending_remove());
  EXPECT_EQ(rig.bench().registry().virtual_workspaces.at(0).canvases.size(), 4u);
  EXPECT_TRUE(fs::exists(document));

  // Confirmed with Enter in the dialog.
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.sidebar().ask_remove({home.id, gone.id}, cx); });
  rig.window->key("enter");
  EXPECT_FALSE(rig.window->find("#remove-dialog"));
  const auto left = rig.saved_registry().virtual_workspaces.at(0).canvases;
  ASSERT_EQ(left.size(), 3u);
  for (const auto& c : left) EXPECT_NE(c.id, gone.id);
  EXPECT_FALSE(fs::exists(document));
  EXPECT_FALSE(fs::exists(fs::path(document).replace_extension("sync")));
  EXPECT_EQ(test_support::names_in(notes),
            (std::vector<std::string>{gone.storage_canvas_id + "-old", gone.storage_canvas_id + "0"}));
  // The shown canvas was not among them and stays; this hub has no
  // service, so the terminals are not said to have ended.
  EXPECT_EQ(rig.bench().active(), shown);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.t.advance(20ms);
        rig.t.run_until_parked();
        return rig.bench().notice().has_value();
      },
      20s));
  EXPECT_EQ(*rig.bench().notice(),
            gone.name + " is removed, but its terminals may still run: the terminal service did not answer");
}

TEST(SidebarRemoval, RemovingTheShownWorkspaceOpensTheNextOne) {
  SidebarRig rig;
  test_support::write_file(rig.dir / "workspace-groups.json", R"({"schema_version": 2, "virtual_workspaces": [
    {"id": "home", "name": "Home", "order": 0, "expanded": true,
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "home", "storage_canvas_id": "main"}]},
    {"id": "late", "name": "Late", "order": 4, "expanded": true,
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "late", "storage_canvas_id": "main"}]},
    {"id": "next", "name": "Next", "order": 2, "expanded": true,
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "next", "storage_canvas_id": "main"}]}]})");
  rig.open();
  const std::string other = "next";
  const std::string home = rig.bench().registry().virtual_workspaces.at(0).id;
  ASSERT_EQ(rig.bench().active()->workspace, home);
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.sidebar().ask_remove({home, std::nullopt}, cx);
    EXPECT_EQ(wb.sidebar().pending_remove()->title, "Remove \"Home\" from Korvale?");
    wb.sidebar().resolve_remove(true, cx);
  });
  ASSERT_EQ(rig.bench().registry().virtual_workspaces.size(), 2u);
  EXPECT_EQ(rig.bench().active(), (CanvasRef{other, "main"}));
  ASSERT_TRUE(rig.bench().canvas_view());
  EXPECT_EQ(rig.bench().open_entry()->storage_id, other);
}

TEST(CanvasEvents, ReloadReadsTheCanvasAgainAndADetachedMachineIsForgotten) {
  SidebarRig rig;
  test_support::write_file(rig.dir / "workspace-groups.json", R"({"schema_version": 2, "virtual_workspaces": [
    {"id": "w", "name": "W", "order": 0, "expanded": true,
     "canvases": [{"id": "main", "name": "main", "project_root": "/p", "storage_id": "w", "storage_canvas_id": "main",
                   "attached_hosts": ["dev@box"], "relay_off": ["box", "other", "box"]}]}]})");
  rig.open();
  const auto before = rig.bench().canvas_view();
  ASSERT_TRUE(before);
  auto emit = [&](auto event) {
    rig.bench().canvas_surface().update(rig.t.app(), [&](canvas::surface::CanvasSurface&, auto& cx) { cx.emit(event); });
    rig.t.run_until_parked();
  };
  emit(canvas::surface::ReloadCanvas{});
  EXPECT_EQ(rig.bench().active(), (CanvasRef{"w", "main"}));
  EXPECT_NE(rig.bench().canvas_view(), before) << "a new view, read afresh";

  auto canvas = [&] { return rig.saved_registry().virtual_workspaces.at(0).canvases.at(0); };
  // Another binding still uses the address: only the relay list loses it.
  emit(canvas::surface::MachineDetached{.key = "box", .address = "dev@box", .still_attached = true});
  EXPECT_EQ(canvas().attached_hosts, (std::vector<std::string>{"dev@box"}));
  EXPECT_EQ(canvas().relay_off, (std::vector<std::string>{"other"}));
  EXPECT_EQ(rig.bench().open_entry()->relay_off, (std::vector<std::string>{"other"}));
  emit(canvas::surface::MachineDetached{.key = "box", .address = "dev@box", .still_attached = false});
  EXPECT_TRUE(canvas().attached_hosts.empty());
}

}  // namespace
}  // namespace korvale_desktop::workbench
