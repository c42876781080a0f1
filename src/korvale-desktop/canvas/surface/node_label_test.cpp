/*
 * Checks the label text row by row from a table of nodes and facts, then checks directly a few
 * state words that the table does not reach. Whole strings are compared, so a change to wording,
 * punctuation or clause order fails here.
 */
#include "korvale-desktop/canvas/surface/node_label.h"

#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::terminal;
using host_wire::attention::State;

// Starts from the terminal fixture and replaces only the kind, so the other fields stay a
// terminal's. That is enough here because node_label reads just the kind and title.
model::StoredNode of(model::NodeKind kind, std::string title) {
  model::StoredNode n = terminal(1, std::move(title));
  n.kind = kind;
  return n;
}

TEST(NodeLabel, SaysKindTitleStateAndWhyItDidNotStart) {
  using K = model::NodeKind;
  struct Case {
    model::StoredNode node;
    LabelFacts facts;
    std::string label;
  };
  // Facts are given by position: state, unsaved, start note. Empty braces mean no state, nothing
  // unsaved and no note.
  const Case cases[] = {
      {of(K::Terminal, "reviewer"), {State::NeedsApproval, false, {}}, "Terminal reviewer, needs you"},
      {of(K::Terminal, "reviewer"), {State::Running, false, {}}, "Terminal reviewer, working"},
      {of(K::Terminal, "reviewer"), {State::TurnDone, false, {}}, "Terminal reviewer, idle"},
      {of(K::Terminal, "reviewer"), {}, "Terminal reviewer"},
      {of(K::Terminal, "a"), {State::Failed, false, "the launch limit is reached"},
       "Terminal a, failed, can't start: the launch limit is reached"},
      {of(K::MarkdownNote, "Plan"), {std::nullopt, true, {}}, "Note with unsaved changes Plan"},
      {of(K::MarkdownNote, "Plan"), {}, "Note Plan"},
      {of(K::ProjectFile, "main.cpp"), {}, "File main.cpp"},
      {of(K::ProjectFile, "main.cpp"), {std::nullopt, true, {}}, "File with unsaved changes main.cpp"},
      {of(K::Stroke, "s"), {State::Running, false, {}}, "Drawing s"},  // only terminals have a state
      {of(K::Label, ""), {}, "Label "},
      {of(K::FileTree, "src"), {}, "File tree src"},
      {of(K::Portal, "docs"), {}, "Portal docs"},
      {of(K::TextBlock, "t"), {}, "Text t"},
      {of(K::Rectangle, "r"), {}, "Rectangle r"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each row that differs.
  for (const Case& c : cases) EXPECT_EQ(node_label(c.node, c.facts), c.label);
  EXPECT_EQ(state_word(State::Disconnected), "disconnected");
  EXPECT_EQ(state_word(State::Starting), "starting");
  EXPECT_EQ(state_word(State::Exited), "exited");
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
