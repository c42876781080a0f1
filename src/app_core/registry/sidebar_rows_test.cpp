// Where a dragged sidebar row lands, and what a row stands for.
#include "app_core/registry/sidebar_rows.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace app_core::registry_ops {
namespace {

using model::registry::VirtualCanvas;
using model::registry::VirtualFolder;
using model::registry::VirtualWorkspace;
using model::registry::WorkspaceGroupDocument;

VirtualCanvas canvas(std::string id) {
  VirtualCanvas c;
  c.id = id;
  c.name = id;
  // The move comes last because the two lines above still copy from `id`.
  c.storage_canvas_id = std::move(id);
  return c;
}

// Canvases are given by id alone; left out, the workspace is empty, which is enough for the cases
// that only look at workspace order.
VirtualWorkspace workspace(std::string id, uint32_t order, std::vector<std::string> canvases = {}) {
  VirtualWorkspace w;
  w.id = id;
  w.name = std::move(id);
  w.order = order;
  for (auto& c : canvases) w.canvases.push_back(canvas(std::move(c)));
  return w;
}

// The registry's workspaces in sidebar order, each with its orders:
// "Y0 Z1 X2"; and one workspace's canvases: "B C A D".
std::string sidebar(const WorkspaceGroupDocument& registry) {
  // Sorts pointers, so the registry under test keeps its stored order. Each word joins id and
  // order, which lets one string check both the sequence and the renumbering.
  std::vector<const VirtualWorkspace*> shown;
  for (const auto& w : registry.virtual_workspaces) shown.push_back(&w);
  std::stable_sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->order < b->order; });
  std::vector<std::string> words;
  for (const auto* w : shown) words.push_back(fmt::format("{}{}", w->id, w->order));
  return fmt::format("{}", fmt::join(words, " "));
}
std::string canvases(const WorkspaceGroupDocument& registry, size_t at = 0) {
  std::vector<std::string> ids;
  // at() throws for a missing workspace, where operator[] would be undefined behaviour.
  for (const auto& c : registry.virtual_workspaces.at(at).canvases) ids.push_back(c.id);
  return fmt::format("{}", fmt::join(ids, " "));
}

// The position is the target's index before the dragged canvas is taken out. Dragging A to 2 in "A
// B C D" leaves "B C D" and then puts A behind C; dragging D to 1 leaves "A B C" and puts it ahead
// of B. That is why a move down lands after its target and a move up before it.
TEST(SidebarDrop, CanvasesTakeTheTargetsPlaceWithinTheirWorkspace) {
  struct Case {
    const char* what;
    std::string dragged;
    RenameTarget target;
    size_t position;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"down onto C: just after it", "A", {"W", "C"}, 2, "B C A D"},
      {"up onto B: just before it", "D", {"W", "B"}, 1, "A D B C"},
      {"onto the workspace's row: first", "C", {"W", std::nullopt}, 0, "C A B D"},
      {"onto itself: unchanged", "B", {"W", "B"}, 1, "A B C D"},
      {"onto the last row: last", "A", {"W", "D"}, 3, "B C D A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkspaceGroupDocument registry;
    // Built anew for each case, so one drop's result is not the next one's start.
    registry.virtual_workspaces = {workspace("W", 0, {"A", "B", "C", "D"})};
    ASSERT_TRUE(drop(registry, SidebarDrag{"W", c.dragged, c.dragged}, c.target, c.position));
    EXPECT_EQ(canvases(registry), c.after);
  }
}

