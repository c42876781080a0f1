/*
 * Strips the white space between JSON tokens in one pass that tracks whether it is inside a
 * string.
 */
#include "host_wire/json_value.h"

namespace host_wire {

std::string compact_json(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool in_string = false;
  for (size_t k = 0; k < raw.size(); ++k) {
    const char c = raw[k];
    if (in_string) {
      out += c;
      // Copying the escaped character at once keeps \" from ending the string.
      if (c == '\\' && k + 1 < raw.size()) {
        out += raw[++k];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

}  // namespace host_wire
