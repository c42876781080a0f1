// A workbench in a headless window (1440 × 900 unless asked otherwise) over a fresh state folder, for
// the window's tests: the app with the icons and the main window's keys, a
// document writer, the write-failure map, and a hub pointed at a korvaled
// that does not exist unless the options name one.
//
//   struct Rig : testing::WorkbenchRig {
//     Rig() { open(); }
//   };
//   Rig rig;
//   rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.sidebar().toggle(cx); });
//   EXPECT_FALSE(rig.bench().sidebar().visible());
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "store/writer.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::testing {

struct WorkbenchOptions {
  bool window_keys = true;   // the main window's key bindings
  bool canvas_keys = false;  // the canvas surface's
  // The korvaled the hub starts; none: one that does not exist.
  std::optional<std::filesystem::path> daemon;
  // How long a layer's setup commands may run; none: the usual time.
  std::optional<std::chrono::milliseconds> setup_limit;
  // The cloud service's address; none: no account panel.
  std::optional<std::string> cloud_url;
  // Self-update's state; none: one of the workbench's own.
  std::shared_ptr<cloud::updates::Updates> updates;
  // The statistics worker's cell; none: one of the workbench's own.
  std::shared_ptr<statistics::worker::Service> stats;
  // The window's size in logical pixels.
  gui::Size size = {1440, 900};
  // The role library of the state folder, as start-up reads it; false:
  // the built-in roles only.
  bool roles = false;
};

struct WorkbenchRig {
  using Workbench = workbench::Workbench;

  test_support::TempDir dir;
  std::shared_ptr<store::DocumentWriter> writer;
  std::shared_ptr<desk::audit::WriteFailures> failures = std::make_shared<desk::audit::WriteFailures>();
  // The window's settings store, loaded from `dir` when it opens.
  std::shared_ptr<desk::settings::Store> settings_store;
  gui::testing::TestApp t;
  gui::Handle<Workbench> wb;
  std::optional<gui::testing::TestWindow> window;

  WorkbenchRig() = default;
  WorkbenchRig(const WorkbenchRig&) = delete;
  WorkbenchRig& operator=(const WorkbenchRig&) = delete;
  // The hub's worker ends before the window and the app it wakes go.
  ~WorkbenchRig() {
    if (window) wb.update(t.app(), [](Workbench& w, gui::Cx<Workbench>&) { w.hub().stop(); });
  }

  // Builds the workbench, as the window's start does, with what the test
  // put in the state folder before.
  void open(WorkbenchOptions options = {}) {
    // The settings store, as start-up loads it, from this state folder.
    settings_store = std::make_shared<desk::settings::Store>(dir.path());
    writer = std::make_shared<store::DocumentWriter>(store::DocumentWriter::start(std::chrono::milliseconds(1)).writer);
    ui_kit::icon::Assets::install(t.app());
    if (options.window_keys) workbench::window::bind_keys(t.app());
    if (options.canvas_keys) canvas::surface::bind_keys(t.app());
    workbench::WorkbenchArgs args;
    args.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
    args.writer = writer;
    args.write_failures = failures;
    args.settings = settings_store;
    args.hub.daemon_path = options.daemon.value_or(dir / "no-such-korvaled");
    args.setup_limit = options.setup_limit;
    if (options.updates) args.updates = options.updates;
    if (options.stats) args.stats = options.stats;
    if (options.roles) args.roles = std::make_shared<crew::roles::Roles>(dir.path());
    if (options.cloud_url) args.cloud = account::CloudEnvironment{.cloud_url = options.cloud_url};
    window.emplace(t.open_window(options.size, [&](gui::Window& w, gui::App& app) {
      wb = app.create<Workbench>(w, std::move(args));
      return gui::AnyView(wb);
    }));
    t.run_until_parked();
  }

  const Workbench& bench() { return wb.read(t.app()); }
  // Runs `fn` inside an update of the workbench, then lets the UI settle.
  template <typename Fn>
  void with(Fn fn) {
    wb.update(t.app(), [&](Workbench& w, gui::Cx<Workbench>& cx) { fn(w, cx); });
    t.run_until_parked();
  }
  // Lets the UI thread take what the hub's threads posted meanwhile.
  void pump() {
    t.advance(std::chrono::milliseconds(20));
    t.run_until_parked();
  }
  // Lets the sheets' and panels' motions end.
  void settle() {
    t.advance(std::chrono::milliseconds(300));
    t.run_until_parked();
  }
  gui::testing::TestWindow& w() { return *window; }
  // A click on the element of that id, as the user makes it.
  void click(std::string_view id) {
    w().click(id);
    settle();
  }
};

}  // namespace korvale_desktop::testing
