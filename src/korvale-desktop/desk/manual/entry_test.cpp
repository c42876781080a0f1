// Where the user manual opens from, in a headless window of the workbench:
// F1, the sidebar's Help and the palette's "Open the user manual" hand the
// address to the system's opener, and without a manual the canvas says so.
#include <gtest/gtest.h>

#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/notices.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

// A workbench over a fresh state folder with the window's key bindings; its
// hub points at a service that does not exist.
struct Bench {
  test_support::TempDir dir;
  gui::testing::TestApp t;
  std::shared_ptr<store::DocumentWriter> writer;
  gui::Handle<Workbench> wb;
  std::optional<gui::testing::TestWindow> window;

  explicit Bench(std::optional<std::string> docs_url) {
    auto started = store::DocumentWriter::start(1ms);
    writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
    ui_kit::icon::Assets::install(t.app());
    workbench::window::bind_keys(t.app());
    WorkbenchArgs args;
    args.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
    args.writer = writer;
    args.hub.daemon_path = dir / "no-such-korvaled";
    args.docs_url = std::move(docs_url);
    window.emplace(t.open_window({1440, 900}, [&](gui::Window& w, gui::App& app) {
      wb = app.create<Workbench>(w, std::move(args));
      return gui::AnyView(wb);
    }));
    t.run_until_parked();
  }
  const std::vector<std::string>& opened() { return t.platform().opened_urls(); }
};

TEST(ManualEntry, F1HelpAndThePaletteOpenTheManualsAddress) {
  Bench bench("  https://docs.example/korvale/  ");
  auto& w = *bench.window;
  w.key("f1");
  EXPECT_EQ(bench.opened(), std::vector<std::string>{"https://docs.example/korvale/"});
  w.key("ctrl-k");
  w.type("help");
  w.key("enter");
  EXPECT_EQ(bench.opened().size(), 2u);
  w.click("#help");
  EXPECT_EQ(bench.opened(), std::vector<std::string>(3, "https://docs.example/korvale/"));
  auto view = bench.wb.read(bench.t.app()).canvas_view();
  ASSERT_TRUE(view);
  EXPECT_NE(view->notice().text(), std::string(kNoManual));
}

// A browser that does not open the manual: the canvas says why, in the
// opener's words, and where the manual is, and the log keeps it.
TEST(ManualEntry, ABrowserThatDoesNotOpenTheManualIsToldWithItsWords) {
  Bench bench("https://docs.example/korvale/");
  const std::string why =
      "xdg-open exited with status 4: Running as root without --no-sandbox is not supported. See "
      "https://crbug.com/638180.";
  bench.t.platform().open_failure = why;
  bench.window->key("f1");
  bench.t.run_until_parked();
  auto view = bench.wb.read(bench.t.app()).canvas_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->notice().text(), "The user manual did not open: " + why + " It is at https://docs.example/korvale/");
  EXPECT_EQ(manual_not_opened("file:///m/index.html", "xdg-open exited with status 3"),
            "The user manual did not open: xdg-open exited with status 3. It is at file:///m/index.html");
  bench.t.platform().open_failure.reset();
  bench.window->click("#help");
  bench.t.run_until_parked();
  EXPECT_EQ(bench.opened().size(), 2u);
}

// This test program has no "docs" folder beside it: with no usable address
// either, nothing is opened and the canvas says why.
TEST(ManualEntry, WithoutAManualTheCanvasSaysItIsNotIncluded) {
  for (const std::optional<std::string>& address :
       {std::optional<std::string>(), std::optional<std::string>("ftp://x/")}) {
    Bench bench(address);
    bench.window->key("f1");
    EXPECT_TRUE(bench.opened().empty());
    auto view = bench.wb.read(bench.t.app()).canvas_view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->notice().text(), std::string(kNoManual));
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench
