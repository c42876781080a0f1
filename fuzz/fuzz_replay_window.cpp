// Any bytes as kept replay windows: what reads is within the windows'
// bounds, writes back to the same windows, and still refuses every id they
// hold while their stamps are fresh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companion_client/sender_windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace seal = companion_client::seal;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto windows = seal::SenderWindows::from_text(text);
  if (!windows) return 0;
  if (windows->senders() > seal::kMaxSenders) std::abort();
  auto again = seal::SenderWindows::from_text(windows->to_text());
  if (!again || !(*again == *windows)) std::abort();
  for (const auto& [sender, window] : windows->all()) {
    if (sender.size() > seal::kMaxIdBytes || window.size() > seal::kMaxEntries) std::abort();
    for (const seal::ReplayEntry& entry : window.entries()) {
      if (entry.id.size() > seal::kMaxIdBytes) std::abort();
      seal::SenderWindows copy = *windows;
      companion_wire::Envelope envelope{entry.id, entry.at_ms, companion_wire::Message::Notice{"x"}};
      if (!sender.empty()) envelope.sender = sender;
      // At the entry's own stamp nothing in front of it can have expired past it.
      if (copy.check(envelope, entry.at_ms)) std::abort();
    }
  }
  return 0;
}
