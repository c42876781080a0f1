#include "platform/gui/utf16.h"

#include "platform/gui/text_system.h"

namespace gui {

size_t utf16_offset_of(std::string_view s, size_t byte_offset) {
  size_t units = 0;
  for (size_t i = 0; i < s.size() && i < byte_offset;) {
    size_t n = utf8_char_len(s, i);
    units += utf8_decode(s, i) >= 0x10000 ? 2 : 1;
    i += n;
  }
  return units;
}

size_t byte_offset_of(std::string_view s, size_t utf16_offset) {
  size_t units = 0, i = 0;
  while (i < s.size()) {
    size_t w = utf8_decode(s, i) >= 0x10000 ? 2 : 1;
    if (units + w > utf16_offset) break;
    units += w;
    i += utf8_char_len(s, i);
  }
  return i;
}

size_t utf16_length(std::string_view s) { return utf16_offset_of(s, s.size()); }

size_t byte_offset_of_chars(std::string_view s, size_t chars) {
  size_t i = 0;
  for (size_t c = 0; c < chars && i < s.size(); ++c) i += utf8_char_len(s, i);
  return i;
}

}  // namespace gui
