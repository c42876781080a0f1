#include "korvale-desktop/agent_launch/profile_used.h"

#include <atomic>

#include "diag/logging.h"
#include "korvale-desktop/settings/settings.h"

namespace korvale_desktop::codex_linux {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::agent_launch";

// A flag the store could not take (it is not loaded) would be tried again
// on every launch; the warning still comes once.
std::atomic<bool> warned{false};

void set_once(bool settings::Settings::*flag) {
  if (settings::get().*flag) return;
  auto done = settings::update([flag](settings::Settings& s) { s.*flag = true; });
  if (!done && !warned.exchange(true)) diag::warn(kTarget, "settings not saved", {{"error", done.error()}});
}

}  // namespace

void profile_used() { set_once(&settings::Settings::codex_linux_bridge_used); }

bool settings_flag_bridge_used() { return settings::get().codex_linux_bridge_used; }

bool settings_flag_listeners_noticed() { return settings::get().codex_linux_listeners_noticed; }

void mark_listeners_noticed() { set_once(&settings::Settings::codex_linux_listeners_noticed); }

}  // namespace korvale_desktop::codex_linux
