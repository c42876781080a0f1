/*
 * Brings the UI up and makes sure it ends in one way. `start_ui` registers fonts and keys, opens
 * the main window around the workbench, records the start, installs the quit and close handlers
 * and last starts listening for later copies. Both ways out ask the workbench whether to hold the
 * quit, save pending work and then call `finish`. They share one `MarkerHolder`, and its emptied
 * marker is what keeps a quit followed by a window close from ending the session twice.
 */
#include "korvale-desktop/workbench/window/ui_start.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "build_info/build_info.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "korvale-desktop/desk/perf/trace.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/window/window_icon.h"
#include "ui_kit/fonts.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_area_field.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::workbench::window {

namespace {

// The pending-work save of both ways out, on the workbench.
void save_pending(gui::App& app, const gui::WeakHandle<workbench::Workbench>& wb) {
  // Goes through the weak handle, so a workbench that is gone has nothing saved.
  wb.update(app, [](workbench::Workbench& w, gui::Cx<workbench::Workbench>&) { w.save_pending(); });
}

// Both ways out, Quit and closing the main window, save what is pending
// and finish the session once.
void quit_and_close(gui::App& app, gui::Window& window, const gui::Handle<workbench::Workbench>& wb,
                    std::shared_ptr<MarkerHolder> marker, std::shared_ptr<cloud::telemetry::Telemetry> telemetry) {
  // The handlers below live in the app and the window; a strong handle there would keep the
  // workbench alive.
  auto weak = wb.downgrade();
  auto quit_now = [weak, marker, telemetry](gui::App& app) {
    // Saving comes before `finish`: should the run die while saving, the marker is still on disk
    // and the next start sees an unclean end.
    save_pending(app, weak);
    finish(*marker, *telemetry);
    app.quit();
  };
  // Agents outlive the desktop: the first quit with agents running says so
  // and waits for the answer.
  auto held = [weak, quit_now](gui::Window& window, gui::App& app) {
    // Stays false when the workbench is gone, so nothing can then hold the quit.
    bool holding = false;
    weak.update(app, [&](workbench::Workbench& w, gui::Cx<workbench::Workbench>& cx) {
      // The dialog is given `quit_now` itself, so accepting it does not come back through `held`.
      holding = w.dialogs().hold_quit(quit_now, window, cx);
    });
    return holding;
  };
  gui::Window* main_window = &window;
  app.on_action<actions::Quit>([quit_now, held, main_window](const actions::Quit&, gui::App& app) {
    const std::vector<gui::Window*> windows = app.windows();
    // The pointer is only compared until it is found among the open windows, and used after that.
    // With the main window closed there is nowhere to ask, so the quit goes ahead.
    const bool open = std::ranges::find(windows, main_window) != windows.end();
    if (open && held(*main_window, app)) return;
    quit_now(app);
  });
  // False keeps the window open while the question stands.
  window.on_should_close([weak, marker, held, telemetry](gui::Window& window, gui::App& app) {
    if (held(window, app)) return false;
    save_pending(app, weak);
    finish(*marker, *telemetry);
    return true;
  });
  // Closing the main window quits: the app ends its run when its last
  // window is gone.
}

gui::WindowOptions main_window_options() {
  gui::WindowOptions options;
  options.title = "Korvale";
  options.size = {1440, 900};
  options.centered = true;
  options.app_id = "korvale";
  options.transparent_titlebar = true;
  // May be null when the picture does not decode; the window opens all the same.
  options.icon = window_icon();
  return options;
}

// Logged once the first frame is on screen: the start-up's one figure, from
// `started` on.
void log_first_frame(gui::Window& window, std::chrono::steady_clock::time_point started) {
  window.on_next_frame([started](gui::Window&, gui::App& app) {
    // The time is taken in a job posted from the frame callback, so it includes the wait until the
    // UI queue reaches that job.
    app.foreground().post([started] {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      diag::info("window", "first frame", {{"ms", ms.count()}});
    });
  });
}

}  // namespace

