// Any bytes as an arrangement file. Nothing may crash; whatever reads must
// write, in both forms, a text that reads back and writes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/arrangement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto arrangement = model::arrangement::read(text);
  if (!arrangement) return 0;

  const std::string pretty = model::arrangement::write_pretty(*arrangement);
  auto again = model::arrangement::read(pretty);
  if (!again || model::arrangement::write_pretty(*again) != pretty) std::abort();

  const std::string compact = model::arrangement::write_compact(*again);
  auto shared = model::arrangement::read(compact);
  if (!shared || model::arrangement::write_compact(*shared) != compact) std::abort();
  (void)model::arrangement::mark_foreign(*shared);
  return 0;
}
