#pragma once

#include <atomic>
#include <memory>

namespace korvale_desktop::desk::settings {
class Store;
struct Settings;
}  // namespace korvale_desktop::desk::settings

// What the desktop's settings remember of the bridge profile given to Codex
// on Linux: two flags, each set once and never back.
namespace korvale_desktop::crew::codex_linux {

class ProfileFlags {
 public:
  // None: no settings; nothing is set.
  explicit ProfileFlags(std::shared_ptr<desk::settings::Store> settings) : settings_(std::move(settings)) {}

  // Records that the bridge profile was used for a Codex terminal. The
  // first call sets the flag and saves it; a save that fails is the warning
  // "settings not saved" (once per run); later calls do nothing.
  void profile_used();
  // Whether the flag is set.
  bool bridge_used() const;
  // Whether the launch notice about programs listening on all addresses
  // was already shown once, and that it now was (saved the same way).
  bool listeners_noticed() const;
  void mark_listeners_noticed();

 private:
  void set_once(bool desk::settings::Settings::*flag);

  const std::shared_ptr<desk::settings::Store> settings_;
  // A flag the store could not take (it is not loaded) would be tried
  // again on every launch; the warning still comes once.
  std::atomic<bool> warned_{false};
};

}  // namespace korvale_desktop::crew::codex_linux
