// An archived layer asked back from the running desktop, under Xvfb: the
// layer is restored and shown at once, its chip naming it, as a new user
// expects of "restore", and the desktop started again opens on it.
#include <fmt/format.h>

// Before the fixture, whose X headers define None.
#include "layers/git.h"
#include "layers/layers.h"

#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;
using layers::manifest::LayerLifecycle;

class DesktopLayerRestore : public DesktopCanvas {
 protected:
  layers::Layers project_layers() const {
    return layers::Layers(state(), entry_.storage_id, entry_.storage_canvas_id, entry_.project_root);
  }
  std::optional<layers::manifest::LayerRecord> record(const std::string& id) const {
    auto manifest = project_layers().manifest();
    const auto* found = manifest ? manifest->layer(id) : nullptr;
    return found ? std::optional(*found) : std::nullopt;
  }
  // The palette's command of that title, typed on the canvas.
  void run_command(const std::string& title) {
    const ScreenPoint empty = area_point(700, 420);
    x_->click(empty.x, empty.y);
    x_->key(XK_k, {XK_Control_L});
    settled();
    x_->type(title);
    settled();
    x_->key(XK_Return);
  }
  // The chip's corner of the canvas, in window pixels.
  Box chip_corner() {
    const ScreenPoint corner = area_point(0, 0);
    return Box{corner.x, corner.y, corner.x + 260, corner.y + 52};
  }
};

TEST_F(DesktopLayerRestore, RestoringAnArchivedLayerShowsItAtOnce) {
  // The home made a repository of one commit, then a first run for the
  // registry and its canvas; "Add div" made and archived with the real
  // library while the desktop is closed.
  test_support::write_file(home() / "index.html", "<p>hello</p>\n");
  const layers::git::Git git(home());
  ASSERT_TRUE(git.run({"init", "-q", "-b", "main"}));
  ASSERT_TRUE(git.run({"add", "index.html"}));
  ASSERT_TRUE(git.run({"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "one"}));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  stop_desktop();
  auto made = project_layers().create("Add div", layers::BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(project_layers().archive(made->id, false));
  ASSERT_EQ(record(made->id)->lifecycle, LayerLifecycle::Archived);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot on_base = settled();
  on_base.save(fs::temp_directory_path() / "korvale_desktop_layer_restore_before.ppm");
  run_command("Restore layer: Add div");
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const auto now = record(made->id);
        return now && now->lifecycle == LayerLifecycle::Available &&
               project_layers().manifest()->active_layer_id == made->id;
      },
      60s))
      << "the layer was not restored and shown";
  EXPECT_TRUE(fs::is_directory(made->working_directory));
  // The chip names the layer now: its corner is drawn otherwise than on
  // Base, and stays so.
  ASSERT_TRUE(test_support::wait_until([&] { return changed(on_base, settled(), 0, chip_corner()).has_value(); }, 60s))
      << "the chip still names Base";
  const e2e::Shot shown = settled();
  shown.save(fs::temp_directory_path() / "korvale_desktop_layer_restore_after.ppm");
  // The desktop started again opens on it: the layer is the one shown.
  stop_desktop();
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  EXPECT_FALSE(changed(shown, settled(), 0, chip_corner()).has_value()) << "not the layer's chip after a restart";
}

}  // namespace
