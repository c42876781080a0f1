// A file tree flattened into display rows, depth first in listing order,
// built afresh whenever painting or a click needs them.
//
//   std::vector<TreeRow> rows;
//   tree_rows::walk(state, node.file_tree_expanded, "", 0, rows);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/files.h"
#include "korvale-desktop/canvas/file_nodes/states.h"

namespace korvale_desktop::canvas::file_nodes {

struct TreeRow {
  std::string name;
  std::string path;  // relative to the tree's top folder, "/" between parts
  std::uint32_t depth = 0;
  bool dir = false;
  bool open = false;  // a folder named exactly in the expanded list
  std::optional<files::Badge> badge;
  friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

namespace tree_rows {

// Appends the rows of folder `dir` and, below each open folder's row, the
// rows of that folder; a folder not listed yet adds nothing.
void walk(const TreeState& state, const std::vector<std::string>& expanded, std::string_view dir,
          std::uint32_t depth, std::vector<TreeRow>& rows);

}  // namespace tree_rows
}  // namespace korvale_desktop::canvas::file_nodes
