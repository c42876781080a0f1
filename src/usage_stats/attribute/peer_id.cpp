/*
 * Splits a peer id at its first two colons and its middle part at the first "@", then joins the
 * parts again into the spellings used for layer keys and peer ids.
 */
#include "usage_stats/attribute/peer_id.h"

#include <fmt/format.h>

namespace usage_stats::attribute {

std::optional<PeerId> PeerId::parse(std::string_view text) {
  const size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;

  PeerId id;
  id.project = text.substr(0, first);
  const std::string_view middle = text.substr(first + 1, second - first - 1);
  id.terminal = text.substr(second + 1);
  if (const size_t at = middle.find('@'); at != std::string_view::npos) {
    id.canvas = middle.substr(0, at);
    id.layer = std::string(middle.substr(at + 1));
  } else {
    id.canvas = middle;
  }
  // The layer is not checked: "ws:c@:7" parses with a layer that is present but empty, and
  // written() gives the same text back, while "ws:@fix:7" is refused for its empty canvas.
  if (id.project.empty() || id.canvas.empty() || id.terminal.empty()) return std::nullopt;
  return id;
}

std::string PeerId::layer_key() const {
  return fmt::format("{}:{}@{}", project, canvas, layer ? std::string_view(*layer) : kBaseLayer);
}

std::string PeerId::full() const { return fmt::format("{}:{}", layer_key(), terminal); }

std::string PeerId::written() const {
  if (!layer) return fmt::format("{}:{}:{}", project, canvas, terminal);
  return fmt::format("{}:{}@{}:{}", project, canvas, *layer, terminal);
}

}  // namespace usage_stats::attribute