// The last string of a binding limits where it works. "!Terminal" leaves the key to the program in
// a terminal and "!Modal" keeps it from acting behind a dialog; `secondary-q` has no limit and so
// quits from anywhere.
void bind_keys(gui::App& app) {
  canvas::surface::bind_keys(app);
  ui_kit::text_field::bind_keys(app);
  ui_kit::text_area_field::bind_keys(app);
  for (const char* context : {"AboutSheet", "AccountSheet", "AgentAccountsSheet", "CompanionSheet", "PrivacySheet", "TeamSheet",
                              "RemoteDialog"}) {
    ui_kit::primitives::bind_keys(app, context);
  }
  (void)app.bind_keys({{"escape", actions::RemoteDialogDismiss{}, "RemoteDialog"}});
  for (const char* context : {"RolesSheet", "SettingsSheet", "StatsSheet", "SupportSheet", "SyncSheet", "TeamSheet",
                              "Sidebar"}) {
    ui_kit::primitives::bind_keys(app, context);
  }
  (void)app.bind_keys({
      {"right", actions::GrowSidebar{}, "SidebarResize"},
      {"left", actions::ShrinkSidebar{}, "SidebarResize"},
      {"shift-right", actions::GrowSidebarLarge{}, "SidebarResize"},
      {"shift-left", actions::ShrinkSidebarLarge{}, "SidebarResize"},
      {"home", actions::SidebarWidthMin{}, "SidebarResize"},
      {"end", actions::SidebarWidthMax{}, "SidebarResize"},
      {"secondary-0", actions::SidebarWidthDefault{}, "SidebarResize"},
  });
  (void)app.bind_keys({
      {"secondary-b", actions::ToggleSidebar{}, "!Modal"},
      {"f6", actions::NextRegion{}, "!Terminal && !Modal"},
      {"shift-f6", actions::PreviousRegion{}, "!Terminal && !Modal"},
      {"f1", actions::OpenManual{}, "!Terminal"},
      {"secondary-,", actions::OpenSettings{}, "!Terminal && !Modal"},
      // In a terminal Ctrl+K is the program's; Ctrl+Shift+P opens it there.
      {"secondary-k", canvas::surface::canvas::OpenPalette{}, "!Terminal && !Modal"},
      {"secondary-shift-p", canvas::surface::canvas::OpenPalette{}, "!Modal"},
  });
  (void)app.bind_keys({{"secondary-q", actions::Quit{}}});
}

::telemetry::Event app_started(std::optional<std::chrono::steady_clock::time_point> started,
                               std::chrono::steady_clock::time_point now) {
  std::uint64_t ms = 0;
  // A start that is missing, equal to `now` or after it counts as 0; a negative span would
  // otherwise turn into a huge unsigned number.
  if (started && now > *started) {
    ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - *started).count());
  }
  // The cast above drops fractions, so 1500 µs gives "1". Sixty days are 5184000000 ms, over the
  // limit, and give "4294967295".
  return {.name = "app_started", .fields = {{"cold_start_ms", std::to_string(std::min<std::uint64_t>(ms, UINT32_MAX))}}};
}

void finish(MarkerHolder& holder, cloud::telemetry::Telemetry& telemetry) {
  desk::perf::finish();  // the session's summaries; also on a second call
  if (!holder.marker) return;  // finished already
  auto marker = std::move(*holder.marker);
  // Moving the marker out leaves the optional engaged; this reset is what makes a second call stop
  // at the check above.
  holder.marker.reset();
  marker.finish();
  // Reached only by the call that found a marker, so a run queues at most one clean end, and a run
  // without a marker queues none.
  cloud::telemetry::queue_clean_exit(telemetry, build_info::version());
}

std::expected<Ui, std::string> start_ui(gui::App& app, UiInputs inputs) {
  ui_kit::register_fonts(app);
  bind_keys(app);
  gui::Handle<workbench::Workbench> wb;
  // Copied out first, because the window's builder moves `inputs.workbench` away.
  const auto telemetry = inputs.workbench.telemetry;
  auto opened = app.try_open_window(main_window_options(), [&](gui::Window& w, gui::App& a) {
    // Fills `wb` from inside the builder; it is a usable handle only once the window has opened.
    wb = a.create<workbench::Workbench>(w, std::move(inputs.workbench));
    return gui::AnyView(wb);
  });
  if (!opened) return std::unexpected(opened.error().text());  // the instance goes with `inputs`
  gui::Window& window = **opened;
  // After the check above, so a window that could not open records no start.
  cloud::telemetry::record(*telemetry, app_started(telemetry->started()));
  log_first_frame(window, inputs.started);
  // From here on quitting or closing ends the session properly; the handlers share ownership of
  // the marker and the telemetry.
  quit_and_close(app, window, wb, inputs.marker, telemetry);

  Ui ui{&window, wb, nullptr};
  // Without an instance `ui.activation` stays null and no later copy is answered.
  if (inputs.instance && inputs.instance->has_activations()) {
    ui.activation = std::make_unique<ActivationTask>(app, window, wb, std::move(inputs.instance), inputs.version);
    // Picks up activations that were queued before the task had set its doorbell.
    ui.activation->drain();
  }
  window.activate();
  return ui;
}

}  // namespace korvale_desktop::workbench::window
