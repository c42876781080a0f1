// Canvas operations and their inverses, the delete batch, and the bounds of
// the undo history.
#include "app_core/canvas/ops.h"

#include <gtest/gtest.h>

#include "app_core/canvas/history.h"
#include "app_core/testing/test_util.h"

namespace app_core::ops {
namespace {

using fixture::canvas;
using fixture::id;
using fixture::ids;
using fixture::note;
using fixture::terminal;
using fixture::wire;

// Group 7 names id 9, which belongs to no node; the delete test relies on that. Wire 3 runs from
// the note to terminal 1.
model::WorkspaceDocument three_with_a_group() {
  return canvas({terminal(1, "A"), terminal(2, "B"), terminal(3, "C"), note(4, "N")},
                {wire(1, 1, 2), wire(2, 2, 3), wire(3, 4, 1, model::ConnectionKind::Context)},
                {{7, "Pair", {id(4), id(9)}}, {8, "Team", {id(1), id(2), id(3)}}});
}

// Covers each of the twelve kinds of operation, plus a title for a missing node. Node 2 is resized
// and later removed, so the undo has to insert it before restoring its rectangle; the other way
// round, `SetRect` would find no node and be dropped.
TEST(CanvasOps, EveryOperationIsUndoneByItsInverseListPositionsIncluded) {
  model::StoredNode inserted = terminal(20, "New");
  Batch batch = {
      op::SetRect{id(2), 24, 48, 336, 216},
      op::SetTitle{id(3), "Renamed"},
      op::SetLocked{id(1), true},
      op::SetCustomColor{id(4), "#ff0000"},
      op::SetNoteStyle{id(4), {model::node::NoteTextSize::Large, true, "#000000"}},
      op::SetDrawingText{id(1), "words"},
      op::RemoveNode{id(2)},
      op::InsertNode{inserted, 1},
      op::RemoveConnection{2},
      op::InsertConnection{0, wire(9, 1, 3)},
      op::RemoveGroup{7},
      op::InsertGroup{{11, "New group", {id(1), id(3)}}, 0},
      op::SetTitle{id(99), "nobody"},  // gone: no effect, no inverse
  };
  const model::WorkspaceDocument before = three_with_a_group();
  model::WorkspaceDocument doc = before;
  // `batch` is passed as a copy because the size check and the second run below still need it.
  Batch inverse = apply_batch(doc, batch);
  EXPECT_EQ(inverse.size(), batch.size() - 1);
  // Removing node 2 leaves [1, 3, 4]; inserting 20 at index 1 then gives [1, 20, 3, 4].
  EXPECT_EQ(doc.nodes[1].id, id(20));
  EXPECT_EQ(doc.connections.front().id, 9u);
  EXPECT_EQ(doc.groups.front().id, 11u);
  // Without this check, the equality after the undo would also hold if nothing had been applied.
  EXPECT_NE(doc, before);

  Batch again = apply_batch(doc, std::move(inverse));
  EXPECT_EQ(doc, before);
  // The inverse of the undo is a redo, which must give the same document as running the original
  // batch on a fresh copy.
  apply_batch(doc, std::move(again));
  model::WorkspaceDocument twice = before;
  apply_batch(twice, batch);
  EXPECT_EQ(doc, twice);
}

// The index 1000 lies beyond each list, so it is cut to that list's length.
TEST(CanvasOps, InsertsPastTheEndAppend) {
  model::WorkspaceDocument doc = three_with_a_group();
  apply_batch(doc, {op::InsertNode{terminal(30, "Last"), 1000}, op::InsertConnection{1000, wire(30, 1, 30)},
                    op::InsertGroup{{30, "G", {id(1), id(30)}}, 1000}});
  EXPECT_EQ(doc.nodes.back().id, id(30));
  EXPECT_EQ(doc.connections.back().id, 30u);
  EXPECT_EQ(doc.groups.back().id, 30u);
}

TEST(CanvasOps, DeletingTakesWiresOnceAndShrinksOrDissolvesGroupsInPlace) {
  const model::WorkspaceDocument doc = three_with_a_group();
  const std::vector<model::NodeId> gone = ids({2, 3, 4});
  const Batch batch = delete_nodes_batch(doc, gone);
  const Batch expected = {
      op::RemoveConnection{1}, op::RemoveConnection{2},  // between two deleted nodes: once
      op::RemoveConnection{3}, op::RemoveGroup{7},       // left with one member: dissolved
      op::RemoveGroup{8},                                // left with one member too
      op::RemoveNode{id(2)},   op::RemoveNode{id(3)},   op::RemoveNode{id(4)},
  };
  // Vector equality makes the order count too: connections, groups, then nodes.
  EXPECT_EQ(batch, expected);

  model::WorkspaceDocument one_of_three = doc;
  const std::vector<model::NodeId> just_b = ids({2});
  Batch undo = apply_batch(one_of_three, delete_nodes_batch(doc, just_b));
  // Asserted because the next line indexes the second group.
  ASSERT_EQ(one_of_three.groups.size(), 2u);
  EXPECT_EQ(one_of_three.groups[1], (model::StoredGroup{8, "Team", {id(1), id(3)}}));
  apply_batch(one_of_three, std::move(undo));
  EXPECT_EQ(one_of_three, doc);

  EXPECT_TRUE(delete_nodes_batch(doc, {}).empty());
  // An id no node has still takes its wires and memberships.
  const std::vector<model::NodeId> stray = ids({9});
  // No wire touches 9, and group 7 without it keeps only node 4, so the group's removal is the
  // whole batch.
  EXPECT_EQ(delete_nodes_batch(doc, stray), (Batch{op::RemoveGroup{7}}));
}

// Pushes ids 0 to 100, one batch more than is kept; the newest, id 100, must be the one taken
// first.
TEST(History, HoldsAHundredBatchesAndANewCommitClearsRedo) {
  History history;
  for (uint64_t i = 0; i < 101; ++i) history.push({op::RemoveNode{id(i)}});
  EXPECT_EQ(history.undo_size(), 100u);
  ops::Batch newest = *history.take_undo();
  EXPECT_EQ(newest, (Batch{op::RemoveNode{id(100)}}));
  history.push_redo(std::move(newest));
  history.push({});  // empty: dropped, redo kept
  EXPECT_TRUE(history.can_redo());
  history.push({op::RemoveNode{id(200)}});
  EXPECT_FALSE(history.can_redo());
  // One batch was taken and one pushed since the count of 100, so exactly 100 are left to take.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(history.take_undo()) << i;
  EXPECT_FALSE(history.take_undo());
}

}  // namespace
}  // namespace app_core::ops
