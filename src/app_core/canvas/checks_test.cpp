// Snapping to the grid, and the colour, path and name checks the commands
// share.
#include <gtest/gtest.h>

#include "app_core/canvas/checks.h"
#include "app_core/canvas/core.h"
#include "app_core/canvas/grid.h"
#include "app_core/testing/test_util.h"

namespace app_core {
namespace {

using fixture::note;
using fixture::terminal;
using model::NodeKind;

// The expected frames are multiples of 24. Positions go to the nearest line: 13 is past half of 24
// and becomes 24, while -35.9 is about -1.496 steps and becomes -24. Sizes go up: 217 is just over
// nine steps and becomes 240. The kind's minimum applies as well, so a 10 by 10 label ends at 48
// by 24.
TEST(Snapping, FramesLandOnTheGridNeverBelowTheKindsMinimum) {
  const struct {
    NodeKind kind;
    Rect in;
    Rect out;
  } cases[] = {
      {NodeKind::Label, {13, 37, 10, 10}, {24, 48, 48, 24}},
      {NodeKind::Label, {12, -12, 10, 10}, {24, -24, 48, 24}},  // halves away from zero
      {NodeKind::Terminal, {0, 0, 201, 320}, {0, 0, 336, 336}},
      {NodeKind::Terminal, {0, 0, 10, 10}, {0, 0, 336, 216}},
      {NodeKind::Portal, {0, 0, 0, 0}, {0, 0, 312, 168}},
      {NodeKind::FileTree, {-35.9f, 0, 217, 313}, {-24, 0, 240, 336}},
      {NodeKind::Rectangle, {0, 0, std::nanf(""), 30}, {0, 0, 48, 48}},  // not a number counts as the minimum
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height);
    // Exact float comparison works because small multiples of 24 have exact float values. A NaN
    // that leaked through would fail, since it equals nothing.
    EXPECT_EQ(snapped(c.kind, c.in), c.out);
  }
}

// Here both edges are snapped and the size is what lies between them. The label runs from -13 to
// 47, its edges land on -24 and 48, and the width becomes 72.
TEST(Snapping, ByEdgesKeepsAnEdgeOnTheLineItWasDraggedTo) {
  EXPECT_EQ(snapped_edges(NodeKind::Rectangle, {10, 10, 100, 100}), (Rect{0, 0, 120, 120}));
  EXPECT_EQ(snapped_edges(NodeKind::Terminal, {0, 0, 50, 50}), (Rect{0, 0, 336, 216}));
  EXPECT_EQ(snapped_edges(NodeKind::Label, {-13, 11, 60, 1}), (Rect{-24, 0, 72, 24}));
}

TEST(HexColor, SevenBytesHashAndHexDigits) {
  EXPECT_TRUE(is_hex_color("#12aBcF"));
  EXPECT_TRUE(is_hex_color("#000000"));
  // The last entry starts with a full-width sign that takes three bytes in UTF-8, so it is refused
  // for having eight bytes although it shows six characters.
  for (const char* bad : {"#12345", "1234567", "#12345g", "#1234567", "", "#", "＃12345"}) {
    EXPECT_FALSE(is_hex_color(bad)) << bad;
  }
}

TEST(RelativePath, StaysInsideTheProject) {
  // Only a segment that is exactly ".." is refused, so "..a" and "b.." pass as ordinary names.
  for (const char* good : {"src/main.rs", "./notes", "a", "a/./b", "..a/b..", ".hidden/x"}) {
    EXPECT_TRUE(relative_path(good)) << good;
  }
  // "a/../b" is refused although it would resolve inside the project: segments are judged as
  // written, without normalising.
  for (const char* bad : {"", "/etc", "a//b", "a/", "../x", "a/../b", "..", "c:x", "a\\b", "a/b\\"}) {
    EXPECT_FALSE(relative_path(bad)) << bad;
  }
}

TEST(ConnectionRule, OneEndIsATerminalAndTheKindFollowsTheOther) {
  using C = model::ConnectionKind;
  EXPECT_EQ(connection_kind(NodeKind::Terminal, NodeKind::Terminal), C::Peer);
  EXPECT_EQ(connection_kind(NodeKind::Terminal, NodeKind::FileTree), C::Context);
  EXPECT_EQ(connection_kind(NodeKind::MarkdownNote, NodeKind::Terminal), C::Context);
  EXPECT_EQ(connection_kind(NodeKind::ProjectFile, NodeKind::Terminal), C::Context);
  EXPECT_EQ(connection_kind(NodeKind::Portal, NodeKind::Terminal), C::Portal);
  EXPECT_EQ(connection_kind(NodeKind::Terminal, NodeKind::Portal), C::Portal);
  EXPECT_FALSE(connection_kind(NodeKind::Rectangle, NodeKind::Terminal));
  EXPECT_FALSE(connection_kind(NodeKind::Terminal, NodeKind::Label));
  EXPECT_FALSE(connection_kind(NodeKind::MarkdownNote, NodeKind::MarkdownNote));
  EXPECT_FALSE(connection_kind(NodeKind::Portal, NodeKind::MarkdownNote));
}

TEST(NameCheck, TerminalTitlesAreUniqueIgnoringAsciiCase) {
  const std::vector<model::StoredNode> only_a_note = {note(1, "ada")};
  EXPECT_TRUE(Core::check_name(only_a_note, "  Ada  "));

  const std::vector<model::StoredNode> terminals = {terminal(1, "ADA"), terminal(2, "Émile")};
  auto clash = Core::check_name(terminals, "  Ada  ");
  // This must be an ASSERT, because reading error() from an expected that holds a value is
  // undefined.
  ASSERT_FALSE(clash);
  // The error carries the trimmed new name "Ada", not the stored "ADA".
  EXPECT_EQ(clash.error(), CmdError::duplicate_name("Ada"));
  EXPECT_TRUE(Core::check_name(terminals, "ada", model::NodeId{1}));  // renaming itself
  EXPECT_TRUE(Core::check_name(terminals, "émile"));                  // non-ASCII letters compared exactly

  EXPECT_EQ(Core::check_name(terminals, " \t\u3000").error(), CmdError::of(CmdError::Kind::EmptyName));
  // Each "é" takes two bytes in UTF-8, so 64 of them are 128 bytes; passing shows that the limit
  // counts characters.
  const std::string wide64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "é";
    return s;
  }();
  EXPECT_TRUE(Core::check_name(terminals, wide64));
  EXPECT_EQ(Core::check_name(terminals, wide64 + "x").error(), CmdError::of(CmdError::Kind::NameTooLong));
  EXPECT_TRUE(Core::check_view_name(wide64));
  EXPECT_FALSE(Core::check_view_name(wide64 + "é"));
}

}  // namespace
}  // namespace app_core
