#include "ui_tokens/color.h"

#include <cmath>

namespace ui_tokens {
namespace {

// The length of a Unicode white-space character at s[i], or 0.
size_t white_space_at(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto next = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xc2 && (next(1) == 0x85 || next(1) == 0xa0)) return 2;
  if (c == 0xe1 && next(1) == 0x9a && next(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && next(1) == 0x80) {
    unsigned char d = next(2);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;  // U+2000..200A, 2028, 2029, 202F
  }
  if (c == 0xe2 && next(1) == 0x81 && next(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && next(1) == 0x80 && next(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The length of a white-space character that ends just before s[end], or 0.
size_t white_space_before(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (white_space_at(s, end - len) == len) return len;
  }
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Color> parse_hex(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  while (end > begin) {
    size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  std::string_view t = text.substr(begin, end - begin);
  if (t.empty() || t[0] != '#') return std::nullopt;
  t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) return std::nullopt;
  Color c = 0;
  for (char ch : t) {
    int v = hex_value(ch);
    if (v < 0) return std::nullopt;
    c = (c << 4) | static_cast<Color>(v);
  }
  if (t.size() == 6) c = (c << 8) | 0xff;
  return c;
}

Color mix(Color a, Color b, float w) {
  auto channel = [&](uint8_t x, uint8_t y) {
    float v = static_cast<float>(x) * (1.0f - w) + static_cast<float>(y) * w;
    return static_cast<Color>(std::floor(v + 0.5f));
  };
  return (channel(red(a), red(b)) << 24) | (channel(green(a), green(b)) << 16) | (channel(blue(a), blue(b)) << 8) |
         0xff;
}

}  // namespace ui_tokens
