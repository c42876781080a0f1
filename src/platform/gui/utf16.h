// Input methods and accessibility speak UTF-16 offsets; our text is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gui {

struct Utf16Range {
  size_t start = 0;
  size_t end = 0;
  size_t length() const { return end - start; }
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// UTF-16 length of s[0..byte_offset).
size_t utf16_offset_of(std::string_view s, size_t byte_offset);
// Byte offset of the UTF-16 offset (clamped to the text; inside a surrogate
// pair it rounds down to the character).
size_t byte_offset_of(std::string_view s, size_t utf16_offset);
size_t utf16_length(std::string_view s);
// Byte offset after `chars` scalar values.
size_t byte_offset_of_chars(std::string_view s, size_t chars);

}  // namespace gui
