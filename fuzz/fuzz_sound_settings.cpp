// Any bytes as sound.json: reading never fails (an unusable file gives the
// defaults), and what is written back reads as the same choice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvale-desktop/desk/cues/sound.h"

namespace sound = korvale_desktop::desk::sound;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const korvale_desktop::desk::sound::SoundSettings read = korvale_desktop::desk::sound::read_settings(bytes);
  if (!(korvale_desktop::desk::sound::read_settings(korvale_desktop::desk::sound::settings_text(read)) == read)) std::abort();
  return 0;
}
