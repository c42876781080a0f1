// Pasting into a terminal: text is typed, copied files or else a picture
// are shared into that terminal; a clipboard holding none of them does
// nothing. Pasting on the canvas: copied files or else a picture are
// shared as cards where a drop at the pointer would put them, text never.
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/surface_rig.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::terminal;

struct Harness : testing::SurfaceRig {
  using SurfaceRig::SurfaceRig;
};

TEST(SharePaste, CopiedFilesThenPicturesAreSharedIntoTheFocusedTerminal) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.port->screen(1);
  h.win().drop_files({300, 300}, {"/tmp/first.txt"});
  ASSERT_EQ(h.view().focused_terminal(), id(1));
  ASSERT_EQ(h.share->shared.size(), 1u);

  const std::vector<unsigned char> bmp = {'B', 'M', 1, 2};
  struct Case {
    gui::ClipboardItem clipboard;
    std::optional<std::vector<share::Item>> shared;  // none: nothing shared
  };
  const std::vector<Case> cases = {
      {{std::nullopt, {"/tmp/a.txt", "/tmp/b.txt"}, std::pair{gui::ImageFormat::Png, bmp}},
       std::vector<share::Item>{share::item::Path{"/tmp/a.txt"}, share::item::Path{"/tmp/b.txt"}}},
      {{std::string(), {}, std::pair{gui::ImageFormat::Other, bmp}},
       std::vector<share::Item>{share::item::Image{gui::ImageFormat::Other, std::string("BM\x01\x02")}}},
      {{std::string("ls"), {"/tmp/a.txt"}, std::nullopt}, std::nullopt},
      {{std::nullopt, {}, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::size_t before = h.share->shared.size();
    h.t.platform().write_clipboard(c.clipboard);
    h.win().key("ctrl-shift-v");
    if (!c.shared) {
      EXPECT_EQ(h.share->shared.size(), before);
      continue;
    }
    ASSERT_EQ(h.share->shared.size(), before + 1);
    EXPECT_EQ(h.share->shared.back().target, id(1));
    EXPECT_FALSE(h.share->shared.back().at);
    EXPECT_EQ(h.share->shared.back().items, *c.shared);
  }
}

TEST(SharePaste, CopiedFilesOrAPicturePastedOnTheCanvasLandWhereADropWould) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  // Where a drop at a point puts its cards.
  auto drop_point = [&](gui::Point p) {
    h.win().drop_files(p, {"/tmp/probe.txt"});
    EXPECT_FALSE(h.share->shared.back().target);
    return h.share->shared.back().at;
  };
  const auto under_pointer = drop_point({900, 600});
  const auto middle = drop_point({720, 450});  // the canvas area's centre
  ASSERT_TRUE(under_pointer && middle);
  ASSERT_NE(*under_pointer, *middle);
  // The canvas has the keyboard: a press on it, clear of the node.
  h.win().click({900, 600});
  ASSERT_FALSE(h.view().focused_terminal());

  const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G'};
  struct Case {
    gui::ClipboardItem clipboard;
    gui::Point pointer;
    std::optional<std::vector<share::Item>> shared;  // none: nothing shared
    std::optional<app_core::Point> at;
  };
  const std::vector<Case> cases = {
      // A file manager offers the paths as text too: the files are taken.
      {{std::string("/tmp/a.txt\n/tmp/b.png"), {"/tmp/a.txt", "/tmp/b.png"}, std::nullopt},
       {900, 600},
       std::vector<share::Item>{share::item::Path{"/tmp/a.txt"}, share::item::Path{"/tmp/b.png"}},
       under_pointer},
      {{std::nullopt, {}, std::pair{gui::ImageFormat::Png, png}},
       {900, 600},
       std::vector<share::Item>{share::item::Image{gui::ImageFormat::Png, std::string("\x89PNG")}},
       under_pointer},
      // The pointer off the window: the middle of the view.
      {{std::nullopt, {"/tmp/c.txt"}, std::nullopt},
       {2000, 2000},
       std::vector<share::Item>{share::item::Path{"/tmp/c.txt"}},
       middle},
      {{std::string("some text"), {}, std::nullopt}, {900, 600}, std::nullopt, std::nullopt},
      {{std::nullopt, {}, std::nullopt}, {900, 600}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::size_t before = h.share->shared.size();
    h.t.platform().write_clipboard(c.clipboard);
    h.win().move(c.pointer);
    h.win().key("ctrl-v");
    if (!c.shared) {
      EXPECT_EQ(h.share->shared.size(), before);
      continue;
    }
    ASSERT_EQ(h.share->shared.size(), before + 1);
    EXPECT_FALSE(h.share->shared.back().target);
    EXPECT_EQ(h.share->shared.back().at, c.at);
    EXPECT_EQ(h.share->shared.back().items, *c.shared);
  }
  EXPECT_EQ(h.port->doc().nodes.size(), 1u) << "no note or node made of pasted text";
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
