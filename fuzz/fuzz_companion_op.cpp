// Any bytes as a relay operation from the relay: an operation that reads
// writes back to a text that reads as the same operation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companion_wire/relay_op.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto op = companion_wire::CloudRelayOp::from_text(text);
  if (!op) return 0;
  const auto again = companion_wire::CloudRelayOp::from_text(op->to_text());
  if (!again || !(*again == *op)) std::abort();
  return 0;
}
