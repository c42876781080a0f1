// Views of the canvas driven through the X server: Ctrl+Alt and a digit
// keeps the camera in the canvas file, Alt and the digit brings it back;
// the usage chip at the bottom left counts agents with usage reading off.
#include "host_client/launcher.h"

#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

bool same_camera(const model::workspace::StoredViewport& v, const model::StoredSavedView& saved) {
  return v.origin_x == saved.origin_x && v.origin_y == saved.origin_y && v.zoom == saved.zoom;
}

TEST_F(DesktopCanvas, CtrlAltThreeSavesViewThreeIntoTheCanvasFileAndAltThreeReturnsToIt) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // A node, so the canvas is not empty; the click on the empty canvas
  // before it gives the canvas the keyboard.
  ASSERT_TRUE(add_terminal(300, 200)) << "no node was added";
  const ScreenPoint empty = area_point(40, 40);
  x_->click(empty.x, empty.y);

  // Zoomed in, so the view is not the one the canvas opened at.
  x_->key(XK_equal, {XK_Control_L});
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->viewport.zoom > 1.05f; }, 60s))
      << "the zoom was not stored";

  x_->key(XK_3, {XK_Control_L, XK_Alt_L});
  const model::StoredSavedView* saved = nullptr;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        doc = document();
        saved = doc ? model::workspace::find_view(doc->saved_views, 3) : nullptr;
        return saved != nullptr;
      },
      60s))
      << "view 3 is not in the canvas file";
  const model::StoredSavedView view = *saved;
  EXPECT_TRUE(same_camera(doc->viewport, view)) << "view 3 is not the camera it was saved at";
  EXPECT_EQ(view.name, std::nullopt);
  settled().save(fs::temp_directory_path() / "korvale_desktop_view_saved.ppm");

  // Zoomed out twice: the camera is elsewhere.
  x_->key(XK_minus, {XK_Control_L});
  x_->key(XK_minus, {XK_Control_L});
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->viewport.zoom < view.zoom - 0.05f; }, 60s))
      << "the zoom out was not stored";

  x_->key(XK_3, {XK_Alt_L});
  EXPECT_TRUE(test_support::wait_until([&] { return (doc = document()) && same_camera(doc->viewport, view); }, 60s))
      << "Alt+3 did not bring the camera back: zoom " << (doc ? doc->viewport.zoom : 0) << ", view " << view.zoom;
  settled().save(fs::temp_directory_path() / "korvale_desktop_view_recalled.ppm");
  // The view is still there, and only once.
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->saved_views.views.size(), 1u);
}

// A note placed at the bottom right lies under the minimap: the minimap
// fades so that the note shows through, is drawn whole while the pointer
// is on it to use it, and fades again once the pointer leaves.
TEST_F(DesktopCanvas, TheMinimapFadesOverANoteUnderItUntilThePointerComesToIt) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(add_terminal(300, 200)) << "the canvas file was not written";
  const e2e::Shot first = settled();
  const float area_width = static_cast<float>(first.width) - wb::kSidebarWidth;
  const float area_height = static_cast<float>(first.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
  stop_desktop();
  auto doc = document();
  ASSERT_TRUE(doc);
  const auto cam = camera(*doc);
  const auto note_at = [&](std::uint64_t id, float x, float y, float width, float height) {
    model::StoredNode n;
    n.id = NodeId{id};
    n.kind = model::NodeKind::MarkdownNote;
    n.title = "Note " + std::to_string(id);
    n.x = x;
    n.y = y;
    n.width = width;
    n.height = height;
    return n;
  };
  // One far out of view brings the minimap up; one at the bottom right of
  // the view lies under it.
  const float zoom = cam.zoom;
  doc->nodes = {note_at(doc->next_node_id, cam.x + 8000, cam.y + 6000, 300, 200),
                note_at(doc->next_node_id + 1, cam.x + (area_width - 330) / zoom, cam.y + (area_height - 280) / zoom,
                        310 / zoom, 260 / zoom)};
  doc->next_node_id += 2;
  test_support::write_file(canvas_file_, json::write(*doc));
  ASSERT_NO_FATAL_FAILURE(start_desktop());

  // The panel's corner: right of the note's left edge, above the zoom bar.
  const ScreenPoint corner = in_window(area_point(area_width - 240, area_height - 240));
  const ScreenPoint end = in_window(area_point(area_width, area_height - 60));
  const Box panel{corner.x, corner.y, end.x, end.y};
  const e2e::Shot faded = settled();
  faded.save(fs::temp_directory_path() / "korvale_desktop_minimap_faded.ppm");
  // The pointer on the panel's picture.
  const ScreenPoint on = area_point(area_width - 16 - 100, area_height - 140);
  x_->move(on.x, on.y);
  ASSERT_TRUE(test_support::wait_until([&] { return changed(faded, settled(), 0, panel).has_value(); }, 60s))
      << "the minimap was not drawn whole under the pointer";
  settled().save(fs::temp_directory_path() / "korvale_desktop_minimap_in_use.ppm");
  const ScreenPoint away = area_point(400, 300);
  x_->move(away.x, away.y);
  EXPECT_TRUE(test_support::wait_until([&] { return !changed(faded, settled(), 0, panel).has_value(); }, 60s))
      << "the minimap did not fade again";
}

