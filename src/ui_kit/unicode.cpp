#include "ui_kit/unicode.h"

#include <utf8proc.h>

#include <cstring>

#include "platform/text/utf8.h"

namespace ui_kit::unicode {

namespace {

// Other_Alphabetic marks: combining marks that belong to letters (the
// vowel signs of Indic scripts and the like) carry combining class 0,
// diacritics do not; joiners and variation selectors are excluded.
bool other_alphabetic(char32_t c, const utf8proc_property_t* p) {
  if (c >= 0x24b6 && c <= 0x24e9) return true;    // circled letters
  if (c >= 0x1f130 && c <= 0x1f189) return true;  // squared and negative letters
  if (c == 0x345) return true;
  if (p->category == UTF8PROC_CATEGORY_MC) return true;
  if (p->category != UTF8PROC_CATEGORY_MN || p->combining_class != 0) return false;
  if (c == 0x34f || (c >= 0x180b && c <= 0x180f) || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef)) {
    return false;
  }
  return true;
}

}  // namespace

bool is_word_char(char32_t c) {
  if (c == '_' || text::is_letter_or_digit(c)) return true;
  if (c < 0x80 || c > 0x10ffff) return false;
  return other_alphabetic(c, utf8proc_get_property(static_cast<utf8proc_int32_t>(c)));
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decode(s, i);
    const size_t n = d.length;
    const char32_t c = d.code_point == text::kInvalid ? char32_t{0xfffd} : d.code_point;
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == 0x130) {
      out += "i\xcc\x87";
    } else {
      utf8proc_uint8_t buf[4];
      auto len = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    }
    i += n;
  }
  return out;
}

std::string valid_utf8(std::string_view s) { return text::lossy_utf8(s); }

char32_t char_at(std::string_view s, size_t i) { return i < s.size() ? text::decode(s, i).code_point : 0; }

char32_t char_before(std::string_view s, size_t i) { return i == 0 ? 0 : char_at(s, prev(s, i)); }

size_t next(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  return i + text::decode(s, i).length;
}

size_t prev(std::string_view s, size_t i) {
  if (i == 0) return 0;
  return text::char_floor(s, std::min(i, s.size()) - 1);
}

size_t floor(std::string_view s, size_t i) { return text::char_floor(s, i); }

size_t count_chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += text::is_continuation(c) ? 0 : 1;
  return n;
}

size_t byte_of_char(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i = next(s, i);
  return i;
}

// Both walk bytes rather than decode characters: on valid UTF-8 a
// character starts at every byte that is not a continuation byte, and
// those from U+10000 up (lead byte F0 and above) take two units. Runs of
// plain ASCII go eight bytes at a time.
namespace {

bool ascii8(std::string_view s, size_t i) {
  uint64_t w;
  std::memcpy(&w, s.data() + i, 8);
  return (w & 0x8080808080808080ull) == 0;
}

}  // namespace

size_t utf16_to_byte(std::string_view s, size_t units) {
  size_t count = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size() && count + 8 <= units && ascii8(s, i)) {
      i += 8;
      count += 8;
      continue;
    }
    auto b = static_cast<unsigned char>(s[i]);
    if (!text::is_continuation(b)) {
      if (count >= units) return i;
      count += b >= 0xf0 ? 2 : 1;
    }
    ++i;
  }
  return s.size();
}

size_t byte_to_utf16(std::string_view s, size_t byte) {
  size_t end = floor(s, byte);
  size_t units = 0;
  size_t i = 0;
  while (i < end) {
    if (i + 8 <= end && ascii8(s, i)) {
      i += 8;
      units += 8;
      continue;
    }
    auto b = static_cast<unsigned char>(s[i]);
    units += (text::is_continuation(b) ? 0 : 1) + (b >= 0xf0 ? 1 : 0);
    ++i;
  }
  return units;
}

}  // namespace ui_kit::unicode
