// Any bytes as consumers.json. Nothing may crash; what reads writes to text
// that reads back to the same document and writes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "usage_stats/collect/consumers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = usage_stats::collect::decode_consumers(text);
  if (!doc) return 0;
  const std::string written = usage_stats::collect::encode_consumers(*doc);
  auto again = usage_stats::collect::decode_consumers(written);
  if (!again || !(*again == *doc) || usage_stats::collect::encode_consumers(*again) != written) std::abort();
  return 0;
}
