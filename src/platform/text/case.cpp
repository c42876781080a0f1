/*
 * Lowers text one code point at a time, decoding and encoding again around utf8proc.
 */
#include "platform/text/case.h"

#include <utf8proc.h>

#include "platform/text/utf8.h"

namespace text {

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const Decoded d = decode(s, at);
    // Steps ahead before the check, so the branch for broken sequences advances too.
    at += d.length;
    if (d.code_point == kInvalid) {
      out.append(kReplacement);
      continue;
    }
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code_point))));
  }
  return out;
}

}  // namespace text
