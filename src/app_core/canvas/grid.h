#pragma once

#include "app_core/canvas/geometry.h"
#include "model/node.h"

// The canvas grid of 24 units and the smallest frame of each node kind.
// Frames snap to the grid only in the command dispatch: positions rounded
// with halves away from zero, sizes rounded up and never below the kind's
// minimum (itself rounded up, so a snapped terminal is at least 336 × 216).
namespace app_core {

inline constexpr float kGrid = 24;

Size min_size(model::NodeKind kind);

// round(v / 24) × 24, halves away from zero.
float snap_to_grid(float v);

// Position rounded to the grid; size raised to the kind's minimum (a size
// that is not a number counts as the minimum) and rounded up to the grid.
Rect snapped(model::NodeKind kind, Rect frame);

// Each edge rounded to the grid, then the size raised to the kind's minimum
// and rounded up: an edge dragged onto a grid line stays there.
Rect snapped_edges(model::NodeKind kind, Rect frame);

}  // namespace app_core
