// Any bytes as what a program (a browser, the system's opener) wrote on its
// standard error: the telling line is UTF-8 text of one line, without
// control characters, within its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sys/telling_line.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::size_t most : {sys::kTellingLineBytes, std::size_t{1}, std::size_t{0}}) {
    const auto said = sys::telling_line(bytes, most);
    if (!said) continue;
    if (said->empty() || !text::is_valid_utf8(*said)) std::abort();
    // At most `most` bytes, then "…".
    if (said->size() > most + 3) std::abort();
    for (const char c : *said) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    }
  }
  return 0;
}
