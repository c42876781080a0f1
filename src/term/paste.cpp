/*
 * Builds the pasted bytes in one pass over the text.
 */
#include "term/paste.h"

namespace term::paste {

std::string encode_paste(std::string_view text, bool bracketed) {
  std::string out;
  // The two bracket markers take 6 bytes each.
  out.reserve(text.size() + (bracketed ? 12 : 0));
  if (bracketed) out += "\x1b[200~";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Takes CR LF as a pair, so "a\r\nb" gives one return, not two.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\r');
      ++i;
    } else if (c == '\n') {
      out.push_back('\r');
    } else if (c == '\x1b' && bracketed) {
      continue;
    } else {
      out.push_back(c);
    }
  }
  if (bracketed) out += "\x1b[201~";
  return out;
}

}  // namespace term::paste
