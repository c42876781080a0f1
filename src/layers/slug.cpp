/*
 * Turns a name into a slug of lower-case ASCII letters, digits and single hyphens: "Fix: it 2"
 * becomes "fix-it-2".
 */
#include "layers/layers.h"
#include "platform/text/utf8.h"

namespace layers {

std::string slug(std::string_view name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const text::Decoded decoded = text::decode(name, at);
    const char32_t cp = decoded.code_point;
    at += decoded.length;
    if (cp >= 'A' && cp <= 'Z') {
      out.push_back(static_cast<char>(cp - 'A' + 'a'));
    } else if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
      out.push_back(static_cast<char>(cp));
    } else if (!out.empty() && out.back() != '-') {
      // Every other character, ASCII or not, is one separator.
      out.push_back('-');
    }
  }
  // Cut before the hyphens are trimmed, so one left at the end by the cut goes too.
  if (out.size() > 80) out.resize(80);
  const size_t first = out.find_first_not_of('-');
  // Nothing usable in the name, as in "" or "!!!".
  if (first == std::string::npos) return "layer";
  const size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

}  // namespace layers
