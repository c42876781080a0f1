#pragma once

#include <optional>

#include "platform/gui/scene.h"

// The boxes the canvas paints: a box with an optional solid fill, and the
// same with a border all round.
namespace korvale_desktop::canvas::paint {

inline gui::QuadPrim quad(gui::Bounds b, std::optional<gui::Hsla> fill, gui::Corners r = {}) {
  gui::QuadPrim q;
  q.bounds = b;
  if (fill) q.background = gui::Background::solid(*fill);
  q.radii = r;
  return q;
}

inline gui::QuadPrim bordered(gui::Bounds b, std::optional<gui::Hsla> fill, float width, gui::Hsla color,
                              gui::Corners r) {
  gui::QuadPrim q = quad(b, fill, r);
  q.border = gui::Edges::all(width);
  q.border_color = color;
  return q;
}

}  // namespace korvale_desktop::canvas::paint
