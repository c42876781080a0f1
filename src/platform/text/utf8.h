#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as every layer reads it. A well-formed sequence is one of Unicode's
// (no overlong forms, no surrogates, nothing past U+10FFFF). A broken one is
// the longest start of a well-formed sequence found at that place, or one
// byte when none starts there: it decodes as kInvalid, counts as one
// character and, in lossy text, becomes one U+FFFD.
namespace text {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
  char32_t code_point;  // kInvalid for a broken sequence
  size_t length;        // bytes taken, at least 1
};

// The character at byte `at` (which must be inside `s`).
inline Decoded decode(std::string_view s, size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1};
  size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // shorter forms exist
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // shorter forms exist
    if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return {kInvalid, 1};
  }
  for (size_t k = 1; k <= need; ++k) {
    if (at + k >= s.size()) return {kInvalid, k};
    const auto b = static_cast<unsigned char>(s[at + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {kInvalid, k};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

// How many bytes a sequence with this first byte takes: 1 to 4, or 0 for a
// byte that starts no sequence.
inline size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: each broken sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Appends the code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Characters, not bytes.
size_t char_count(std::string_view s);

// The text's first `n` characters.
std::string_view first_chars(std::string_view s, size_t n);

// The Unicode White_Space property.
bool is_space(char32_t cp);

// The text without white space at either end.
std::string_view trim(std::string_view s);

// True when the text holds a control character (U+0000-001F, U+007F-009F).
bool has_control(std::string_view s);

}  // namespace text
