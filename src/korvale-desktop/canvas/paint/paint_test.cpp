#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/paint/card.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"
#include "korvale-desktop/canvas/paint/node_view.h"
#include "korvale-desktop/canvas/paint/paint_pass.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/fake_ports.h"
#include "korvale-desktop/testing/paint_probe.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::paint {
namespace {

namespace ctl = app_core::canvas::controller;
using app_core::Rect;
using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::terminal;

Frame frame_of(const model::WorkspaceDocument& doc, const ctl::CanvasController& c) {
  return build_frame(FrameInputs{doc, c, ui_tokens::Palette::dark(), {}});
}

TEST(NodeFrames, PlacementPreviewFollowsTheDragOrTakesTheDefaultSize) {
  const auto doc = canvas();
  struct Case {
    float zoom;
    app_core::Point to;
    Rect preview;
  };
  // A click makes a new terminal's frame: room for 80 × 24 cells.
  const app_core::Size fresh = ctl::CanvasController{}.new_node_size(model::NodeKind::Terminal);
  EXPECT_EQ(fresh, (app_core::Size{648, 480}));
  const Case cases[] = {
      {1, {100, 100}, {100, 100, fresh.width, fresh.height}},  // a click
      {1, {400, 150}, {100, 100, 320, 200}},  // smaller than the minimum
      {1, {700, 400}, {100, 100, 600, 300}},
      {1, {40, 60}, {40, 60, 320, 200}},      // up and left
      {0.5f, {106, 100}, {100, 100, fresh.width, fresh.height}},  // 3 pixels
      {0.5f, {108, 100}, {100, 100, 320, 200}},  // 4 pixels
  };
  for (const Case& k : cases) {
    ctl::CanvasController c;
    c.camera.zoom = k.zoom;
    c.gesture = ctl::gesture::Creating{model::NodeKind::Terminal, {100, 100}, k.to};
    const Frame f = frame_of(doc, c);
    ASSERT_TRUE(f.preview);
    EXPECT_EQ(*f.preview, k.preview) << k.to.x << "," << k.to.y << " at " << k.zoom;
    EXPECT_EQ(f.cursor, gui::CursorStyle::Crosshair);
  }
}

TEST(NodeFrames, MovedNodesWiresAndGroupsShowTheLiveOffset) {
  auto doc = canvas({terminal(1, "A", 0, 0, 480, 432), terminal(2, "B", 960, 0, 480, 432)},
                    {app_core::fixture::wire(7, 1, 2)}, {model::StoredGroup{3, "Pair", {id(1), id(2)}}});
  doc.nodes[0].host = "gpu";
  ctl::CanvasController c;
  c.selection = {id(1)};
  c.gesture = ctl::gesture::Moving{true, {0, 0}, {48, 24}, {id(1)}};
  const Frame f = frame_of(doc, c);
  ASSERT_EQ(f.nodes.size(), 2u);
  EXPECT_EQ(f.nodes[0].rect, (Rect{48, 24, 480, 432}));
  EXPECT_EQ(f.nodes[0].title, "A · on gpu");
  EXPECT_TRUE(f.nodes[0].selected);
  ASSERT_TRUE(f.nodes[0].term);
  EXPECT_EQ(f.nodes[0].icon, ui_kit::icon::Icon::Terminal);
  ASSERT_EQ(f.wires.size(), 1u);
  EXPECT_TRUE(f.wires[0].highlighted);  // an end is selected
  EXPECT_EQ(f.wires[0].points[0].x, 48 + 480);
  ASSERT_EQ(f.groups.size(), 1u);
  EXPECT_EQ(f.groups[0].rect, (Rect{24, -24, 1440, 504}));
  EXPECT_EQ(f.groups[0].label, (Rect{24, -56, 64, 28}));
  EXPECT_FALSE(f.groups[0].selected);
  EXPECT_EQ(f.cursor, gui::CursorStyle::ClosedHand);
  EXPECT_FALSE(f.handles);  // not while a gesture runs
}

TEST(NodeFrames, LabelsAndTextBlocksCarryTheirWordsAndOtherKindsNone) {
  auto doc = canvas({terminal(1, "A", 0, 0, 480, 432)});
  struct Case {
    model::NodeKind kind;
    std::optional<std::string> words;
    std::optional<std::string> text;  // what the frame hands the painter
  };
  const Case cases[] = {
      {model::NodeKind::Label, "Ship it", "Ship it"},
      {model::NodeKind::TextBlock, "first\nsecond", "first\nsecond"},
      {model::NodeKind::Label, std::nullopt, std::nullopt},  // the painter shows the title
      {model::NodeKind::Rectangle, "kept", std::nullopt},
  };
  for (const Case& k : cases) {
    doc.nodes[0].kind = k.kind;
    doc.nodes[0].drawing_text = k.words;
    const Frame f = frame_of(doc, ctl::CanvasController{});
    ASSERT_EQ(f.nodes.size(), 1u);
    EXPECT_EQ(f.nodes[0].text, k.text) << static_cast<int>(k.kind);
  }
}

TEST(NodeFrames, HeldTasksAndKindColours) {
  EXPECT_FALSE(held_label(0));
  EXPECT_EQ(held_label(1), "1 task held");
  EXPECT_EQ(held_label(3), "3 tasks held");
  EXPECT_EQ(kind_color(model::NodeKind::Terminal, 0xffffffff), 0x3f7a52ffu);
  EXPECT_EQ(kind_color(model::NodeKind::Terminal, 0x1e1e1eff), 0x8fc6a0ffu);
  EXPECT_EQ(kind_color(model::NodeKind::Rectangle, 0x1e1e1eff), 0u);
  EXPECT_EQ(level_of_detail(0.5f), 2);
  EXPECT_EQ(level_of_detail(0.3f), 1);
  EXPECT_EQ(level_of_detail(0.29f), 0);
}

// A view that paints through the helpers, for pixel checks.
struct Painted {
  explicit Painted(gui::Cx<Painted>&) {}
  std::function<void(gui::Bounds, gui::Window&)> fn;
  gui::Element render(gui::Window&, gui::Cx<Painted>&) {
    auto f = fn;
    return gui::canvas([](gui::Bounds, gui::Window&, gui::App&) {},
                       [f](gui::Bounds b, gui::Window& w, gui::App&) { f(b, w); })
        .size_full();
  }
};

TEST(TextHelpers, WrappedTextCountsVisualLinesAndStaysInItsBox) {
  gui::testing::TestApp t;
  auto view = t.app().create<Painted>();
  std::vector<unsigned> counts;
  t.app().update(view, [&](Painted& p, auto&) {
    p.fn = [&](gui::Bounds, gui::Window& w) {
      const paint::TextLook look{paint::sans_family(), gui::white(), 14, 400, 1.4f};
      counts = {paint::paint_wrapped("", 3, look, w, 10, 10, 200),
                paint::paint_wrapped("one two three four five six seven eight nine ten\nb\nc", 3, look, w, 10, 40, 120),
                paint::paint_wrapped("x", 0, look, w, 10, 10, 200), paint::paint_wrapped("x", 3, look, w, 10, 10, 4)};
      paint::paint_mono("cut at the edge of its box", gui::rgb(0xff0000), w, 300, 10, 40, 13);
    };
  });
  auto win = t.open_window({600, 200}, [&](gui::Window&, gui::App&) { return gui::AnyView(view); });
  EXPECT_EQ(counts, (std::vector<unsigned>{1, 3, 0, 0}));
  const auto px = win.render();
  bool red_past_edge = false, red_inside = false;
  for (int y = 0; y < 40; ++y) {
    for (int x = 290; x < 420; ++x) {
      const uint32_t c = px.at(x, y);
      if (((c >> 16) & 0xff) > 120 && ((c >> 8) & 0xff) < 60) (x >= 341 ? red_past_edge : red_inside) = true;
    }
  }
  EXPECT_TRUE(red_inside);
  EXPECT_FALSE(red_past_edge);
}

// ---- text measured, not guessed

// Glyphs drawn past the edge of the clip they were drawn in, by more than
// the pixel of smoothing at a glyph's edge: text cut through a letter.
size_t clipped_glyphs(const std::vector<gui::Primitive>& prims) {
  size_t n = 0;
  for (const gui::Primitive& p : prims) {
    const auto* g = std::get_if<gui::GlyphPrim>(&p.kind);
    if (g == nullptr) continue;
    const gui::Bounds& m = p.mask.bounds;
    if (g->bounds.left() < m.left() - 1 || g->bounds.right() > m.right() + 1 || g->bounds.top() < m.top() - 1 ||
        g->bounds.bottom() > m.bottom() + 1) {
      ++n;
    }
  }
  return n;
}

// The glyphs of one colour, left to right.
std::vector<gui::Bounds> glyphs_of(const std::vector<gui::Primitive>& prims, gui::Hsla color) {
  std::vector<gui::Bounds> out;
  for (const gui::Primitive& p : prims) {
    const auto* g = std::get_if<gui::GlyphPrim>(&p.kind);
    if (g && probe::same(g->color, color)) out.push_back(g->bounds);
  }
  std::ranges::sort(out, {}, [](const gui::Bounds& b) { return b.left(); });
  return out;
}

// An ellipsis is three dots on the baseline: much wider than it is high.
bool looks_like_an_ellipsis(const gui::Bounds& glyph) { return glyph.size.width > 2.5f * glyph.size.height; }

// One line in a box: whole when it fits, else cut after a character with
// an ellipsis inside the box, and nothing when not even the ellipsis fits.
TEST(TextHelpers, ALineTooLongForItsBoxEndsWithAnEllipsisInsideIt) {
  gui::testing::TestApp t;
  auto view = t.app().create<Painted>();
  const gui::Hsla red = gui::rgb(0xff0000), green = gui::rgb(0x00ff00), blue = gui::rgb(0x0000ff);
  float whole = 0;
  t.app().update(view, [&](Painted& p, auto&) {
    p.fn = [&](gui::Bounds, gui::Window& w) {
      const paint::TextLook look{paint::sans_family(), red, 14, 400, 1.4f};
      whole = paint::text_width("Fault-notjson", look, w);
      paint::paint_text("Fault-notjson", look, w, 10, 10, 300);
      paint::paint_text("Fault-notjson", {paint::sans_family(), green, 14, 400, 1.4f}, w, 10, 40, whole / 2);
      paint::paint_text("Fault-notjson", {paint::sans_family(), blue, 14, 400, 1.4f}, w, 10, 70, 6);
    };
  });
  auto win = t.open_window({600, 200}, [&](gui::Window&, gui::App&) { return gui::AnyView(view); });
  const auto& prims = win.window().scene().primitives();
  EXPECT_GT(whole, 60);
  EXPECT_EQ(glyphs_of(prims, red).size(), 13u);  // every letter, no ellipsis
  EXPECT_FALSE(looks_like_an_ellipsis(glyphs_of(prims, red).back()));
  const std::vector<gui::Bounds> cut = glyphs_of(prims, green);
  ASSERT_GE(cut.size(), 3u);
  EXPECT_LT(cut.size(), 8u);
  EXPECT_TRUE(looks_like_an_ellipsis(cut.back()));
  EXPECT_LE(cut.back().right(), 10 + whole / 2 + 1);
  EXPECT_TRUE(glyphs_of(prims, blue).empty()) << "6 pixels hold no ellipsis";
  EXPECT_EQ(clipped_glyphs(prims), 0u);
}

// A card's status at the zooms a user works at, and on a node too narrow
// for it: the word whole beside its dot, or the dot alone; never a word
// cut through a letter, whatever the face measures.
TEST(CardPaint, AStatusShowsWholeOrAsItsDotAloneAtEveryZoom) {
  probe::Painter p;
  auto doc = canvas({terminal(1, "Reviewer", 0, 0, 480, 432)});
  node_views::NodeFrame frame = frame_of(doc, ctl::CanvasController{}).nodes.at(0);
  ASSERT_TRUE(frame.term);
  frame.term->state = host_wire::attention::State::TurnDone;
  const gui::Hsla muted = p.colour(p.palette.text_muted);
  struct Case {
    float zoom;
    float width;  // the node's, canvas units
    bool word;    // "done" shows
  };
  const Case cases[] = {{0.49f, 480, true}, {0.75f, 480, true}, {1, 480, true},  {1.72f, 480, true},
                        {2.5f, 320, true},  {1, 130, false},    {1.72f, 130, false}};
  for (const Case& c : cases) {
    const gui::Bounds at{{20, 20}, {c.width * c.zoom, 200 * c.zoom}};
    if (at.right() > 1000) continue;
    const auto& prims = p.paint(frame, at, c.zoom);
    const std::vector<gui::Bounds> word = glyphs_of(prims, muted);
    EXPECT_EQ(word.size(), c.word ? 4u : 0u) << "zoom " << c.zoom << ", width " << c.width;
    if (!word.empty()) {
      EXPECT_LE(word.back().right(), at.right()) << c.zoom;
    }
    EXPECT_EQ(clipped_glyphs(prims), 0u) << "zoom " << c.zoom << ", width " << c.width;
  }
}

// An agent stopped at its prompt, its question denied or its work stopped
// with Esc, says so on its title bar, and so does one whose program exited;
// idle at its prompt otherwise, it says nothing.
TEST(CardPaint, AnInterruptedAgentSaysSoOnItsTitleBar) {
  probe::Painter p;
  auto doc = canvas({terminal(1, "Reviewer", 0, 0, 480, 432)});
  node_views::NodeFrame frame = frame_of(doc, ctl::CanvasController{}).nodes.at(0);
  ASSERT_TRUE(frame.term);
  frame.term->state = host_wire::attention::State::Idle;
  const gui::Hsla muted = p.colour(p.palette.text_muted);
  EXPECT_TRUE(glyphs_of(p.paint(frame, {{20, 20}, {480, 200}}, 1), muted).empty());
  frame.term->interrupted = true;
  EXPECT_EQ(glyphs_of(p.paint(frame, {{20, 20}, {480, 200}}, 1), muted).size(), std::string_view("interrupted").size());
  // Its program ended: it says so until it is started again.
  frame.term->interrupted = false;
  frame.term->state = host_wire::attention::State::Exited;
  EXPECT_EQ(glyphs_of(p.paint(frame, {{20, 20}, {480, 200}}, 1), muted).size(), std::string_view("exited").size());
}

// A title longer than its header ends with an ellipsis before the status.
TEST(CardPaint, ALongTitleIsCutWithAnEllipsisBeforeTheStatus) {
  probe::Painter p;
  auto doc = canvas({terminal(1, "Reviewer of the merge test for the login page", 0, 0, 320, 432)});
  node_views::NodeFrame frame = frame_of(doc, ctl::CanvasController{}).nodes.at(0);
  frame.term->state = host_wire::attention::State::TurnDone;
  const auto& prims = p.paint(frame, {{20, 20}, {320, 432}}, 1);
  const std::vector<gui::Bounds> title = glyphs_of(prims, p.colour(p.palette.text));
  const std::vector<gui::Bounds> word = glyphs_of(prims, p.colour(p.palette.text_muted));
  ASSERT_FALSE(title.empty());
  ASSERT_EQ(word.size(), 4u);
  EXPECT_TRUE(looks_like_an_ellipsis(title.back()));
  EXPECT_LT(title.back().right(), word.front().left());
  EXPECT_EQ(clipped_glyphs(prims), 0u);
}

// A terminal's first cells across frames drawn by one target (which keeps
// its textures and glyph pages): each frame shows the text and colours its
// screen holds then.
TEST(TerminalPaint, ChangedTextAndColoursShowInTheNextFrame) {
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  auto port = std::make_shared<testing::ModelPort>(canvas({terminal(1, "Shell", 96, 96, 480, 432)}));
  auto surface = t.app().create<surface::CanvasSurface>(testing::with_fakes(port));
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(surface); });
  gui::SoftwareTarget target(1440, 900);
  struct Count {
    int red = 0, blue = 0, outside = 0;
  };
  // Coloured pixels in the first row's first five cells, and elsewhere.
  auto frame = [&](std::string_view output) {
    port->screen(1).advance(output);
    w.window().refresh();
    t.run_until_parked();
    target.draw(w.window().scene(), t.app().text_system());
    const gui::PixelBuffer px = target.pixels();
    Count n;
    for (int y = 0; y < px.height; ++y) {
      for (int x = 0; x < px.width; ++x) {
        const uint32_t c = px.at(x, y), r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
        const bool red = r > 150 && g < 110 && b < 110, blue = b > 150 && r < 110 && g < 150;
        if (!red && !blue) continue;
        const bool in_cells = x >= 96 + 8 && x < 96 + 8 + 40 && y >= 96 + 32 + 8 && y < 96 + 32 + 8 + 18;
        if (!in_cells) {
          ++n.outside;
        } else {
          ++(red ? n.red : n.blue);
        }
      }
    }
    return n;
  };
  const Count dots = frame("\x1b[31m.....\x1b[0m");
  const Count wide = frame("\r\x1b[31mWWWWW\x1b[0m");
  const Count recoloured = frame("\r\x1b[34mWWWWW\x1b[0m");
  const Count cleared = frame("\r\x1b[2K");
  EXPECT_GT(dots.red, 0);
  EXPECT_GT(wide.red, 3 * dots.red);  // the new text, not the dots
  EXPECT_EQ(recoloured.red, 0);
  EXPECT_GT(recoloured.blue, wide.red / 2);
  EXPECT_EQ(cleared.red + cleared.blue, 0);
  for (const Count& n : {dots, wide, recoloured, cleared}) EXPECT_EQ(n.outside, 0);
}

}  // namespace
}  // namespace korvale_desktop::canvas::paint
