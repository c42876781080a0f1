// Character rules of the kit's text inputs and tables: word characters,
// white space, full lower case, character steps on valid UTF-8, and the
// UTF-16 offsets the input method speaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui_kit::unicode {

// Alphabetic, general category N (Nd, Nl, No), or the low line. (White
// space and the letter-or-digit rule are the text layer's: text::is_space,
// text::is_letter_or_digit.)
bool is_word_char(char32_t c);
// Full lower case (U+0130 becomes "i" and a combining dot above).
std::string lower(std::string_view s);

// Text with every broken UTF-8 sequence replaced by U+FFFD (text::lossy_utf8),
// so that character steps and boundaries always agree.
std::string valid_utf8(std::string_view s);

// On valid UTF-8 (what valid_utf8 gives):
char32_t char_at(std::string_view s, size_t i);      // the character that starts at i
char32_t char_before(std::string_view s, size_t i);  // the character that ends at i
size_t next(std::string_view s, size_t i);           // end of the character at i; i at the end
size_t prev(std::string_view s, size_t i);           // start of the character ending at i; 0 at 0
// min(i, size) moved back to a character boundary.
size_t floor(std::string_view s, size_t i);
size_t count_chars(std::string_view s);
// Byte offset after the first n characters (the length when fewer).
size_t byte_of_char(std::string_view s, size_t n);

// UTF-16 offset to byte offset: the start of the first character at which
// the running count of units has reached the offset (so an offset between
// the two units of one character lands after it); the length past the end.
size_t utf16_to_byte(std::string_view s, size_t units);
// Units before the byte offset, taken first to the floor boundary.
size_t byte_to_utf16(std::string_view s, size_t byte);

}  // namespace ui_kit::unicode
