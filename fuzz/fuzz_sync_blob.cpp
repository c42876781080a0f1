// Any bytes as a sealed blob (the first byte picks the document name): it
// opens under the one key and name it was sealed for or fails naming the
// document, never anything else; a sync code reads back as the key it was
// written from; base64url reads back what it wrote.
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
  account::sync::SyncKey::Bytes bytes{};
  bytes.fill(0x42);
  const account::sync::SyncKey key(bytes);

  auto opened = key.open(name, text);
  if (!opened) {
    const auto* mismatch = opened.error().as<account::sync::SyncError::CodeMismatch>();
    if (!mismatch || mismatch->name != name) std::abort();
  }
  if (auto decoded = base64::decode_url(text)) {
    if (base64::encode_url(*decoded) != text) std::abort();
    if (opened && opened->size() + 28 != decoded->size()) std::abort();
  }
  if (auto read = account::sync::SyncKey::from_code(text)) {
    if (account::sync::SyncKey::from_code(read->code()) != read) std::abort();
  }
  // The bytes as a plaintext: sealed, they open to themselves under this
  // name only.
  auto sealed = key.seal(name, text);
  if (!sealed) std::abort();
  auto back = key.open(name, *sealed);
  if (!back || *back != text) std::abort();
  if (key.open(name + "x", *sealed)) std::abort();
  return 0;
}
