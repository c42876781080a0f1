// Any bytes as the remote agents file. Nothing may crash; whatever reads
// must write a text that reads back and writes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvale-desktop/crew/census/remembered.h"

namespace remembered = korvale_desktop::crew::census;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto hosts = korvale_desktop::crew::census::decode(text);
  if (!hosts) return 0;
  const std::string written = korvale_desktop::crew::census::encode(std::move(*hosts));
  if (written.size() > korvale_desktop::crew::census::kMaxFileBytes) std::abort();
  auto again = korvale_desktop::crew::census::decode(written);
  if (!again || korvale_desktop::crew::census::encode(std::move(*again)) != written) std::abort();
  return 0;
}
