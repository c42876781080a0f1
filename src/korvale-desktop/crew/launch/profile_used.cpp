/*
 * Reads and sets two booleans of the settings store, both writes going through set_once, which
 * takes the flag as a member pointer. Without a store the reads are false and the writes do
 * nothing.
 */
#include "korvale-desktop/crew/launch/profile_used.h"

#include "diag/logging.h"
#include "korvale-desktop/desk/settings/settings.h"

namespace korvale_desktop::crew::codex_linux {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::crew::launch";

}  // namespace

void ProfileFlags::set_once(bool desk::settings::Settings::*flag) {
  if (!settings_ || settings_->get().*flag) return;
  auto done = settings_->update([flag](desk::settings::Settings& s) { s.*flag = true; });
  // The exchange runs only after a failed save, and its old value lets a single caller log.
  if (!done && !warned_.exchange(true)) diag::warn(kTarget, "settings not saved", {{"error", done.error()}});
}

void ProfileFlags::profile_used() { set_once(&desk::settings::Settings::codex_linux_bridge_used); }

bool ProfileFlags::bridge_used() const { return settings_ && settings_->get().codex_linux_bridge_used; }

bool ProfileFlags::listeners_noticed() const { return settings_ && settings_->get().codex_linux_listeners_noticed; }

void ProfileFlags::mark_listeners_noticed() { set_once(&desk::settings::Settings::codex_linux_listeners_noticed); }

}  // namespace korvale_desktop::crew::codex_linux
