/*
 * Shrinks an arrangement into a library card's box, giving wires as lines and nodes as rectangles
 * in the box's own coordinates. One scale serves both axes, so proportions hold, and the room left
 * over is split evenly between opposite sides.
 */
#include "korvale-desktop/canvas/paint/library_miniature/library_miniature.h"

#include <algorithm>
#include <cmath>

namespace korvale_desktop::canvas::paint {

namespace {

constexpr float kInnerWidth = 224;
constexpr float kInnerHeight = 84;
constexpr float kSmallest = 2;

}  // namespace

Miniature miniature(const model::arrangement::Arrangement& arrangement) {
  // Starting at 1 keeps the divisions below away from zero when there are no nodes.
  float w = 1;
  float h = 1;
  for (const auto& saved : arrangement.nodes) {
    const float right = saved.node.x + saved.node.width;
    const float bottom = saved.node.y + saved.node.height;
    if (!std::isnan(right)) w = std::max(w, right);
    if (!std::isnan(bottom)) h = std::max(h, bottom);
  }
  Miniature out;
  // The tighter axis decides. Content of 448 × 84 gives min(0.5, 1) = 0.5, so it is drawn 224 × 42
  // with offsets of 6 and 27.
  const float s = std::min(kInnerWidth / w, kInnerHeight / h);
  out.scale = s;
  const float ox = (kMiniatureWidth - w * s) / 2;
  const float oy = (kMiniatureHeight - h * s) / 2;
  const auto centre = [&](const model::StoredNode& n) {
    return gui::Point{(n.x + n.width / 2) * s + ox, (n.y + n.height / 2) * s + oy};
  };
  // Null for an id that no node has; the wire is then left out.
  const auto first_with = [&](model::NodeId id) -> const model::StoredNode* {
    for (const auto& saved : arrangement.nodes) {
      if (saved.node.id == id) return &saved.node;
    }
    return nullptr;
  };
  for (const auto& wire : arrangement.connections) {
    const model::StoredNode* a = first_with(wire.source);
    const model::StoredNode* b = first_with(wire.target);
    if (a != nullptr && b != nullptr) out.lines.push_back({centre(*a), centre(*b)});
  }
  for (const auto& saved : arrangement.nodes) {
    const model::StoredNode& n = saved.node;
    // A side that would shrink below 2 is drawn as 2, so tiny nodes stay visible.
    out.rects.push_back({gui::Bounds{{n.x * s + ox, n.y * s + oy},
                                     {std::max(n.width * s, kSmallest), std::max(n.height * s, kSmallest)}},
                         n.kind});
  }
  return out;
}

float miniature_opacity(model::NodeKind kind) {
  switch (kind) {
    case model::NodeKind::Terminal:
      return 0.55f;
    case model::NodeKind::MarkdownNote:
    case model::NodeKind::FileTree:
    case model::NodeKind::ProjectFile:
    case model::NodeKind::Portal:
      return 0.7f;
    default:
      return 0.5f;
  }
}

}  // namespace korvale_desktop::canvas::paint
