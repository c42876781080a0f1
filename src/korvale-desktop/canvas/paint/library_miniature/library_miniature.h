// The miniature of an arrangement on a library card: every node as a small
// rectangle of its kind's colour and every wire between two of its nodes as
// a line between their centres, scaled to fit a 236 × 96 box with 6 px to
// spare on each side. Worked out afresh for each draw; nothing is kept.
#pragma once

#include <vector>

#include "model/arrangement.h"
#include "platform/gui/geometry.h"

namespace korvale_desktop::canvas::paint {

inline constexpr float kMiniatureWidth = 236;
inline constexpr float kMiniatureHeight = 96;

struct MiniatureRect {
  gui::Bounds bounds;  // inside the box
  model::NodeKind kind = model::NodeKind::Terminal;
};
struct MiniatureLine {
  gui::Point from;
  gui::Point to;
};
struct Miniature {
  float scale = 1;
  std::vector<MiniatureLine> lines;  // drawn first
  std::vector<MiniatureRect> rects;  // in node order, over the lines
};

Miniature miniature(const model::arrangement::Arrangement& arrangement);

// How strongly a kind's fill token is laid on (its alpha's factor).
float miniature_opacity(model::NodeKind kind);

}  // namespace korvale_desktop::canvas::paint
