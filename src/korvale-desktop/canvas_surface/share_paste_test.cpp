// Pasting into a terminal: text is typed, copied files or else a picture
// are shared into that terminal; a clipboard holding none of them does
// nothing.
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/surface_rig.h"

namespace korvale_desktop::canvas_surface {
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
  // The drop does two jobs: it shares one file and leaves the terminal focused, and the pastes
  // below depend on that focus.
  h.win().drop_files({300, 300}, {"/tmp/first.txt"});
  ASSERT_EQ(h.view().focused_terminal, id(1));
  ASSERT_EQ(h.port->shared.size(), 1u);

  const std::vector<unsigned char> bmp = {'B', 'M', 1, 2};
  struct Case {
    gui::ClipboardItem clipboard;
    std::optional<std::vector<share::Item>> shared;  // none: nothing shared
  };
  // Each case fills text, files and picture in that order. Files win over a picture, an empty text
  // counts as no text, and real text ("ls") wins over files, so nothing is shared. The picture's
  // four bytes are expected unchanged as the item's string.
  const std::vector<Case> cases = {
      {{std::nullopt, {"/tmp/a.txt", "/tmp/b.txt"}, std::pair{gui::ImageFormat::Png, bmp}},
       std::vector<share::Item>{share::item::Path{"/tmp/a.txt"}, share::item::Path{"/tmp/b.txt"}}},
      {{std::string(), {}, std::pair{gui::ImageFormat::Other, bmp}},
       std::vector<share::Item>{share::item::Image{gui::ImageFormat::Other, std::string("BM\x01\x02")}}},
      {{std::string("ls"), {"/tmp/a.txt"}, std::nullopt}, std::nullopt},
      {{std::nullopt, {}, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Shares pile up across cases, so each is measured against its own start: 1 after the drop, 2
    // and 3 after the first two cases, then still 3.
    const std::size_t before = h.port->shared.size();
    h.t.platform().write_clipboard(c.clipboard);
    h.win().key("ctrl-shift-v");
    if (!c.shared) {
      EXPECT_EQ(h.port->shared.size(), before);
      continue;
    }
    // This has to stop the test on failure, or back() below would look at an earlier share.
    ASSERT_EQ(h.port->shared.size(), before + 1);
    EXPECT_EQ(h.port->shared.back().target, id(1));
    // A paste carries no position.
    EXPECT_FALSE(h.port->shared.back().at);
    EXPECT_EQ(h.port->shared.back().items, *c.shared);
  }
}

}  // namespace
}  // namespace korvale_desktop::canvas_surface
