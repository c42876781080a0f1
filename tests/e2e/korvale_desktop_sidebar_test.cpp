// The sidebar of the real desktop: Ctrl+B and the width in settings.json,
// and a canvas removed from its row's menu, with its notes and its
// terminals on the host.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

// Null when the variable is unset, so each use tests it before building an fs::path, which must
// not be given a null pointer.
const char* shots() { return std::getenv("KORVALE_E2E_SHOTS"); }

TEST_F(DesktopCanvas, CtrlBWritesTheSidebarSettingAndKeepsTheOthers) {
  // The minimap entry has nothing to do with the sidebar; it is there so that a save which
  // rewrites the file with the sidebar's key alone is caught below.
  write_settings(state(), "{\n  \"minimap\": \"off\"\n}\n");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const int row = static_cast<int>(wb::kTitleBarHeight) + 400;
  EXPECT_EQ(sidebar_edge(settled(), row), static_cast<int>(wb::kSidebarWidth));
  const ScreenPoint empty = area_point(400, 400);
  x_->click(empty.x, empty.y);  // the canvas takes the keyboard
  x_->key(XK_b, {XK_Control_L});
  // The desktop saves in its own process, so the file is polled. The match is on raw text and
  // needs exactly one space after the colon.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return test_support::read_text(state() / "settings.json").find("\"sidebar_hidden\": true") != std::string::npos;
      },
      60s))
      << test_support::read_text(state() / "settings.json");
  EXPECT_NE(test_support::read_text(state() / "settings.json").find("\"minimap\": \"off\""), std::string::npos);
  const e2e::Shot hidden = settled();
  if (shots()) write_ppm(hidden, fs::path(shots()) / "sidebar-hidden.ppm");
  EXPECT_GT(sidebar_edge(hidden, row), static_cast<int>(wb::kSidebarWidth) + 100) << "the sidebar still shows";

  // Showing the sidebar again has to store an explicit false: a file that just dropped the key
  // would time out here.
  x_->key(XK_b, {XK_Control_L});
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return test_support::read_text(state() / "settings.json").find("\"sidebar_hidden\": false") !=
               std::string::npos;
      },
      60s));
  EXPECT_EQ(sidebar_edge(settled(), row), static_cast<int>(wb::kSidebarWidth));
}

TEST_F(DesktopCanvas, AStoredWidthOf1000OpensA400PixelSidebar) {
  write_settings(state(), R"({"sidebar_width": 1000})");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot shot = settled();
  if (shots()) write_ppm(shot, fs::path(shots()) / "sidebar-400.ppm");
  EXPECT_EQ(sidebar_edge(shot, static_cast<int>(wb::kTitleBarHeight) + 400), 400);
  // The limit of 400 applies to the drawn width only; the stored 1000 stays as it was.
  EXPECT_NE(test_support::read_text(state() / "settings.json").find("1000"), std::string::npos)
      << "opening writes nothing";
}

TEST_F(DesktopCanvas, RemovingACanvasFromItsRowMenuEndsItsTerminalsAndNotes) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  const std::string peer_id = peer(running->node.id);
  const fs::path notes = state() / "workspaces" / entry_.storage_id / "notes";
  // One folder has the plain canvas id and one a layer suffix; the later wait is for their parent
  // to go, so either one left behind fails the test.
  for (const std::string& name : {entry_.storage_canvas_id, entry_.storage_canvas_id + "@layer-2"}) {
    test_support::write_file(notes / name / "1.md", "a note");
  }

  // The canvas row: under the sidebar's 44-pixel header, the workspace's
  // row, then its canvas's (rows 28 high, 2 apart).
  const auto [wx, wy] = x_->origin(window_);
  // The final 14 is half a row: 44 + 28 + 2 + 14 = 88 pixels under the title bar, the middle of a
  // row spanning 74 to 102.
  const ScreenPoint row{wx + 100, wy + static_cast<int>(wb::kTitleBarHeight) + 44 + 28 + 2 + 14};
  ASSERT_TRUE(open_menu(row)) << "no row menu";
  if (shots()) write_ppm(settled(), fs::path(shots()) / "sidebar-menu.ppm");
  // Its second entry, 4 pixels of padding, "Rename" and a 2-pixel gap down.
  x_->click(row.x + 40, row.y + 4 + 28 + 2 + 14);
  const e2e::Shot asked = settled();
  if (shots()) write_ppm(asked, fs::path(shots()) / "sidebar-remove-dialog.ppm");
  x_->key(XK_Return);

  ASSERT_TRUE(test_support::wait_until(
      [&] {
        // Loaded afresh on each poll. The workspace itself must survive with no canvases, and the
        // size check keeps the index valid.
        auto file = model::registry::RegistryFile::load(state());
        return file.document.virtual_workspaces.size() == 1 && file.document.virtual_workspaces[0].canvases.empty();
      },
      60s))
      << test_support::read_text(state() / "workspace-groups.json");
  ASSERT_TRUE(test_support::wait_until([&] { return !fs::exists(notes); }, 60s)) << "the notes folders stay";
  // Checked once, without a wait, so the canvas file must be gone by the time the notes are.
  EXPECT_FALSE(fs::exists(canvas_file_));
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto listed = listed_over_host_client(state());
        // A failed listing counts as not yet, so an unreachable host can't pass for an ended
        // terminal; one still listed but no longer running does pass.
        return listed &&
               std::ranges::none_of(*listed, [&](const auto& t) { return t.peer_id == peer_id && t.status.running(); });
      },
      60s))
      << peer_id << " still runs on the host";
  EXPECT_FALSE(logged("not confirmed ended")) << "the host confirmed the removal";
}

}  // namespace
