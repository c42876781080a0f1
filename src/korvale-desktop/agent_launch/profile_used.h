#pragma once

// What the desktop's settings remember of the bridge profile given to Codex
// on Linux. The desktop has no settings store yet: the flags live in this
// process only, and saving them fails with a warning.
namespace korvale_desktop::codex_linux {

inline constexpr const char* kNotLoaded = "settings are not loaded";

// Records that the bridge profile was used for a Codex terminal. The first
// call sets the flag and tries to save it (without a loaded store that is
// the warning "settings not saved"); later calls do nothing.
void profile_used();
// Whether the flag is set.
bool settings_flag_bridge_used();
// Whether the launch notice about programs listening on all addresses was
// already shown once, and that it now was (kept in memory; saving it fails
// with the same warning).
bool settings_flag_listeners_noticed();
void mark_listeners_noticed();

}  // namespace korvale_desktop::codex_linux
