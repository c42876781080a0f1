/*
 * Builds the message form through the shared escaper and the shell form by hand.
 */
#include "platform/text/quoted.h"

#include "platform/text/escape.h"

namespace text {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  append_escaped<kMessageEscapes>(out, s);
  out += '"';
  return out;
}

std::string shell_quoted(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote, then opens them again.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace text
