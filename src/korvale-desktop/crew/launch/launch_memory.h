#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "korvale-desktop/crew/launch/profile_used.h"

// What agent launches remember across one run of the desktop: the Codex
// homes whose lifecycle hooks were offered (Codex asks the user once to
// trust them, so they are offered once per home), and the settings flags of
// the Codex bridge profile. Start-up's workbench makes one for the run;
// any thread.
namespace korvale_desktop::crew::launch {

class LaunchMemory {
 public:
  // None: no settings, whose flags are then never set.
  explicit LaunchMemory(std::shared_ptr<desk::settings::Store> settings = nullptr) : flags_(std::move(settings)) {}
  LaunchMemory(const LaunchMemory&) = delete;
  LaunchMemory& operator=(const LaunchMemory&) = delete;

  // Whether this run already offered the Codex home's lifecycle hooks.
  bool codex_hooks_offered_before(const std::filesystem::path& home);
  // A launch that offers them has started: the home counts as offered for
  // the rest of the run. False when another launch started with the offer
  // first: this one must be built again, without the hooks, before it
  // starts.
  bool offer_codex_hooks(const std::filesystem::path& home);

  codex_linux::ProfileFlags& flags() { return flags_; }

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> codex_hooks_offered_;
  codex_linux::ProfileFlags flags_;
};

}  // namespace korvale_desktop::crew::launch