TEST(SidebarDrop, ACanvasNeverLeavesItsWorkspaceAndAGoneRowIsSaid) {
  // Both kinds of target row in the other workspace are tried, since drop derives the index
  // differently for them.
  for (const RenameTarget& target : {RenameTarget{"W2", std::nullopt}, RenameTarget{"W2", "E"}}) {
    WorkspaceGroupDocument registry;
    registry.virtual_workspaces = {workspace("W1", 0, {"A", "B"}), workspace("W2", 1, {"E"})};
    // A copy of the whole document, so the comparison below also catches a change to W2 or to an
    // order, not just a moved canvas.
    const auto before = registry;
    auto dropped = drop(registry, SidebarDrag{"W1", "A", "A"}, target, 0);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(text(dropped.error()), "canvas can only move within its workspace");
    EXPECT_EQ(registry, before);
  }
  WorkspaceGroupDocument registry;
  registry.virtual_workspaces = {workspace("W1", 0, {"A"})};
  // The first drag names a missing canvas and goes through move_canvas, the second a missing
  // workspace and goes through move_workspace; both have to end in the same message.
  for (const SidebarDrag& gone : {SidebarDrag{"W1", "Z", "Z"}, SidebarDrag{"W9", std::nullopt, "W9"}}) {
    auto dropped = drop(registry, gone, RenameTarget{"W1", std::nullopt}, 0);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(text(dropped.error()), "That item is no longer in the sidebar");
  }
}

TEST(SidebarDrop, WorkspacesTakeTheTargetWorkspacesPlaceAndAreRenumbered) {
  struct Case {
    const char* what;
    std::vector<VirtualWorkspace> start;
    std::string dragged;
    RenameTarget target;
    std::string after;
  };
  // In the last case the workspaces sort to a, b, c, so the target b is at place 1. Taking c out
  // and putting it back at 1 gives a, c, b, renumbered 0, 1, 2.
  const std::vector<Case> cases = {
      {"X onto Z", {workspace("X", 0), workspace("Y", 1), workspace("Z", 2)}, "X", {"Z", std::nullopt}, "Y0 Z1 X2"},
      {"Z onto X", {workspace("X", 0), workspace("Y", 1), workspace("Z", 2)}, "Z", {"X", std::nullopt}, "Z0 X1 Y2"},
      {"onto itself: orders 5, 9, 12 become 0, 1, 2",
       {workspace("X", 5), workspace("Y", 9), workspace("Z", 12)},
       "Y",
       {"Y", std::nullopt},
       "X0 Y1 Z2"},
      {"onto a canvas row of another workspace: that workspace's place",
       {workspace("X", 0), workspace("Y", 1, {"c"}), workspace("Z", 2)},
       "Z",
       {"Y", "c"},
       "X0 Z1 Y2"},
      // Equal orders follow the ids, whatever their stored order.
      {"equal orders: by id",
       {workspace("b", 0), workspace("a", 0), workspace("c", 1)},
       "c",
       {"b", std::nullopt},
       "a0 c1 b2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkspaceGroupDocument registry;
    registry.virtual_workspaces = c.start;
    // The position is 0 throughout because drop doesn't use it for a workspace; the place comes
    // from the target's workspace.
    ASSERT_TRUE(drop(registry, SidebarDrag{c.dragged, std::nullopt, c.dragged}, c.target, 0));
    EXPECT_EQ(sidebar(registry), c.after);
  }
}

TEST(SidebarRows, ARowStandsForItsCanvasOrAllOfItsWorkspaces) {
  WorkspaceGroupDocument registry;
  registry.virtual_workspaces = {workspace("W", 0, {"A", "B"})};
  VirtualFolder folder;
  folder.canvases = {canvas("F")};
  // push_back copies the folder into the registry, so F has to be in it by now.
  registry.virtual_workspaces[0].folders.push_back(folder);
  auto ids = [](const std::vector<VirtualCanvas>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id);
    return out;
  };
  // The order is part of the check: the workspace's own canvases come first, then those in its
  // folder.
  EXPECT_EQ(ids(row_canvases(registry, {"W", std::nullopt})), (std::vector<std::string>{"A", "B", "F"}));
  EXPECT_EQ(ids(row_canvases(registry, {"W", "B"})), (std::vector<std::string>{"B"}));
  // A gone canvas and a gone workspace both give an empty list, not an error, and removal_question
  // builds on that.
  EXPECT_TRUE(row_canvases(registry, {"W", "gone"}).empty());
  EXPECT_TRUE(row_canvases(registry, {"nowhere", std::nullopt}).empty());
}

}  // namespace
}  // namespace app_core::registry_ops
