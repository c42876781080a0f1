// The connection banner and the service restart question as the window
// shows them: the real canvas view behind the real port and surface, over
// a hub without a worker whose state the test sets as its worker would.
#include <gtest/gtest.h>

#include "app_core/canvas/grid.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/view_window.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

using namespace std::chrono_literals;

struct Window : korvale_desktop::testing::ViewWindow {
  Window() {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    view = CanvasView::create(OpenedDocument{fresh_document(entry, "Home"), temp / "S.json", false}, entry,
                              ViewDeps{.hub = hub.hub});
    show();
  }
  // Runs the background probe and its answer on the UI thread.
  bool settle(const std::function<bool()>& done) {
    return test_support::wait_until(
        [&] {
          t.advance(20ms);
          t.run_until_parked();
          return done();
        },
        30s);
  }
};

TEST(ServiceBanner, ShowsWhileTheServiceIsSilentAndGoesWhenItAnswers) {
  Window x;
  EXPECT_FALSE(x.w->find("#service-busy-banner"));
  stage_of(x.hub.hub).local_service().set(machines::terminal_hub::service_probe::NotAnswering{42});
  stage_of(x.hub.hub).retry().set(machines::terminal_hub::RetryWait{"It didn't answer", 4});
  x.redraw();
  const auto banner = x.w->find("#service-busy-banner");
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->name, "Korvale's terminal service isn't answering. It didn't answer · next try in 4 s");
  const auto button = x.w->find("#service-restart");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->name, "Restart the terminal service…");
  EXPECT_TRUE(button->focusable);

  // A restart under way: the banner says so and offers nothing.
  stage_of(x.hub.hub).restarting().store(true);
  x.redraw();
  EXPECT_TRUE(x.w->find("#service-busy-banner"));
  EXPECT_FALSE(x.w->find("#service-restart"));

  // Connected again.
  stage_of(x.hub.hub).restarting().store(false);
  stage_of(x.hub.hub).local_service().set(machines::terminal_hub::service_probe::NotRunning{});
  x.redraw();
  EXPECT_FALSE(x.w->find("#service-busy-banner"));
}

TEST(ServiceBanner, ItsButtonAsksAfterTheProbeAndEnterEndsThatProcess) {
  Window x;
  stage_of(x.hub.hub).local_service().set(machines::terminal_hub::service_probe::NotAnswering{42});
  x.redraw();
  // The hub's probe cannot check this service: the notice says so, and
  // nothing is asked or ended.
  x.w->click("#service-restart");
  ASSERT_TRUE(x.settle([&] { return x.view->notice().text().has_value(); }));
  EXPECT_EQ(x.view->notice().text(), "Korvale couldn't check the terminal service, so it ended nothing.");
  EXPECT_FALSE(x.w->find("#confirm-dialog"));

  // A probe the hub kept a moment ago: the question at once.
  x.hub.hub.keep_probe(42);
  x.w->click("#service-restart");
  const auto dialog = x.w->find("#confirm-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->name, "Restart the terminal service?");
  EXPECT_TRUE(x.w->find(gui::Role::Button, "End and restart (Enter)"));
  EXPECT_TRUE(x.w->find(gui::Role::Button, "Cancel (Esc)"));
  x.hub.drain();
  x.w->key("enter");
  EXPECT_FALSE(x.w->find("#confirm-dialog"));
  const auto jobs = x.hub.drain();
  ASSERT_EQ(jobs.size(), 1u);
  const auto* end = std::get_if<machines::terminal_hub::job::EndService>(&jobs[0]);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->pid, 42u);
  x.redraw();
  const auto banner = x.w->find("#service-busy-banner");
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->name, "Restarting the terminal service…");
}

// A project's own canvas says where its agents work instead of offering to
// open a folder; the home folder's canvas, the first one, still offers it.
TEST(WelcomeCard, AProjectsOwnCanvasSaysWhereItsAgentsWorkAndOffersNoFolderToOpen) {
  struct Case {
    const char* name;
    bool home_is_the_project;
    bool offers_open;
  };
  for (const Case c : {Case{"a project's canvas", false, false}, Case{"the home canvas", true, true}}) {
    korvale_desktop::testing::ViewWindow x;
    const auto project = x.temp.path() / "api";
    std::filesystem::create_directories(project);
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "api");
    document.workspace.project_root = project.string();
    crew::launch::LaunchContext launch;
    launch.environment.home = c.home_is_the_project ? project.string() : (x.temp.path() / "home").string();
    x.view = CanvasView::create(OpenedDocument{std::move(document), x.temp / "S.json", false}, entry,
                                ViewDeps{.hub = x.hub.hub, .launch = std::move(launch)});
    x.show();
    ASSERT_TRUE(x.w->find("#welcome")) << c.name;
    EXPECT_EQ(x.w->find("#welcome-open").has_value(), c.offers_open) << c.name;
    EXPECT_EQ(x.w->find(gui::Role::Label, "Agents work in " + project.string() + ".").has_value(), !c.offers_open)
        << c.name;
  }
}

TEST(WelcomeCard, AnEmptyCanvasShowsItAndItsShellChipAddsATerminalInTheMiddle) {
  Window x;
  ASSERT_TRUE(x.w->find("#welcome"));
  EXPECT_TRUE(x.w->find("#welcome-open"));
  EXPECT_TRUE(x.w->find("#welcome-step-3"));
  const auto camera = x.view->controller().camera;
  x.w->click("#welcome-shell");
  ASSERT_EQ(x.view->document().nodes.size(), 1u);
  const auto& node = x.view->document().nodes[0];
  const auto size = x.view->controller().viewport_size;
  // Placed there, then snapped to the grid as every new node is.
  EXPECT_FLOAT_EQ(node.x, app_core::snap_to_grid(camera.x + size.width / camera.zoom / 2 - 240));
  EXPECT_FLOAT_EQ(node.y, app_core::snap_to_grid(camera.y + size.height / camera.zoom / 2 - 220));
  x.redraw();
  EXPECT_FALSE(x.w->find("#welcome")) << "the first node takes the card away";
}

}  // namespace
}  // namespace korvale_desktop::canvas
