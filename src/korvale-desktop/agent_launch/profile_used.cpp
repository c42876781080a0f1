/*
 * Keeps one-way settings flags. Both setters go through one helper, which reads the flag and
 * writes it only while it is still false; the readers answer false when there are no settings.
 */
#include "korvale-desktop/agent_launch/profile_used.h"

#include "diag/logging.h"
#include "korvale-desktop/settings/settings.h"

namespace korvale_desktop::codex_linux {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::agent_launch";

}  // namespace

void ProfileFlags::set_once(bool settings::Settings::*flag) {
  // Returning on a flag already true spares later calls the update.
  if (!settings_ || settings_->get().*flag) return;
  auto done = settings_->update([flag](settings::Settings& s) { s.*flag = true; });
  // exchange yields the old value, so when several saves fail just the first one logs.
  if (!done && !warned_.exchange(true)) diag::warn(kTarget, "settings not saved", {{"error", done.error()}});
}

void ProfileFlags::profile_used() { set_once(&settings::Settings::codex_linux_bridge_used); }

bool ProfileFlags::bridge_used() const { return settings_ && settings_->get().codex_linux_bridge_used; }

bool ProfileFlags::listeners_noticed() const { return settings_ && settings_->get().codex_linux_listeners_noticed; }

void ProfileFlags::mark_listeners_noticed() { set_once(&settings::Settings::codex_linux_listeners_noticed); }

}  // namespace korvale_desktop::codex_linux
