/*
 * Converts between UTF-8 and UTF-16 offsets by walking the text from its start, one decoded
 * character at a time.
 */
#include "platform/gui/utf16.h"

#include "platform/text/utf8.h"

namespace gui {
namespace {

// A broken sequence stands for U+FFFD, one unit.
size_t units_of(const text::Decoded& d) { return d.code_point != text::kInvalid && d.code_point >= 0x10000 ? 2 : 1; }

}  // namespace

size_t utf16_offset_of(std::string_view s, size_t byte_offset) {
  size_t units = 0;
  // A byte offset inside a character counts it whole: byte 1 of a two-byte é gives 1.
  for (size_t i = 0; i < s.size() && i < byte_offset;) {
    const text::Decoded d = text::decode(s, i);
    units += units_of(d);
    i += d.length;
  }
  return units;
}

size_t byte_offset_of(std::string_view s, size_t utf16_offset) {
  size_t units = 0, i = 0;
  while (i < s.size()) {
    const text::Decoded d = text::decode(s, i);
    const size_t w = units_of(d);
    // Offset 1 in a leading four-byte character gives 0 + 2 > 1 and stops at byte 0.
    if (units + w > utf16_offset) break;
    units += w;
    i += d.length;
  }
  return i;
}

size_t utf16_length(std::string_view s) { return utf16_offset_of(s, s.size()); }

size_t byte_offset_of_chars(std::string_view s, size_t chars) { return text::first_chars(s, chars).size(); }

}  // namespace gui
