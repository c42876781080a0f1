/*
 * Runs the overlap search on small sets of layers and compares the complete result, including its
 * order and the layer names. The two builders make the kinds of change that matter to it: one with
 * line ranges and one without. The line counts they fill in play no part in the outcome.
 */
#include "layer_review/analysis/overlaps.h"

#include <gtest/gtest.h>

namespace layer_review {
namespace {

FileChange edit(std::string path, std::vector<LineRange> hunks) {
  return FileChange{std::move(path), ChangeKind::Modified, 1, 1, std::move(hunks), false};
}
// The empty range list is what makes this change meet any other change to the same path.
FileChange deleted(std::string path) { return FileChange{std::move(path), ChangeKind::Deleted, 0, 3, {}, false}; }

TEST(Overlaps, Table) {
  struct Case {
    const char* name;
    std::vector<LayerChanges> layers;
    std::vector<Overlap> expected;
  };
  // [3, 5) and [5, 8) share no line but touch at 5, so they count as the same lines. In the
  // ordering case "a" does so too, with [1, 2) and [2, 4), and moves ahead of "Z" along with "b".
  // Within each part bytes decide, so "Z" comes before "c".
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one layer", {{"A", {edit("a", {{1, 2}})}}}, {}},
      {"disjoint files", {{"A", {edit("a", {{1, 2}})}}, {"B", {edit("b", {{1, 2}})}}}, {}},
      {"other lines",
       {{"A", {edit("f", {{10, 12}})}}, {"B", {edit("f", {{20, 25}})}}},
       {{"f", {"A", "B"}, false}}},
      {"adjoining ranges",
       {{"A", {edit("f", {{3, 5}})}}, {"B", {edit("f", {{5, 8}})}}},
       {{"f", {"A", "B"}, true}}},
      {"deleted against edited",
       {{"A", {deleted("f")}}, {"B", {edit("f", {{40, 41}})}}},
       {{"f", {"A", "B"}, true}}},
      {"three layers, the last two meet",
       {{"A", {edit("f", {{1, 2}})}}, {"B", {edit("f", {{10, 12}})}}, {"C", {edit("f", {{11, 13}})}}},
       {{"f", {"A", "B", "C"}, true}}},
      {"three layers, none meet",
       {{"A", {edit("f", {{1, 2}})}}, {"B", {edit("f", {{10, 12}})}}, {"C", {edit("f", {{20, 23}})}}},
       {{"f", {"A", "B", "C"}, false}}},
      {"same lines first, then path byte order",
       {{"A", {edit("b", {{1, 2}}), edit("a", {{1, 2}}), edit("Z", {{1, 2}}), edit("c", {{1, 2}})}},
        {"B", {edit("c", {{50, 60}}), edit("Z", {{90, 99}}), edit("b", {{1, 3}}), edit("a", {{2, 4}})}}},
       {{"a", {"A", "B"}, true}, {"b", {"A", "B"}, true}, {"Z", {"A", "B"}, false}, {"c", {"A", "B"}, false}}},
      {"case differs: two paths",
       {{"A", {edit("File", {{1, 2}})}}, {"B", {edit("file", {{1, 2}})}}},
       {}},
      {"a path twice in one layer is still one layer",
       {{"A", {edit("f", {{1, 2}}), edit("f", {{50, 51}})}}},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(overlaps(c.layers), c.expected) << c.name;
}

}  // namespace
}  // namespace layer_review
