#pragma once

#include <functional>
#include <optional>
#include <string>

#include "korvale-desktop/desk/cues/sound.h"

// What the cues and notifications take of the desktop's environment, read
// once at start-up.
namespace korvale_desktop::desk::cues {

struct CueEnvironment {
  // XDG_RUNTIME_DIR, TMPDIR and PATH for the cue thread.
  sound::Places places;
  // DBUS_SESSION_BUS_ADDRESS when set and not empty: the only bus a
  // notification goes to.
  std::optional<std::string> session_bus;

  // Reads the variables through `lookup` (nullptr: unset).
  static CueEnvironment from(const std::function<const char*(const char* name)>& lookup);
};

}  // namespace korvale_desktop::desk::cues
