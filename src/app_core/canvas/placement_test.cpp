// Where the desktop puts the nodes it adds itself, and the names and
// programs of review and layer canvases.
#include <gtest/gtest.h>

#include "app_core/canvas/intents.h"
#include "app_core/layer_canvas.h"
#include "app_core/review.h"
#include "app_core/testing/test_util.h"

namespace app_core {
namespace {

using fixture::canvas;
using fixture::node;
using fixture::note;
using fixture::terminal;
using model::NodeKind;
namespace preset = model::node::preset;

// The spot is snapped to steps of 24: centring a height of 552 on the anchor's middle at y = 160
// gives a top of -116, which becomes -120.
TEST(PlaceNear, FirstFreeSpotOnTheRings) {
  const model::WorkspaceDocument alone = canvas({terminal(1, "A", 0, 0, 200, 320)});
  EXPECT_EQ(intents::place_near(alone, {0, 0, 200, 320}, 528, 552), (Rect{432, -120, 528, 552}));
  // The anchor is passed as a rectangle and need not be a node of the canvas; an empty canvas
  // gives the same answer.
  EXPECT_EQ(intents::place_near(canvas(), {0, 0, 200, 320}, 528, 552), (Rect{432, -120, 528, 552}));

  // Touching counts as overlapping: ring 1 at 0° ends at x = 960, where the
  // grown frame of a node at x = 984 begins, so the answer moves on to 30°.
  const model::WorkspaceDocument touching =
      canvas({terminal(1, "A", 0, 0, 200, 320), terminal(2, "B", 984, -2000, 100, 4000)});
  // Node B spans y from -2000 to 2000, so only the x range can clear it: 360 + 528 = 888 stays
  // left of 960.
  EXPECT_EQ(intents::place_near(touching, {0, 0, 200, 320}, 528, 552), (Rect{360, 192, 528, 552}));
}

// The wall covers the anchor and everything around it, up to x = 10000. The answer lies beyond
// that edge, while its y of 0 comes from the anchor, not from the wall's top at -10000.
TEST(PlaceNear, SurroundedAnchorGoesRightOfTheRightmostNode) {
  model::WorkspaceDocument crowded =
      canvas({terminal(1, "Wall", -10000, -10000, 20000, 20000), terminal(2, "Anchor", 0, 0, 200, 320)});
  EXPECT_EQ(intents::place_near(crowded, {0, 0, 200, 320}, 100, 100), (Rect{10056, 0, 100, 100}));
}

// "New … here": at the spot when it is free, else beside the node in the
// way, on its nearest free side.
TEST(PlaceAt, FreeSpotOrBesideTheNodesInTheWay) {
  // `a` ends at x = 480 and y = 456. `below_a` starts at y = 600, which leaves too little room
  // between them for another node of height 456.
  const model::StoredNode a = terminal(1, "A", 0, 0, 480, 456);
  const model::StoredNode below_a = terminal(2, "B", 0, 600, 480, 456);
  struct Case {
    const char* what;
    std::vector<model::StoredNode> nodes;
    Rect wanted;
    Rect placed;
  };
  // Snapping goes to the nearest multiple of 24, so {100, 110} becomes {96, 120}. A node set
  // beside another keeps a gap of 48: below `a` at 456 + 48 = 504, right of it at 480 + 48 = 528.
  const Case cases[] = {
      {"empty canvas: the spot, snapped", {}, {100, 110, 480, 456}, {96, 120, 480, 456}},
      {"far from the node: the spot", {a}, {1200, 0, 480, 456}, {1200, 0, 480, 456}},
      {"on the node: below it, the nearer side", {a}, {100, 100, 480, 456}, {96, 504, 480, 456}},
      {"below taken too: right of it", {a, below_a}, {100, 100, 480, 456}, {528, 96, 480, 456}},
      {"touching is overlapping: one grid step on", {a}, {504, 0, 480, 456}, {528, 0, 480, 456}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intents::place_at(canvas(c.nodes), c.wanted), c.placed) << c.what;
  }
}

// The answer is a plain shell, an agent preset or `Unknown`. A capital letter or a trailing blank
// is enough for `Unknown`, and so is "custom", although `Custom` exists as a preset type.
TEST(IntentPreset, ExactNamesOnly) {
  EXPECT_EQ(intents::preset("shell"), intents::PresetAnswer(intents::PlainShell{}));
  EXPECT_EQ(intents::preset("claude_code"), intents::PresetAnswer(model::node::AgentPreset(preset::ClaudeCode{})));
  EXPECT_EQ(intents::preset("gemini_cli"), intents::PresetAnswer(model::node::AgentPreset(preset::GeminiCli{})));
  for (const char* unknown : {"Shell", "custom", "", "codex "}) {
    EXPECT_EQ(intents::preset(unknown), intents::PresetAnswer(intents::Unknown{})) << unknown;
  }
}

TEST(ReviewNames, FreeTitleCountsOnlyTheKind) {
  const model::WorkspaceDocument doc =
      canvas({terminal(1, "reviewer"), terminal(2, "Reviewer 2"), note(3, "Reviewer 3"), note(4, "Result")});
  // Case is ignored, so "reviewer" takes the bare name and "Reviewer 2" the next one. "Reviewer 3"
  // is free because only a note bears it.
  EXPECT_EQ(review::free_title(doc, NodeKind::Terminal, "Reviewer"), "Reviewer 3");
  EXPECT_EQ(review::free_title(doc, NodeKind::MarkdownNote, "Reviewer"), "Reviewer");
  // The title found keeps the caller's spelling, not that of the existing "Result".
  EXPECT_EQ(review::free_title(doc, NodeKind::MarkdownNote, "RESULT"), "RESULT 2");
}

TEST(ReviewNames, ReviewerPresetIsTheFirstAllowedOnTheCanvas) {
  model::WorkspaceDocument doc = canvas({note(1, "N"), terminal(2, "plain"), terminal(3, "g"), terminal(4, "c")});
  doc.nodes[0].agent_preset = preset::Codex{};  // not a terminal
  doc.nodes[2].agent_preset = preset::Grok{};
  doc.nodes[3].agent_preset = preset::Custom{"a", {"x"}};
  const std::vector<model::node::AgentPreset> codex_or_custom = {preset::Codex{}, preset::Custom{"a", {"x"}}};
  // The note's `Codex` is allowed but does not count, and `Grok` is not on the list, which leaves
  // the last terminal.
  EXPECT_EQ(review::reviewer_preset(doc, codex_or_custom), model::node::AgentPreset(preset::Custom{"a", {"x"}}));
  const std::vector<model::node::AgentPreset> other_custom = {preset::Custom{"a", {"y"}}};
  // `Custom` presets match by content: {"y"} is not {"x"}. With no match the answer is
  // `ClaudeCode`, even though the list does not contain it.
  EXPECT_EQ(review::reviewer_preset(doc, other_custom), model::node::AgentPreset(preset::ClaudeCode{}));
  EXPECT_EQ(review::reviewer_preset(doc, {}), model::node::AgentPreset(preset::ClaudeCode{}));
}

TEST(LayerCanvas, TerminalsWaitAsDraftsAndNothingElseChanges) {
  model::WorkspaceDocument base = canvas({terminal(1, "T", 5, 6), note(2, "N"), node(3, NodeKind::Portal, "P")});
  base.nodes[0].agent_session = model::node::AgentSession{"s"};
  base.nodes[0].agent_preset = preset::Codex{};
  // A session on a note has to survive, since only terminals lose theirs.
  base.nodes[1].agent_session = model::node::AgentSession{"n"};
  const model::WorkspaceDocument layer = layers::layer_canvas(base);
  EXPECT_TRUE(layer.nodes[0].draft);
  EXPECT_EQ(layer.nodes[0].agent_session, std::nullopt);
  // Built from `base` with just the two expected changes, so the full comparison also catches a
  // lost preset, a moved node or a cleared note session.
  model::WorkspaceDocument expected = base;
  expected.nodes[0].draft = true;
  expected.nodes[0].agent_session.reset();
  EXPECT_EQ(layer, expected);
}

}  // namespace
}  // namespace app_core
