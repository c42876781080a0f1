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

namespace {

bool ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

}  // namespace

std::string_view trim_start(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const auto c = static_cast<unsigned char>(s[begin]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      ++begin;
      continue;
    }
    const Decoded d = decode(s, begin);
    if (!is_space(d.code_point)) break;
    begin += d.length;
  }
  return s.substr(begin);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      --end;
      continue;
    }
    // The last character starts at the nearest byte that is no continuation
    // byte. It is white space only when it decodes there to a whole valid
    // character ending at `end`: a forward walk meets the same character,
    // since no valid sequence before it can reach over a lead byte.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const Decoded d = decode(s, start);
    if (d.code_point == kInvalid || start + d.length != end || !is_space(d.code_point)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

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
