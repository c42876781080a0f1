// Any bytes as a sealed blob (the first byte picks the document name): it
// opens under the one key and name it was sealed for or fails naming the
// document, never anything else; a sync code reads back as the key it was
// written from; base64url reads back what it wrote. A stamp read from a
// blob is one a reader at that time may take for one (never before stamps
// were sealed, never more than a day ahead), and a stamped seal gives its
// stamp back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base64/base64url.h"
#include "settings_sync/sync_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kNames[] = {"agent-accounts", "agent-caps", "agent-roles", "arrangement:x-1"};
  const std::string name = kNames[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  settings_sync::SyncKey::Bytes bytes{};
  bytes.fill(0x42);
  const settings_sync::SyncKey key(bytes);

  auto opened = key.open(name, text);
  const std::uint64_t now = 1'790'000'000'000;
  auto stamped = key.open_stamped(name, text, now);
  if (stamped.has_value() != opened.has_value()) std::abort();
  if (stamped && stamped->plaintext != *opened) std::abort();
  if (stamped && stamped->stamp &&
      (*stamped->stamp < settings_sync::kStampedSince || *stamped->stamp > now + settings_sync::kStampAhead)) {
    std::abort();
  }
  if (!opened) {
    const auto* mismatch = opened.error().as<settings_sync::SyncError::CodeMismatch>();
    if (!mismatch || mismatch->name != name) std::abort();
  }
  if (auto decoded = base64::decode_url(text)) {
    if (base64::encode_url(*decoded) != text) std::abort();
    if (opened && opened->size() + 28 != decoded->size()) std::abort();
  }
  if (auto read = settings_sync::SyncKey::from_code(text)) {
    if (settings_sync::SyncKey::from_code(read->code()) != read) std::abort();
  }
  // The bytes as a plaintext: sealed, they open to themselves under this
  // name only.
  auto sealed = key.seal(name, text);
  if (!sealed) std::abort();
  auto back = key.open(name, *sealed);
  if (!back || *back != text) std::abort();
  if (key.open(name + "x", *sealed)) std::abort();
  const std::uint64_t at = now - size;
  auto again = key.seal(name, text, at);
  if (!again) std::abort();
  auto read = key.open_stamped(name, *again, now);
  if (!read || read->plaintext != text || read->stamp != at) std::abort();
  return 0;
}
