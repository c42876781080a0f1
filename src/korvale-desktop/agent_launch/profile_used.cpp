#include "korvale-desktop/agent_launch/profile_used.h"

#include <atomic>

#include "diag/logging.h"

namespace korvale_desktop::codex_linux {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::agent_launch";

std::atomic<bool> bridge_used{false};
std::atomic<bool> listeners_noticed{false};

}  // namespace

void profile_used() {
  // Set in memory even when it cannot be saved, so the warning comes once.
  if (bridge_used.exchange(true)) return;
  diag::warn(kTarget, "settings not saved", {{"error", kNotLoaded}});
}

bool settings_flag_bridge_used() { return bridge_used.load(); }

bool settings_flag_listeners_noticed() { return listeners_noticed.load(); }

void mark_listeners_noticed() {
  if (listeners_noticed.exchange(true)) return;
  diag::warn(kTarget, "settings not saved", {{"error", kNotLoaded}});
}

}  // namespace korvale_desktop::codex_linux
