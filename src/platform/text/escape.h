#pragma once

#include <string>
#include <string_view>

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

// The one escaper behind the quoted forms of text: JSON strings
// (json::append_quoted) and messages (text::debug_quoted). Each gives its
// style; quotes, backslashes, \n, \r and \t are escaped by all.
namespace text {

struct EscapeStyle {
  bool short_backspace_formfeed = false;  // \b and \f
  bool short_nul = false;                 // \0
  bool escape_delete = false;             // U+007F as a control character
  // A broken UTF-8 sequence becomes U+FFFD; otherwise bytes from 0x80 up
  // pass as they came.
  bool replace_broken_utf8 = false;
  // Other control characters as \u{1b} (no leading zero), else as \u001b.
  bool braced_hex = false;
};

inline constexpr EscapeStyle kJsonEscapes{.short_backspace_formfeed = true, .replace_broken_utf8 = true};
inline constexpr EscapeStyle kMessageEscapes{.short_nul = true, .escape_delete = true, .braced_hex = true};

// Appends `value` escaped in `Style`, without the quotes around it. A
// template so that each style's loop is as tight as a hand-written one (the
// JSON writer is on hot paths).
template <EscapeStyle Style>
void append_escaped(std::string& out, std::string_view value) {
  const auto plain = [](unsigned char c) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
    if (Style.escape_delete && c == 0x7F) return false;
    if (Style.replace_broken_utf8 && c >= 0x80) return false;
    return true;
  };
  size_t i = 0;
  const size_t n = value.size();
  while (i < n) {
    // Runs of bytes that need no care go in one piece.
    size_t run = i;
    while (run < n && plain(static_cast<unsigned char>(value[run]))) ++run;
    out.append(value.data() + i, run - i);
    i = run;
    if (i >= n) break;
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (Style.replace_broken_utf8 && c >= 0x80) {
      const Decoded d = decode(value, i);
      if (d.code_point == kInvalid) {
        out += kReplacement;
      } else {
        out.append(value.data() + i, d.length);
      }
      i += d.length;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (Style.short_backspace_formfeed && c == '\b') {
      out += "\\b";
    } else if (Style.short_backspace_formfeed && c == '\f') {
      out += "\\f";
    } else if (Style.short_nul && c == '\0') {
      out += "\\0";
    } else if (Style.braced_hex) {
      out += "\\u{";
      if (c >= 0x10) out += hex_digit(c >> 4);
      out += hex_digit(c);
      out += '}';
    } else {
      out += "\\u00";
      out += hex_digit(c >> 4);
      out += hex_digit(c);
    }
  }
}

}  // namespace text
