// Any bytes as a kept replay window: what reads is within the window's
// bounds, writes back to the same window, and still refuses every id it
// holds while its stamp is fresh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "companion_client/seal.h"

namespace {

namespace seal = companion_client::seal;

// A message of the entry's class, so that a check counts it where it is held.
companion_wire::Message of_class(seal::ReplayClass kind) {
  switch (kind) {
    case seal::ReplayClass::Answer:
      return companion_wire::Message::Approve{"x", std::nullopt};
    case seal::ReplayClass::Prompt:
      return companion_wire::Message::Prompt{"x", "y"};
    case seal::ReplayClass::Push:
      return companion_wire::Message::PushUnsubscribe{};
    case seal::ReplayClass::Rest:
      break;
  }
  return companion_wire::Message::Hello{"x"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto window = seal::Replay::from_text(text);
  if (!window) return 0;
  auto again = seal::Replay::from_text(window->to_text());
  if (!again || !(*again == *window)) std::abort();
  const auto entries = window->entries();
  // Every device's bounds together: never more than that many of a class.
  for (const auto kind :
       {seal::ReplayClass::Answer, seal::ReplayClass::Prompt, seal::ReplayClass::Rest, seal::ReplayClass::Push}) {
    if (window->held(kind) > seal::kMaxHeld) std::abort();
  }
  if (entries.size() != window->size()) std::abort();
  std::unordered_set<std::string_view> ids;
  uint64_t last_ms = 0;
  for (const seal::ReplayEntry& entry : entries) {
    if (entry.id.size() > seal::kMaxIdBytes || !ids.insert(entry.id).second || entry.at_ms < last_ms) std::abort();
    last_ms = entry.at_ms;
    seal::Replay copy = *window;
    // At the entry's own stamp only older entries can have expired.
    if (copy.check({entry.id, entry.at_ms, of_class(entry.kind), entry.sender}, entry.at_ms)) std::abort();
  }
  return 0;
}
