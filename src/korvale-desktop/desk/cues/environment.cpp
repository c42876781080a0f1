/*
 * Copies the looked-up variables into strings the result owns, so it does not depend on how long
 * the lookup's pointers stay valid.
 */
#include "korvale-desktop/desk/cues/environment.h"

namespace korvale_desktop::desk::cues {

CueEnvironment CueEnvironment::from(const std::function<const char*(const char* name)>& lookup) {
  auto value = [&](const char* name) -> std::optional<std::string> {
    const char* v = lookup(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  CueEnvironment env;
  env.places.runtime_dir = value("XDG_RUNTIME_DIR");
  env.places.tmp_dir = value("TMPDIR");
  env.places.path = value("PATH");
  env.session_bus = value("DBUS_SESSION_BUS_ADDRESS");
  // An empty address counts as none, whereas an empty TMPDIR or PATH stays set.
  if (env.session_bus && env.session_bus->empty()) env.session_bus.reset();
  return env;
}

}  // namespace korvale_desktop::desk::cues
