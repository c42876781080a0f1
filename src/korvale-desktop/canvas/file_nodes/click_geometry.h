// Where a press lands on a file-tree or project-file node, in canvas units
// (the node's own frame): a 58-unit band at the top (title bar and tab
// strip), six tabs of 62 from 6 units in, tree rows of 20 from 62 down, and
// the tree's reload glyph in the band's last 34 units.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "model/node.h"

namespace korvale_desktop::canvas::file_nodes::click {

inline constexpr float kBand = 58;
inline constexpr float kTabsLeft = 6;
inline constexpr float kTabWidth = 62;
inline constexpr int kTabs = 6;
inline constexpr float kRowsTop = 62;
inline constexpr float kRowHeight = 20;
inline constexpr float kReloadWidth = 34;

inline bool in_band(const model::StoredNode& node, float y) { return y < node.y + kBand; }

// The tab column 0 to 5 under x, none outside them.
inline std::optional<int> tab_at(const model::StoredNode& node, float x) {
  const float column = std::floor((x - node.x - kTabsLeft) / kTabWidth);
  if (!(column >= 0 && column < kTabs)) return std::nullopt;
  return static_cast<int>(column);
}

inline bool on_reload(const model::StoredNode& node, float x) { return x > node.x + node.width - kReloadWidth; }

// The visible tree row under y (before scrolling), none above the first.
inline std::optional<std::uint32_t> row_at(const model::StoredNode& node, float y) {
  const float row = std::floor((y - (node.y + kRowsTop)) / kRowHeight);
  if (!(row >= 0 && row < 1e9f)) return std::nullopt;
  return static_cast<std::uint32_t>(row);
}

}  // namespace korvale_desktop::canvas::file_nodes::click
