/*
 * Checks the colours and icons that nodes get on light and dark backgrounds, and a few text and
 * shape helpers of the node painters. Nodes start from a shared terminal fixture and have their
 * preset, kind or colour changed, so a test sets just what it is about. Many expected colours are
 * written out as numbers, so a change to one of those table entries fails here.
 */
#include "korvale-desktop/canvas/paint/hues/hues.h"

#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/paint/node_view.h"

namespace korvale_desktop::canvas::hues {
namespace {

namespace preset = model::node::preset;
using app_core::fixture::terminal;

// The kind stays that of the fixture, a terminal, which is what makes class_of look at the preset.
model::StoredNode agent(model::node::AgentPreset p) {
  model::StoredNode n = terminal(1, "A");
  n.agent_preset = std::move(p);
  return n;
}

// The greys 187 and 188 are neighbours on either side of 0.5, so even a small shift of the
// threshold or the curve turns one of them over.
TEST(Hues, TheVariantSwitchesAtHalfTheLuminance) {
  struct Case {
    ui_tokens::Color background;
    bool light;
    uint32_t codex_icon;  // the agent's own colour
    uint32_t agent_edge;  // the agent class hue
    uint32_t shell_hue;
  };
  const Case cases[] = {
      {0xFFFFFFFF, true, 0x4C55D6FF, 0x6D4FD6FF, 0x3F7A52FF},
      {0x000000FF, false, 0x8C95FFFF, 0xA593F0FF, 0x8FC6A0FF},
      {0xBBBBBBFF, false, 0x8C95FFFF, 0xA593F0FF, 0x8FC6A0FF},  // 187: L ≈ 0.4969
      {0xBCBCBCFF, true, 0x4C55D6FF, 0x6D4FD6FF, 0x3F7A52FF},   // 188: L ≈ 0.5029
      {0xBBBBBB00, false, 0x8C95FFFF, 0xA593F0FF, 0x8FC6A0FF},  // alpha plays no part
      {0xBCBCBC00, true, 0x4C55D6FF, 0x6D4FD6FF, 0x3F7A52FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_light(c.background), c.light) << std::hex << c.background;
    // One look covers both rules: the icon takes the program's own colour, the edge the hue shared
    // by agents.
    const NodeLook look = look_of(c.background, agent(preset::Codex{}));
    EXPECT_EQ(look.icon_color, c.codex_icon) << std::hex << c.background;
    EXPECT_EQ(look.hue, c.agent_edge) << std::hex << c.background;
    EXPECT_EQ(look.icon, ui_kit::icon::Icon::Agent);
    EXPECT_EQ(class_hue(c.background, NodeClass::Shell), c.shell_hue) << std::hex << c.background;
  }
  // The tolerance is far below the 0.006 between the two greys, so it can't blur them.
  EXPECT_NEAR(luminance(0xBBBBBBFF), 0.4969, 1e-4);
  EXPECT_NEAR(luminance(0xBCBCBCFF), 0.5029, 1e-4);
}

TEST(Hues, ShellsAndCustomProgramsHaveNoAgentColourAndLookLikeShells) {
  // One light and one dark background, so both halves of the colour pairs are used.
  for (ui_tokens::Color bg : {0xFFFFFFFFu, 0x101012FFu}) {
    EXPECT_FALSE(agent_color(bg, preset::Shell{}));
    EXPECT_FALSE(agent_color(bg, preset::Custom{"aider", {}}));
    // A plain terminal, a custom program and an explicit shell preset must all come out the same.
    for (const model::StoredNode& n : {terminal(1, "plain"), agent(preset::Custom{"aider", {}}), agent(preset::Shell{})}) {
      const NodeLook look = look_of(bg, n);
      EXPECT_EQ(look.hue, class_hue(bg, NodeClass::Shell));
      EXPECT_EQ(look.icon_color, look.hue);
      EXPECT_EQ(look.icon, ui_kit::icon::Icon::Terminal);
    }
  }
  EXPECT_EQ(agent_color(0x000000FF, preset::GeminiCli{}), 0x5EB0F2FFu);
  EXPECT_EQ(agent_color(0xFFFFFFFF, preset::ClaudeCode{}), 0x87525AFFu);
}

TEST(Hues, DrawingsHaveNoClassHueOrIcon) {
  for (model::NodeKind k : {model::NodeKind::Rectangle, model::NodeKind::Stroke, model::NodeKind::Label,
                            model::NodeKind::TextBlock}) {
    model::StoredNode n = terminal(1, "d");
    n.kind = k;
    EXPECT_FALSE(class_of(n));
    EXPECT_FALSE(look_of(0x000000FF, n).icon);
    // 0 is NodeLook's default, which look_of returns untouched for a node without a class.
    EXPECT_EQ(look_of(0x000000FF, n).hue, 0u);
  }
  model::StoredNode file = terminal(1, "f");
  file.kind = model::NodeKind::ProjectFile;
  EXPECT_EQ(look_of(0xFFFFFFFF, file).icon, ui_kit::icon::Icon::File);
  EXPECT_EQ(look_of(0xFFFFFFFF, file).hue, 0x56618AFFu);
  // A colour chosen for a file node marks its header edge and icon.
  for (const model::NodeKind k : {model::NodeKind::ProjectFile, model::NodeKind::FileTree}) {
    file.kind = k;
    file.custom_color = "#3fb950";
    EXPECT_EQ(look_of(0xFFFFFFFF, file).hue, 0x3FB950FFu);
    EXPECT_EQ(look_of(0xFFFFFFFF, file).icon_color, 0x3FB950FFu);
    // The same node held a valid colour just before; bad text must bring back the class hue, not
    // 0.
    file.custom_color = "not a colour";
    EXPECT_EQ(look_of(0xFFFFFFFF, file).hue, 0x56618AFFu);
  }
}

// A line break at the end closes a line and doesn't open another, "\r\n" is one break, and a lone
// "\n" is one empty line while empty text has none.
TEST(DrawingPainters, TextRowsAndLines) {
  struct Lines {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  const Lines lines[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
  };
  for (const Lines& c : lines) EXPECT_EQ(node_views::text_lines(c.text), c.lines) << c.text;

  struct Budget {
    float height, zoom, row;
    unsigned rows;
  };
  const Budget budgets[] = {
      {10, 1, 18, 1},   // shorter than a row: still one
      {48, 1, 22, 2},   // (48 − 4) / 22
      {100, 2, 36, 2},  // (100 − 8) / 36
  };
  // Part rows are dropped: (100 − 8) / 36 is 2.56 and gives 2.
  for (const Budget& b : budgets) EXPECT_EQ(node_views::text_row_budget(b.height, b.zoom, b.row), b.rows) << b.height;
  // Plain scaling from 12 would give 1.2 at this zoom; the expected 2 is a lower limit.
  EXPECT_EQ(node_views::shape_radius(0.1f), 2.0f);
  EXPECT_EQ(node_views::shape_radius(1), 12.0f);
}

}  // namespace
}  // namespace korvale_desktop::canvas::hues
