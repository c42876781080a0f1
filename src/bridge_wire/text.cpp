/*
 * Drops underscores and raises an ASCII lower-case letter that starts a word; other bytes stay:
 * "a__b2" gives "AB2".
 */
#include "bridge_wire/text.h"

namespace bridge_wire::text {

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
