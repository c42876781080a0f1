// Following self-update from the UI thread: the answer to a check the user
// asked for, the download and install the sidebar started, and the start
// of the new version once it is in place. Every wait is a posted timer, so
// the UI thread never blocks; each task holds only a weak handle.
#include <unistd.h>

#include <chrono>

#include "diag/logging.h"
#include "korvale-desktop/cloud/updates/linux_update.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/actions.h"
#include "korvale-desktop/workbench/about/about_sheet.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

constexpr auto kCheckLook = 250ms;
// 240 looks of 250 ms each: a check is followed for about 60 seconds before the user is told that
// the answer is slow.
constexpr int kCheckLooks = 240;
constexpr auto kWatchLook = 400ms;

// Each look posts the next one, with `looks` counting those already done from 0. At `looks` = 239
// the sum is 240, no longer below the limit, so the chain ends with a notice even without a
// result.
void look_for_result(gui::WeakHandle<Workbench> weak, gui::App* app, std::shared_ptr<cloud::updates::Updates> state,
                     int looks) {
  app->foreground().post_after(kCheckLook, [weak, app, state, looks] {
    // With the workbench gone there is nobody to tell, and the chain stops here.
    if (!weak.upgrade()) return;
    const auto result = state->checked();
    // No result yet and `Checking` both count as unfinished.
    const bool final = result && !std::holds_alternative<cloud::updates::Checking>(*result);
    if (!final && looks + 1 < kCheckLooks) {
      look_for_result(weak, app, state, looks + 1);
      return;
    }
    weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      wb.update_notice(final ? state->checked_text(result)
                             : "The update server is slow to answer. The sidebar shows an update when one is found.",
                       cx);
    });
  });
}

// Looks again only while a download or an install is running. Any other state gets one last redraw
// and ends the chain, so a later download needs a new call.
void watch(gui::WeakHandle<Workbench> weak, gui::App* app, std::shared_ptr<cloud::updates::Updates> updates) {
  app->foreground().post_after(kWatchLook, [weak, app, updates] {
    const cloud::updates::Fetch state = updates->fetch_state();
    const auto* installed = std::get_if<cloud::updates::fetch::Installed>(&state);
    const bool ready = installed != nullptr && !installed->quit_needed;
    // Set only inside the update, which does not run once the workbench is gone; the chain then
    // ends too.
    bool alive = false;
    weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      alive = true;
      if (ready) wb.relaunch_installed(cx);
      // Redraws at each look, so that what is shown keeps up with the fetch state.
      cx.notify();
    });
    if (alive && (std::holds_alternative<cloud::updates::fetch::Downloading>(state) ||
                  std::holds_alternative<cloud::updates::fetch::Installing>(state))) {
      watch(weak, app, updates);
    }
  });
}

}  // namespace

// An open About sheet takes the text, otherwise the window's own notice does; never both.
void Workbench::update_notice(std::string text, gui::Cx<Workbench>& cx) {
  const auto about = sheets_->get<about::AboutSheet>();
  if (about && about.read(cx.app()).is_open()) {
    about.update(cx.app(), [&](about::AboutSheet& s, auto& scx) { s.notice(std::move(text), scx); });
    return;
  }
  show_notice(std::move(text));
  cx.notify();
}

// Shows the wording of a running check at once, as the first look comes only 250 ms later.
void Workbench::check_updates(gui::Cx<Workbench>& cx) {
  update_notice(updates_->checked_text(std::optional<cloud::updates::CheckResult>(cloud::updates::Checking{})), cx);
  look_for_result(self_, app_, updates_, 0);
}

void Workbench::watch_update(gui::Cx<Workbench>&) { watch(self_, app_, updates_); }

// Reads the state again instead of trusting the caller: unless a version is installed and needs no
// quit by the user, the call does nothing.
void Workbench::relaunch_installed(gui::Cx<Workbench>& cx) {
  const cloud::updates::Fetch state = updates_->fetch_state();
  const auto* installed = std::get_if<cloud::updates::fetch::Installed>(&state);
  if (installed == nullptr || installed->quit_needed) return;
  // The state folder is passed on only if it was set from outside.
  const auto folder = updates_->state_set_outside() ? updates_->state() : std::nullopt;
  auto started = cloud::updates::start_after(updates_->appimage().installed(), static_cast<int>(::getpid()), folder);
  if (!started) {
    diag::warn("updates", "the new version was not started", {{"version", installed->version}, {"error", started.error()}});
    // Marks the version as needing a quit, so `watch` no longer counts it as ready and the failed
    // start is not repeated. This window stays open.
    updates_->set_fetch(cloud::updates::fetch::Installed{installed->version, true});
    return;
  }
  // Quit comes only after a successful start, and is deferred so that its handlers run after this
  // update of the workbench has returned.
  cx.app().defer([](gui::App& app) { (void)app.dispatch_global_action(actions::Quit{}); });
}

}  // namespace korvale_desktop::workbench
