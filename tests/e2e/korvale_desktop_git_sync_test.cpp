// korvale-desktop and an agent's `korvale sync`: the git_sync intent goes
// from the terminal's tool through korvaled's bridge to the desktop's canvas
// view, which answers it. A canvas on one machine has nothing to sync; on a
// canvas with an attached machine the answer names the machine (not yet
// checked: this desktop has no hub for it) or refuses one the canvas does
// not have.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

TEST_F(DesktopCanvas, AnAgentsSyncRequestIsAnsweredByTheCanvasView) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  ASSERT_NO_FATAL_FAILURE(enter(running->doc, running->node));
  x_->type("korvale sync\n");
  ASSERT_TRUE(host().wait_output(running->id, "this canvas is on one machine: there is nothing to sync", 90s))
      << host().output(running->id);

  // The canvas gets a machine while the desktop is away; its terminal keeps
  // running on the host under the same peer id.
  stop_desktop();
  auto doc = document();
  ASSERT_TRUE(doc);
  model::HostBinding lab;
  lab.key = "lab";
  lab.ssh.host_alias = "lab.example";
  lab.project_root = "/srv/app";
  doc->hosts = {lab};
  doc->workspace.project_root = home().string();
  test_support::write_file(canvas_file_, json::write(*doc));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NO_FATAL_FAILURE(enter(*doc, running->node));
  x_->type("clear; korvale sync far; korvale sync\n");
  EXPECT_TRUE(host().wait_output(running->id, "no machine far on this canvas; its machines: lab", 90s))
      << host().output(running->id);
  EXPECT_TRUE(host().wait_output(running->id, "lab: still checking its repository; try again in a moment", 90s))
      << host().output(running->id);
  if (const char* shots = std::getenv("KORVALE_E2E_SHOTS")) {
    EXPECT_TRUE(write_ppm(settled(), fs::path(shots) / "git_sync_answers.ppm"));
  }
}

}  // namespace
