// The command palette's sound entries: their titles follow the settings in
// force, and running one changes them through the cue state (which saves
// sound.json) and plays Done as a preview when cues are, or stay, on.
#include <algorithm>

#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/desk/cues/sound.h"

namespace korvale_desktop::canvas::surface::palette {

std::optional<palette::SoundState> CommandPalette::sound() const {
  if (!ports_.sound) return std::nullopt;
  const desk::sound::SoundSettings settings = ports_.sound->current();
  return palette::SoundState{.on = settings.enabled, .level = static_cast<int>(settings.volume)};
}

std::optional<Outcome> CommandPalette::run_sound(const palette::Command& command) {
  const auto& cues = ports_.sound;
  // Without the cue state nothing would change: say so, claim nothing.
  if (!cues) return Said{"Sound cues are not available: they did not start"};
  const desk::sound::SoundSettings settings = cues->current();
  if (std::holds_alternative<palette::command::ToggleSound>(command)) {
    const bool on = !settings.enabled;
    cues->set(on, settings.volume);
    if (on) cues->cue(desk::sound::Cue::Done);
    return Said{on ? "Sound cues are on" : "Sound cues are off"};
  }
  if (const auto* volume = std::get_if<palette::command::SoundVolume>(&command)) {
    cues->set(true, static_cast<desk::sound::Volume>(std::clamp(volume->level, 0, 2)));
    cues->cue(desk::sound::Cue::Done);
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::canvas::surface::palette
