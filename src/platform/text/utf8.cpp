#include "platform/text/utf8.h"

#include <utf8proc.h>

#include "platform/text/runs.h"

namespace text {

bool is_valid_utf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    // Most text is ASCII: its runs are passed over in bulk.
    at += ascii_run(bytes.data() + at, bytes.size() - at);
    if (at >= bytes.size()) break;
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

size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t cp) {
  char bytes[kMaxUtf8Bytes];
  out.append(bytes, encode_utf8(cp, bytes));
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

std::string_view cut_at_boundary(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // The character holding byte `max_bytes` starts at most three bytes back,
  // at the nearest byte that is no continuation byte. When it reaches past
  // the cut it goes out whole; a broken sequence never reaches over a lead
  // byte, so bytes before that start are whole characters already.
  size_t start = max_bytes;
  while (start > 0 && max_bytes - start < kMaxUtf8Bytes - 1 && is_continuation(static_cast<unsigned char>(s[start]))) {
    --start;
  }
  const Decoded d = decode(s, start);
  return s.substr(0, start + d.length > max_bytes ? start : max_bytes);
}

bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_letter_or_digit(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  if (cp > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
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
    // since a broken sequence never reaches over a lead byte.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
    const Decoded d = decode(s, start);
    if (d.code_point == kInvalid || start + d.length != end || !is_space(d.code_point)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool has_control(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    const Decoded d = decode(s, at);
    if (d.code_point < 0x20 || (d.code_point >= 0x7F && d.code_point <= 0x9F)) return true;
    at += d.length;
  }
  return false;
}

bool has_space(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    const Decoded d = decode(s, at);
    if (is_space(d.code_point)) return true;
    at += d.length;
  }
  return false;
}

}  // namespace text
