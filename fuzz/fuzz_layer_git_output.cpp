// Any bytes as git's answers to the layer lookup: a commit count and a
// list of commit times. Neither reader may crash, a count is only ever
// digits, and a time is whole milliseconds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "usage_layers/lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (usage_layers::read_commit_count(bytes) && bytes.find_first_not_of("+0123456789") != std::string_view::npos) {
    std::abort();
  }
  if (auto ms = usage_layers::read_commit_time_ms(bytes); ms && *ms % 1000 != 0) std::abort();
  return 0;
}
