// The command palette's sound entries: their titles follow the settings in
// force, and running one changes them through the cue state (which saves
// sound.json) and plays Done as a preview when cues are, or stay, on.
#include <algorithm>

#include "korvale-desktop/canvas_surface/surface.h"
#include "korvale-desktop/cues/sound.h"

namespace korvale_desktop::canvas_surface {

std::optional<palette::SoundState> CanvasSurface::palette_sound() {
  auto settings = sound::current();
  if (!settings) return std::nullopt;
  return palette::SoundState{.on = settings->enabled, .level = static_cast<int>(settings->volume)};
}

void CanvasSurface::run_sound(const palette::Command& command, gui::Cx<CanvasSurface>& cx) {
  const auto current = sound::current();
  if (!current) {
    // Without the cue state nothing would change: say so, claim nothing.
    notice = "Sound cues are not available: they did not start";
    cx.notify();
    return;
  }
  const sound::SoundSettings settings = *current;
  if (std::holds_alternative<palette::command::ToggleSound>(command)) {
    const bool on = !settings.enabled;
    sound::set(on, settings.volume);
    if (on) sound::cue(sound::Cue::Done);
    notice = on ? "Sound cues are on" : "Sound cues are off";
  } else if (const auto* volume = std::get_if<palette::command::SoundVolume>(&command)) {
    sound::set(true, static_cast<sound::Volume>(std::clamp(volume->level, 0, 2)));
    sound::cue(sound::Cue::Done);
  }
  cx.notify();
}

}  // namespace korvale_desktop::canvas_surface
