// Any bytes as "sync.json": they read as a state (the empty one when they
// are not a valid file), and a state read back from its own writing is the
// same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings_sync/sync_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = account::sync::read_state(text);
  const std::string written = account::sync::write_state(state);
  if (account::sync::read_state(written) != state) std::abort();
  if (!written.empty() && written.back() == '\n') std::abort();
  return 0;
}
