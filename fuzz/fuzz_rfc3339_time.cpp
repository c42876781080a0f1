// Any bytes as an agent's timestamp. The reader never crashes, and white
// space around a text never changes what it reads as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "usage/time/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto ms = usage::time::parse_rfc3339_ms(bytes);
  const std::string padded = " \t" + std::string(bytes) + "\r\n";
  if (usage::time::parse_rfc3339_ms(padded) != ms) std::abort();
  return 0;
}
