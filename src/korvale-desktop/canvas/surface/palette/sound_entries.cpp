// The command palette's sound entries: their titles follow the settings in
// force, and running one changes them through the cue state (which saves
// sound.json) and plays Done as a preview when cues are, or stay, on.
#include <algorithm>

#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/desk/cues/sound.h"

namespace korvale_desktop::canvas::surface::palette {

std::optional<palette::SoundState> CommandPalette::sound(CanvasSurface& s) {
  if (!s.ports().sound) return std::nullopt;
  const desk::sound::SoundSettings settings = s.ports().sound->current();
  return palette::SoundState{.on = settings.enabled, .level = static_cast<int>(settings.volume)};
}

void CommandPalette::run_sound(CanvasSurface& s, const palette::Command& command, gui::Cx<CanvasSurface>& cx) {
  const auto& cues = s.ports().sound;
  if (!cues) {
    // Without the cue state nothing would change: say so, claim nothing.
    s.notice = "Sound cues are not available: they did not start";
    cx.notify();
    return;
  }
  const desk::sound::SoundSettings settings = cues->current();
  if (std::holds_alternative<palette::command::ToggleSound>(command)) {
    const bool on = !settings.enabled;
    cues->set(on, settings.volume);
    if (on) cues->cue(desk::sound::Cue::Done);
    s.notice = on ? "Sound cues are on" : "Sound cues are off";
  } else if (const auto* volume = std::get_if<palette::command::SoundVolume>(&command)) {
    cues->set(true, static_cast<desk::sound::Volume>(std::clamp(volume->level, 0, 2)));
    cues->cue(desk::sound::Cue::Done);
  }
  cx.notify();
}

}  // namespace korvale_desktop::canvas::surface::palette
