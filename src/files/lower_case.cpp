#include <utf8proc.h>

#include "files/project.h"

namespace files {

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t at = 0;
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  while (at < size) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &cp);
    if (n <= 0) {
      // Not UTF-8: keep the byte as it is.
      out.push_back(text[static_cast<std::size_t>(at)]);
      ++at;
      continue;
    }
    at += n;
    // The one unconditional mapping that is longer than one character.
    if (cp == 0x130) {
      out += "i\xCC\x87";
      continue;
    }
    utf8proc_uint8_t encoded[4];
    const utf8proc_ssize_t len = utf8proc_encode_char(utf8proc_tolower(cp), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(len));
  }
  return out;
}

}  // namespace files
