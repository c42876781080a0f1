/*
 * Turns the built-in manifests into id and label pairs, and typed text into a list of trimmed
 * pieces.
 */
#include "korvale-desktop/cloud/team/sheet/policy_choices.h"

#include "agents/manifest/manifest.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::team {

std::vector<std::pair<std::string, std::string>> presets() {
  auto manifests = agents::manifest::built_in();
  std::vector<std::pair<std::string, std::string>> out;
  if (!manifests) return out;
  for (const auto& m : *manifests) out.emplace_back(m.id, m.label);
  return out;
}

std::optional<std::vector<std::string>> list(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // `<=` admits an empty last piece, which is then dropped. "a, ,b" starts at 0, 2 and 4 and gives
  // "a" and "b"; the last `end` is 5, so `start` becomes 6 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find_first_of(",\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text::trim(text.substr(start, end - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    start = end + 1;
  }
  if (pieces.empty()) return std::nullopt;
  return pieces;
}

}  // namespace korvale_desktop::cloud::team