// With token usage reading off, the canvas's usage chip counts the running
// agents instead of tokens: none yet.
TEST_F(DesktopCanvas, WithUsageReadingOffTheUsageChipCountsTheRunningAgents) {
  extra_env_ = {"KORVALE_NO_USAGE=1", "KORVALE_LOG=debug"};
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  EXPECT_TRUE(test_support::wait_until([&] { return logged("usage chip summary=\"0 agents\""); }, 60s))
      << "the chip did not read \"Usage, 0 agents\"";
}

// The window carries the program's own icon, where the window manager and
// the window list read it.
TEST_F(DesktopCanvas, TheWindowCarriesTheProgramsIcon) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<std::pair<long, long>> icon;
  ASSERT_TRUE(test_support::wait_until([&] { return (icon = x_->icon_size(window_)).has_value(); }, 60s))
      << "no _NET_WM_ICON on the window";
  EXPECT_EQ(*icon, (std::pair<long, long>{128, 128}));
  EXPECT_FALSE(logged("window icon")) << "nothing said about the icon: it is built in and decodes";
}

// Agents outlive a quit. The first Ctrl+Q with one running says so and
// waits; Enter quits, the agent runs on in the service, and the next quit
// goes at once.
TEST_F(DesktopCanvas, TheFirstQuitWithAnAgentRunningSaysItKeepsRunning) {
  namespace terminal = host_wire::terminal;
  const std::string desktop = "desk-e2e-quit";
  test_support::write_file(state() / "desktop-id", desktop);
  {
    const fs::path korvaled = fs::path(program()).parent_path() / "korvaled";
    auto earlier = host_client::launcher::ensure_with(state(), korvaled, desktop, false, host_client::launcher::kLimits);
    ASSERT_TRUE(earlier) << earlier.error().text();
    auto created = earlier->client->terminal(terminal::op::Create{.peer_id = "elsewhere:main:7",
                                                                  .program = terminal::program::Command{"sleep", {"600"}},
                                                                  .cwd = home().string(),
                                                                  .columns = 80,
                                                                  .rows = 24,
                                                                  .agent = "codex"});
    ASSERT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created));
  }
  extra_env_ = {"KORVALE_LOG=debug"};
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return logged("status bar agents=1"); }, 60s))
      << "the census never counted the agent";
  const e2e::Shot before = settled();
  x_->key(XK_q, {XK_Control_L});
  std::optional<Box> asked;
  // The dialog's scrim darkens the whole window.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        asked = changed(before, x_->shot(window_));
        return asked && asked->width() > before.width * 9 / 10 && asked->height() > before.height * 9 / 10;
      },
      60s))
      << "no dialog over the window";
  settled().save(fs::temp_directory_path() / "korvale_desktop_quit_dialog.ppm");
  EXPECT_FALSE(desktop_.wait_exit(1s).has_value()) << "it quit without a word";
  x_->key(XK_Return);
  EXPECT_TRUE(desktop_.wait_exit(60s).has_value()) << "Enter did not quit";
  EXPECT_TRUE(fs::exists(state() / "told-agents-outlive-quit"));
  EXPECT_TRUE(host_runs("elsewhere:main:7")) << "the agent ended with the desktop";

  // Said once: the next quit goes at once.
  window_ = 0;
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  x_->key(XK_q, {XK_Control_L});
  EXPECT_TRUE(desktop_.wait_exit(60s).has_value()) << "the second quit was held";
}

}  // namespace
