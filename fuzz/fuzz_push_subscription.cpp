// Any bytes as a stored push subscription (the JSON of a device's "push")
// and as a stored VAPID key text: what reads writes back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "companion_client/push.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace push = companion_client::push;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto subscription = json::read<std::optional<push::Subscription>>(text)) {
    auto again = json::read<std::optional<push::Subscription>>(json::write(*subscription));
    if (!again || !(*again == *subscription)) std::abort();
    // Encrypting for whatever a device sent never fails but by its keys.
    if (*subscription) {
      auto body = push::encrypt(**subscription, "x");
      if (!body && body.error().kind() != push::PushError::Kind::BadSubscription) std::abort();
    }
  }
  if (auto key = push::VapidKey::from_b64(text)) {
    if (!(push::VapidKey::from_b64(key->to_b64()) == key)) std::abort();
  }
  return 0;
}
