// Any bytes as a canvas's ".sync" file and as a host's copy of a canvas.
// Reading never fails hard; what reads back is written and read again to
// the same record; the comparison form of any value equals itself, also
// after the host copy is brought to this build's own form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app_core/remote_sync/remote_sync.h"
#include "platform/json/tree.h"

namespace rs = app_core::remote_sync;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto synced = rs::decode_synced(bytes)) {
    const auto text = rs::encode_synced(*synced);
    if (text) {
      const auto again = rs::decode_synced(*text);
      if (!again || !(*again == *synced)) std::abort();
    }
  }
  if (auto tree = json::parse_tree(bytes)) {
    const json::Tree form = rs::comparable(*tree);
    if (!rs::same(form, form)) std::abort();
    const json::Tree own = rs::normalized(*tree);
    if (!rs::same(rs::comparable(own), rs::comparable(own))) std::abort();
  }
  (void)rs::host_id(bytes);
  return 0;
}
