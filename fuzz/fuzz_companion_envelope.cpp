// Any bytes as the opened plaintext of a frame: an envelope that reads
// writes back to one text, which reads as the same envelope.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companion_wire/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto envelope = companion_wire::read_envelope(text);
  if (!envelope) return 0;
  const std::string written = companion_wire::write_envelope(*envelope);
  const auto again = companion_wire::read_envelope(written);
  if (!again || !(*again == *envelope) || companion_wire::write_envelope(*again) != written) std::abort();
  return 0;
}
