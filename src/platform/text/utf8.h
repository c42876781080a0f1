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

// What a first byte promises: how many continuation bytes follow (0 for
// ASCII and for bytes that start nothing), the bits it carries, and the
// range the next byte must fall in, narrower than 80-BF where a wider one
// would allow a shorter form, a surrogate or a value past U+10FFFF. The one
// table of malformed sequences, for whole-text and byte-at-a-time decoders.
struct Lead {
  size_t need;
  char32_t bits;
  unsigned char lo;
  unsigned char hi;
};

inline Lead lead_of(unsigned char b0) {
  if (b0 >= 0xC2 && b0 <= 0xDF) return {1, char32_t(b0 & 0x1F), 0x80, 0xBF};
  if (b0 >= 0xE0 && b0 <= 0xEF)
    return {2, char32_t(b0 & 0x0F), static_cast<unsigned char>(b0 == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(b0 == 0xED ? 0x9F : 0xBF)};
  if (b0 >= 0xF0 && b0 <= 0xF4)
    return {3, char32_t(b0 & 0x07), static_cast<unsigned char>(b0 == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(b0 == 0xF4 ? 0x8F : 0xBF)};
  return {0, b0, 0x80, 0xBF};
}

// The character at byte `at` (which must be inside `s`).
inline Decoded decode(std::string_view s, size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1};
  const Lead lead = lead_of(b0);
  if (lead.need == 0) return {kInvalid, 1};
  char32_t cp = lead.bits;
  for (size_t k = 1; k <= lead.need; ++k) {
    if (at + k >= s.size()) return {kInvalid, k};
    const auto b = static_cast<unsigned char>(s[at + k]);
    if (b < (k == 1 ? lead.lo : 0x80) || b > (k == 1 ? lead.hi : 0xBF)) return {kInvalid, k};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, lead.need + 1};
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

// Where the character that ends at byte `at` starts (0 < at <= s.size()):
// one byte back, then back over continuation bytes, no further than one
// character can reach.
inline size_t char_start_before(std::string_view s, size_t at) {
  size_t start = at - 1;
  while (start > 0 && at - start < 4 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
  return start;
}

// Where the character holding byte `at` starts: `at` itself on a
// character's first byte, else back over continuation bytes (no further
// than one character can reach); s.size() for any `at` past the end.
inline size_t char_floor(std::string_view s, size_t at) {
  if (at >= s.size()) return s.size();
  size_t start = at;
  while (start > 0 && at - start < 3 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
  return start;
}

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: each broken sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The most bytes one character takes.
inline constexpr size_t kMaxUtf8Bytes = 4;

// Writes the code point (at most U+10FFFF) as UTF-8 at `out`, which has room
// for kMaxUtf8Bytes; the number of bytes written.
size_t encode_utf8(char32_t cp, char* out);

// Appends the code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Characters, not bytes.
size_t char_count(std::string_view s);

// The text's first `n` characters.
std::string_view first_chars(std::string_view s, size_t n);

// The longest start of the text that takes at most `max_bytes` bytes and ends
// at a character boundary: a well-formed sequence is kept whole or left out
// whole, never cut in two.
std::string_view cut_at_boundary(std::string_view s, size_t max_bytes);

// The Unicode White_Space property.
bool is_space(char32_t cp);

// A letter or a digit in the Unicode sense: general category L (Lu, Ll, Lt,
// Lm, Lo) or N (Nd, Nl, No). kInvalid is neither.
bool is_letter_or_digit(char32_t cp);

// The text without white space at either end, at its start, at its end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// True when the text holds a control character (U+0000-001F, U+007F-009F).
bool has_control(std::string_view s);

// True when the text holds a White_Space character anywhere.
bool has_space(std::string_view s);

}  // namespace text
