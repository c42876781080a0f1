// Any bytes as the remote agents file. Nothing may crash; whatever reads
// must write a text that reads back and writes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvale-desktop/remembered/remembered.h"

namespace remembered = korvale_desktop::remembered;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto hosts = remembered::decode(text);
  if (!hosts) return 0;
  const std::string written = remembered::encode(std::move(*hosts));
  if (written.size() > remembered::kMaxFileBytes) std::abort();
  auto again = remembered::decode(written);
  if (!again || remembered::encode(std::move(*again)) != written) std::abort();
  return 0;
}
