#pragma once

// What the desktop's settings remember of the bridge profile given to Codex
// on Linux: two flags, each set once and never back.
namespace korvale_desktop::codex_linux {

// Records that the bridge profile was used for a Codex terminal. The first
// call sets the flag and saves it; a save that fails is the warning
// "settings not saved" (once per run); later calls do nothing.
void profile_used();
// Whether the flag is set.
bool settings_flag_bridge_used();
// Whether the launch notice about programs listening on all addresses was
// already shown once, and that it now was (saved the same way).
bool settings_flag_listeners_noticed();
void mark_listeners_noticed();

}  // namespace korvale_desktop::codex_linux
