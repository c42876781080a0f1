/*
 * Both functions walk the text one decoded UTF-8 character at a time, so an offset moves by whole
 * characters. The check fails at the first sequence that does not decode, while the trim stops
 * there and keeps the rest.
 */
#include "pty/text.h"

#include <cstdint>
#include <optional>

namespace pty::text {

namespace {

struct Decoded {
  char32_t cp;
  size_t len;
};

// Needs at < text.size(). For E2 82 AC the lead byte gives length 3, the mask 0x0F leaves 2, and
// the two continuation bytes make 0x20AC.
std::optional<Decoded> decode(std::string_view text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  const size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > text.size()) return std::nullopt;
  if (len == 1) return Decoded{b, 1};
  char32_t cp = b & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong forms: C0 80 decodes to 0, below the two-byte least of 0x80.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

bool white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto d = decode(text, i);
    if (!d) return false;
    i += d->len;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decode(text, begin);
    if (!d || !white_space(d->cp)) break;
    begin += d->len;
  }
  size_t end = begin;
  size_t content_end = begin;
  // Inner spaces move only end; content_end catches up at the next non-space, so just the trailing
  // run is cut.
  while (end < text.size()) {
    const auto d = decode(text, end);
    if (!d) return text.substr(begin);
    end += d->len;
    if (!white_space(d->cp)) content_end = end;
  }
  return text.substr(begin, content_end - begin);
}

}  // namespace pty::text
