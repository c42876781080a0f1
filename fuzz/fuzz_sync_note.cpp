// Any bytes as a sealed note's plaintext and as a note waiting in
// "sync-notes": each reads whole or not at all, and what reads is written
// back to bytes that read as the same note.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings_sync/notes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto note = settings_sync::read_note(text)) {
    if (settings_sync::read_note(settings_sync::write_note(*note)) != note) std::abort();
  }
  if (auto pending = settings_sync::read_pending(text)) {
    if (settings_sync::read_pending(settings_sync::write_pending(*pending)) != pending) std::abort();
    if (pending->name.empty()) std::abort();
  }
  return 0;
}
