#include "bridge_wire/text.h"

namespace bridge_wire::text {

Decoded decode(std::string_view s, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return {c, 1};
  size_t need;
  uint32_t cp;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return {kInvalid, 1};
  }
  if (at + need >= s.size()) return {kInvalid, 1};  // cut short by the end
  for (size_t k = 1; k <= need; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return {kInvalid, 1};
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
  return {cp, need + 1};
}

bool is_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const Decoded d = decode(s, begin);
    if (!is_space(d.code_point)) break;
    begin += d.length;
  }
  // Walk forward to find where the last non-space character ends: UTF-8
  // cannot be decoded backwards safely when it may be invalid.
  size_t end = begin;
  for (size_t at = begin; at < s.size();) {
    const Decoded d = decode(s, at);
    at += d.length;
    if (!is_space(d.code_point)) end = at;
  }
  return s.substr(begin, end - begin);
}

size_t char_count(std::string_view s) {
  size_t count = 0;
  for (size_t at = 0; at < s.size(); at += decode(s, at).length) ++count;
  return count;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t at = 0;
  for (size_t k = 0; k < n && at < s.size(); ++k) at += decode(s, at).length;
  return s.substr(0, at);
}

bool has_control(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    const Decoded d = decode(s, at);
    if (d.code_point < 0x20 || (d.code_point >= 0x7F && d.code_point <= 0x9F)) return true;
    at += d.length;
  }
  return false;
}

std::string code_name(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = true;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace bridge_wire::text
