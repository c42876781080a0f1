// The character grid of a terminal node: how many cells its frame holds.
// The terminal is sized to it, the painter draws it and the pointer maps
// onto it, so all three agree on one rule.
#pragma once

#include <cstdint>

namespace korvale_desktop::canvas {

// The terminal grid of a node frame: columns floor((width - 16) / cell), at
// least 2; rows floor((height - 48) / 18), at least 1.
struct Grid {
  std::uint16_t columns = 2;
  std::uint16_t rows = 1;
  friend bool operator==(const Grid&, const Grid&) = default;
};
Grid grid_of(float width, float height, float cell_width);

}  // namespace korvale_desktop::canvas
