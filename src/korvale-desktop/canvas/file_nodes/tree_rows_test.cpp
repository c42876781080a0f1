/*
 * Checks the flattening of a file tree by drawing its rows as short text lines and comparing them
 * with the expected picture. One sample tree serves every case of open folders, and only the list
 * of expanded paths changes between them.
 */
#include "host_wire/files.h"
#include "korvale-desktop/canvas/file_nodes/tree_rows.h"

#include <gtest/gtest.h>

namespace korvale_desktop::canvas::file_nodes {
namespace {

files::Listing listing(std::vector<files::Entry> entries) { return {.entries = std::move(entries), .truncated = false}; }

// Three levels deep, with "docs" present as an entry but without a listing of its own, so that
// opening it shows the state before its load. It also has no badge.
TreeState sample() {
  TreeState state;
  state.listings[""] = listing({{"src", "src", true}, {"docs", "docs", true}, {"README.md", "README.md", false}});
  state.listings["src"] = listing({{"lib", "src/lib", true}, {"main.c", "src/main.c", false}});
  state.listings["src/lib"] = listing({{"util.c", "src/lib/util.c", false}});
  state.badges = {{"src", files::Badge::Modified}, {"src/main.c", files::Badge::Modified}, {"README.md", files::Badge::Untracked}};
  return state;
}

// Draws two spaces per level, "v " or "> " for an open or closed folder, then the name and any
// badge: the open "src/lib" at depth 1 becomes "  v lib".
std::vector<std::string> shown(const TreeState& state, const std::vector<std::string>& expanded) {
  std::vector<TreeRow> rows;
  tree_rows::walk(state, expanded, "", 0, rows);
  std::vector<std::string> out;
  for (const auto& row : rows) {
    out.push_back(std::string(row.depth * 2, ' ') + (row.dir ? (row.open ? "v " : "> ") : "") + row.name +
                  (row.badge ? " [" + std::string(files::letter(*row.badge)) + "]" : ""));
  }
  return out;
}

TEST(TreeRowsTest, OpenFoldersListTheirRowsRightBelowThemDepthFirst) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{}, {"> src [M]", "> docs", "README.md [??]"}},
      {{"src"}, {"v src [M]", "  > lib", "  main.c [M]", "> docs", "README.md [??]"}},
      {{"src", "src/lib"}, {"v src [M]", "  v lib", "    util.c", "  main.c [M]", "> docs", "README.md [??]"}},
      // Not read yet: open, but nothing below it.
      {{"docs"}, {"> src [M]", "v docs", "README.md [??]"}},
      // Only folders open, and only by their whole path.
      {{"README.md", "sr", "src/"}, {"> src [M]", "> docs", "README.md [??]"}},
      // A child of a closed folder stays hidden.
      {{"src/lib"}, {"> src [M]", "> docs", "README.md [??]"}},
  };
  for (const auto& [expanded, rows] : cases) EXPECT_EQ(shown(sample(), expanded), rows) << testing::PrintToString(expanded);
}

// Without even the root's listing the walk ends at its first lookup, whatever is expanded.
TEST(TreeRowsTest, NoListingsGiveNoRows) { EXPECT_TRUE(shown(TreeState{}, {"src"}).empty()); }

}  // namespace
}  // namespace korvale_desktop::canvas::file_nodes
