/*
 * Splits text in one pass into views, which are valid only while the text's bytes live.
 */
#include "platform/text/fields.h"

namespace text {

std::vector<std::string_view> blank_separated(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    // Blanks at the end leave an empty run: "a " gives just "a".
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace text
