/*
 * Turns a node frame's pixel size into whole cells, within the 16-bit range.
 */
#include "korvale-desktop/canvas/grid.h"

#include <cmath>

namespace korvale_desktop::canvas {
namespace {

std::uint16_t cells(float free_space, float cell, std::uint16_t least) {
  // The negated test also catches a NaN cell, which "cell <= 0" would let through.
  if (!(cell > 0) || !std::isfinite(free_space)) return least;
  const float count = std::floor(free_space / cell);
  if (!(count >= least)) return least;
  return count >= 65535.0f ? std::uint16_t{65535} : static_cast<std::uint16_t>(count);
}

}  // namespace

Grid grid_of(float width, float height, float cell_width) {
  return Grid{cells(width - 16, cell_width, 2), cells(height - 48, 18, 1)};
}

}  // namespace korvale_desktop::canvas
