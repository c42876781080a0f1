// Any bytes as a kept replay window: what reads is within the window's
// bounds, writes back to the same window, and still refuses every id it
// holds while their stamps are fresh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companion_client/seal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace seal = companion_client::seal;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto window = seal::Replay::from_text(text);
  if (!window) return 0;
  if (window->size() > seal::kMaxEntries) std::abort();
  auto again = seal::Replay::from_text(window->to_text());
  if (!again || !(*again == *window)) std::abort();
  for (const seal::ReplayEntry& entry : window->entries()) {
    if (entry.id.size() > seal::kMaxIdBytes) std::abort();
    seal::Replay copy = *window;
    const companion_wire::Envelope envelope{entry.id, entry.at_ms, companion_wire::Message::Notice{"x"}};
    // At the entry's own stamp nothing in front of it can have expired past it.
    if (copy.check(envelope, entry.at_ms)) std::abort();
  }
  return 0;
}
