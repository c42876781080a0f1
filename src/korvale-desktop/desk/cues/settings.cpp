// sound.json: read leniently (anything unusable gives the defaults), written
// whole. A file there that does not read is moved aside first, so the next
// change of the cue settings cannot write over what the user had.
#include <fmt/format.h>

#include "korvale-desktop/desk/cues/sound.h"
#include "diag/logging.h"
#include "platform/json/json.h"
#include "store/file_io.h"
#include "store/versioned.h"

template <>
struct json::Describe<korvale_desktop::desk::sound::Volume> {
  using V = korvale_desktop::desk::sound::Volume;
  static constexpr auto enumeration =
      json::enumeration<V>("Volume", {{V::Quiet, "quiet"}, {V::Medium, "medium"}, {V::Full, "full"}});
};

template <>
struct json::Describe<korvale_desktop::desk::sound::SoundSettings> {
  using T = korvale_desktop::desk::sound::SoundSettings;
  static constexpr auto record =
      json::record<T>("SoundSettings", json::field("enabled", &T::enabled), json::field("volume", &T::volume));
};

namespace korvale_desktop::desk::sound {

float factor(Volume volume) {
  switch (volume) {
    case Volume::Quiet:
      return 0.25f;
    case Volume::Medium:
      return 0.5f;
    case Volume::Full:
      return 1.0f;
  }
  return 0.25f;
}

SoundSettings read_settings(std::string_view bytes) {
  auto read = json::read<SoundSettings>(bytes);
  return read ? *read : SoundSettings{};
}

SoundSettings load_settings(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  if (bytes && !*bytes) return SoundSettings{};  // none yet
  if (bytes) {
    if (auto read = json::read<SoundSettings>(**bytes)) return *read;
  }
  auto moved = store::quarantine(file);
  if (moved) {
    diag::warn("sound", "sound settings unreadable; defaults used", {{"kept_as", moved->filename().string()}});
  } else {
    diag::warn("sound", "sound settings unreadable and not moved aside", {{"error", moved.error().text()}});
  }
  return SoundSettings{};
}

std::string settings_text(const SoundSettings& settings) {
  return fmt::format("{{\n  \"enabled\": {},\n  \"volume\": \"{}\"\n}}", settings.enabled,
                     json::wire_name(settings.volume));
}

}  // namespace korvale_desktop::desk::sound
