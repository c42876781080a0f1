// Following self-update from the UI thread: the answer to a check the user
// asked for, the download and install the sidebar started, and the start
// of the new version once it is in place. Every wait is a posted timer, so
// the UI thread never blocks; each task holds only a weak handle.
#include <unistd.h>

#include <chrono>

#include "diag/logging.h"
#include "korvale-desktop/cloud/updates/linux_update.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/about/about_sheet.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/self_update/update_watch.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

// Together with kCheckLooks this bounds the wait for an answer: 240 looks 250 ms apart come to
// about 60 s before the slow-server notice.
constexpr auto kCheckLook = 250ms;
constexpr int kCheckLooks = 240;
constexpr auto kWatchLook = 400ms;

// Posts one look and, while the check is unfinished, posts the next from inside it, so at most one
// timer of a chain is pending. The step runs through the weak handle, and the chain ends by itself
// once the watch is gone.
void look_for_result(BackTo<UpdateWatch> back, gui::App* app, std::shared_ptr<cloud::updates::Updates> state,
                     int looks) {
  app->foreground().post_after(kCheckLook, [back, app, state, looks] {
    back(*app, [&](UpdateWatch& w, gui::App& in) {
      const auto result = state->checked();
      // No result at all counts as unfinished, the same as Checking.
      const bool final = result && !std::holds_alternative<cloud::updates::Checking>(*result);
      // looks counts from 0, so the look numbered 239 is the last: 239 + 1 is not below 240 and
      // the user gets a notice either way.
      if (!final && looks + 1 < kCheckLooks) {
        look_for_result(back, app, state, looks + 1);
        return;
      }
      w.notice(final ? state->checked_text(result)
                     : "The update server is slow to answer. The sidebar shows an update when one is found.",
               in);
    });
  });
}

void watch(BackTo<UpdateWatch> back, gui::EntityId window, gui::App* app,
           std::shared_ptr<cloud::updates::Updates> updates) {
  // The first look also waits 400 ms, so a download has to be under way, or already over, by then
  // for the loop to follow it.
  app->foreground().post_after(kWatchLook, [back, window, app, updates] {
    const cloud::updates::Fetch state = updates->fetch_state();
    const auto* installed = std::get_if<cloud::updates::fetch::Installed>(&state);
    const bool ready = installed != nullptr && !installed->quit_needed;
    // Set inside the callback, which does not run once the window's watch is gone; without it the
    // timer would go on for a closed window.
    bool alive = false;
    back(*app, [&](UpdateWatch& w, gui::App& in) {
      alive = true;
      if (ready) w.relaunch_installed(in);
      // Also asked for on the last look, so the sidebar draws the state that ended the loop.
      in.notify(window);
    });
    // Any state but Downloading and Installing ends the loop, judged on the copy read at the start
    // of this look.
    if (alive && (std::holds_alternative<cloud::updates::fetch::Downloading>(state) ||
                  std::holds_alternative<cloud::updates::fetch::Installing>(state))) {
      watch(back, window, app, updates);
    }
  });
}

}  // namespace

// Gives the text to exactly one place. The sheets must exist by now, since the optional is
// dereferenced without a test.
void UpdateWatch::notice(std::string text, gui::App& app) {
  const auto about = deps_.sheets->get<about::AboutSheet>();
  if (about && about.read(app).is_open()) {
    about.update(app, [&](about::AboutSheet& sheet, auto& scx) { sheet.notice(std::move(text), scx); });
    return;
  }
  deps_.shown.show_notice(std::move(text));
  // show_notice is not given the app, so the redraw has to be asked for here.
  app.notify(deps_.window);
}

void UpdateWatch::check_now(gui::App& app) {
  const auto wake = deps_.updates->wake_sender();
  if (!wake) {
    notice("This build of Korvale doesn't check for updates.", app);
    return;
  }
  // Set before the thread is woken: the first look would otherwise take the previous check's
  // answer as final, and setting it later could overwrite a new one.
  deps_.updates->set_checked(cloud::updates::Checking{});
  if (!(*wake)->try_send(true)) {
    notice("Update checks stopped. Restart Korvale to check again.", app);
    return;
  }
  check_updates(app);
}

void UpdateWatch::check_updates(gui::App& app) {
  const auto& updates = deps_.updates;
  // The text comes from a Checking value made here, not from the shared state, so it reads the
  // same whatever the thread has done by now.
  notice(updates->checked_text(std::optional<cloud::updates::CheckResult>(cloud::updates::Checking{})), app);
  look_for_result(back_, &app, updates, 0);
}

void UpdateWatch::watch_update(gui::App& app) { watch(back_, deps_.window, &app, deps_.updates); }

void UpdateWatch::relaunch_installed(gui::App& app) {
  auto& updates = *deps_.updates;
  const cloud::updates::Fetch state = updates.fetch_state();
  const auto* installed = std::get_if<cloud::updates::fetch::Installed>(&state);
  // Read again rather than trusted from the caller, because this method is public and can be
  // called in any state.
  if (installed == nullptr || installed->quit_needed) return;
  // Passed on only when the folder was set from outside; otherwise the new version gets none and
  // chooses for itself.
  const auto folder = updates.state_set_outside() ? updates.state() : std::nullopt;
  auto started = cloud::updates::start_after(updates.appimage().installed(), static_cast<int>(::getpid()), folder);
  if (!started) {
    diag::warn("updates", "the new version was not started", {{"version", installed->version}, {"error", started.error()}});
    // Marks that the user has to quit by hand. Both the guard above and the ready test in watch
    // then refuse, so a failed start is not tried again.
    updates.set_fetch(cloud::updates::fetch::Installed{installed->version, true});
    return;
  }
  // Deferred because watch calls this from within an update of the window's own state; the quit
  // runs after that update has ended.
  app.defer([](gui::App& a) { (void)a.dispatch_global_action(actions::Quit{}); });
}

}  // namespace korvale_desktop::workbench
