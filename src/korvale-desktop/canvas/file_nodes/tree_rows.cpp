/*
 * Turns a tree's listings into rows by recursion: each entry adds its row, and an open folder's
 * children follow before its next sibling.
 */
#include "host_wire/files.h"
#include "korvale-desktop/canvas/file_nodes/tree_rows.h"

#include <algorithm>

namespace korvale_desktop::canvas::file_nodes::tree_rows {

void walk(const TreeState& state, const std::vector<std::string>& expanded, std::string_view dir,
          std::uint32_t depth, std::vector<TreeRow>& rows) {
  const auto listing = state.listings.find(std::string(dir));
  if (listing == state.listings.end()) return;
  for (const auto& entry : listing->second.entries) {
    // The whole path has to match, so "src/" or "lib" doesn't open "src" or "src/lib", and a file
    // never opens even when listed.
    const bool open = entry.dir && std::ranges::find(expanded, entry.path) != expanded.end();
    std::optional<files::Badge> badge;
    if (auto found = state.badges.find(entry.path); found != state.badges.end()) badge = found->second;
    rows.push_back({.name = entry.name, .path = entry.path, .depth = depth, .dir = entry.dir, .open = open, .badge = badge});
    if (open) walk(state, expanded, entry.path, depth + 1, rows);
  }
}

}  // namespace korvale_desktop::canvas::file_nodes::tree_rows
