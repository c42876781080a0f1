#include "platform/text/utf8.h"

namespace text {

bool is_valid_utf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const Decoded d = decode(bytes, at);
    if (d.code_point == kInvalid) return false;
    at += d.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const Decoded d = decode(bytes, at);
    if (d.code_point == kInvalid) {
      out.append(kReplacement);
    } else {
      out.append(bytes.substr(at, d.length));
    }
    at += d.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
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

bool is_space(char32_t cp) {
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
  // cannot be decoded backwards safely when it may be broken.
  size_t end = begin;
  for (size_t at = begin; at < s.size();) {
    const Decoded d = decode(s, at);
    at += d.length;
    if (!is_space(d.code_point)) end = at;
  }
  return s.substr(begin, end - begin);
}

bool has_control(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    const Decoded d = decode(s, at);
    if (d.code_point < 0x20 || (d.code_point >= 0x7F && d.code_point <= 0x9F)) return true;
    at += d.length;
  }
  return false;
}

}  // namespace text
