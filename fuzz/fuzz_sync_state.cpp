// Any bytes as "sync.json": they read as a state (the empty one when they
// are not a valid file), a state read back from its own writing is the same
// state, and a state of the form before sealed stamps keeps no number as a
// seal that no computer could have sealed by then.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings_sync/sync_key.h"
#include "settings_sync/sync_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint64_t now = 1'790'000'000'000;
  const auto state = settings_sync::read_state(text, now);
  const std::string written = settings_sync::write_state(state);
  if (settings_sync::read_state(written, now) != state) std::abort();
  if (state.schema_version != settings_sync::kStateVersion) std::abort();
  if (text.find("schema_version") == std::string_view::npos) {
    for (const auto& [name, agreed] : state.docs) {
      if (agreed.sealed_ms && !settings_sync::plausible_stamp(*agreed.sealed_ms, now)) std::abort();
    }
  }
  if (!written.empty() && written.back() == '\n') std::abort();
  return 0;
}
