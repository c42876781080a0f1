// Any byte sequence as a canvas's "merge-test.json": the reader gives a
// whole state or an error, never a crash; what it reads writes back to the
// same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "layers/scratch/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto state = layers::scratch::parse_state(bytes);
  if (!state) {
    if (state.error().empty()) std::abort();
    return 0;
  }
  auto again = layers::scratch::parse_state(layers::scratch::write_state(*state));
  if (!again || *again != *state) std::abort();
  return 0;
}
