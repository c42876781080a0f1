// The arrangement library over a headless canvas surface with real files in
// a temporary state folder: cards and their buttons, stamping by button,
// double-click and drop, rename and delete with undo, and an undo that
// finds a newer file.
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/paint/library_miniature/library_miniature.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/desk/arrangements/arrangements.h"
#include "korvale-desktop/testing/surface_rig.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::surface {
namespace {

namespace ma = model::arrangement;
using app_core::fixture::canvas;

// Node ids start at 1 and the nodes stand 200 apart with a width of 100. The miniature test counts
// on these ids and on the size of 100 by 50.
ma::Arrangement named(std::string name, size_t nodes) {
  ma::Arrangement a;
  a.name = std::move(name);
  for (size_t i = 0; i < nodes; ++i) {
    model::StoredNode n;
    n.id = model::NodeId{i + 1};
    n.title = "T";
    n.x = static_cast<float>(i) * 200;
    n.width = 100;
    n.height = 50;
    a.nodes.push_back({n, std::nullopt});
  }
  return a;
}

// Starts with one own arrangement and one shared copy on disk. The tests address them by file name
// without its extension, the shared one as "team:trio".
struct Rig : testing::SurfaceRig {
  test_support::TempDir dir;
  Rig() : SurfaceRig(canvas({}), {.text_fields = true}) {
    // Set before the panel opens, because toggle() reads the folder straight away.
    arrangements->arrangements_at = dir.path();
    write("arrangements/review-pair.json", named("Review pair", 1));
    write("team/arrangements/trio.json", named("Trio", 3));
    redraw();
  }
  // Writes past the library, so an open panel does not learn of the file until its next refresh.
  // The test of the newer file depends on this.
  void write(const std::string& file, const ma::Arrangement& a) {
    test_support::write_file(dir.path() / file, ma::write_pretty(a));
  }
  void open() {
    t.app().update(surface, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.library().toggle();
      cx.notify();
    });
    redraw();
  }
  // A missing node is recorded as a failure and gives the origin, so the test goes on without
  // dereferencing nothing.
  gui::Point centre(std::string_view selector) {
    auto node = win().find(selector);
    EXPECT_TRUE(node) << selector;
    if (!node) return {};
    return {node->bounds.origin.x + node->bounds.size.width / 2, node->bounds.origin.y + node->bounds.size.height / 2};
  }
  std::string notice() { return view().notice().value_or(""); }
};

TEST(Library, EmptyStateRootShowsTheHintAndNoUndo) {
  Rig r;
  // The rig has already written both folders, so they are removed before the panel opens. The
  // listing then has to come out empty instead of failing.
  std::filesystem::remove_all(r.dir.path() / "arrangements");
  std::filesystem::remove_all(r.dir.path() / "team");
  r.open();
  ASSERT_TRUE(r.win().find("#arrangement-library"));
  EXPECT_TRUE(r.win().find("#arrangement-cards"));
  EXPECT_FALSE(r.win().find("#arr-undo"));
  EXPECT_FALSE(r.win().find("#arr-card-review-pair"));
}

TEST(Library, CardsShowOwnThenTeamWithTheirButtons) {
  Rig r;
  r.open();
  auto own = r.win().find(gui::Role::ListItem, "Arrangement Review pair, 1 node");
  auto team = r.win().find(gui::Role::ListItem, "Arrangement Trio, 3 nodes \u00b7 team");
  ASSERT_TRUE(own);
  ASSERT_TRUE(team);
  // Own arrangements come first, so their card must lie higher, with the smaller y.
  EXPECT_LT(own->bounds.origin.y, team->bounds.origin.y);
  for (const char* id :
       {"#arr-stamp-review-pair", "#arr-rename-review-pair", "#arr-delete-review-pair", "#arr-stamp-team:trio"}) {
    EXPECT_TRUE(r.win().find(id)) << id;
  }
  // No organisation in this build: nobody shares, and team copies are not
  // renamed or deleted here.
  for (const char* id :
       {"#arr-share-review-pair", "#arr-share-team:trio", "#arr-rename-team:trio", "#arr-delete-team:trio"}) {
    EXPECT_FALSE(r.win().find(id)) << id;
  }
  EXPECT_TRUE(r.win().find(gui::Role::Button, "Stamp Review pair"));
}

TEST(Library, StampByButtonDoubleClickAndDropWhileThePanelStaysOpen) {
  Rig r;
  r.open();
  r.win().click("#arr-stamp-review-pair");
  ASSERT_EQ(r.arrangements->stamped.size(), 1u);
  // The button gives no point, so the port receives nullopt; only the drop further down carries
  // one.
  EXPECT_EQ(r.arrangements->stamped[0],
            (std::pair<std::string, std::optional<app_core::Point>>{"review-pair", std::nullopt}));
  const gui::Point card = r.centre("#arr-card-team:trio");
  // The last argument is the click count, so this call and the one with 2 together imitate a
  // double-click.
  r.win().click(card, gui::MouseButton::Left, 1);
  EXPECT_EQ(r.arrangements->stamped.size(), 1u);  // one click stamps nothing
  r.win().click(card, gui::MouseButton::Left, 2);
  ASSERT_EQ(r.arrangements->stamped.size(), 2u);
  EXPECT_EQ(r.arrangements->stamped[1].first, "team:trio");
  EXPECT_TRUE(r.win().find("#arrangement-library"));

  // Dropped on the canvas: stamped at the canvas point under the pointer;
  // dropped in the panel's column: nothing.
  r.port->controller().camera.x = 100;
  // The camera's x and y differ, so swapped axes would show. The expected values below divide by
  // nothing, which holds at a zoom of 1.
  r.port->controller().camera.y = 50;
  r.win().drag(r.centre("#arr-card-review-pair"), {600, 400});
  ASSERT_EQ(r.arrangements->stamped.size(), 3u);
  ASSERT_TRUE(r.arrangements->stamped[2].second);
  const auto area = *r.view().area();
  EXPECT_FLOAT_EQ(r.arrangements->stamped[2].second->x, 100 + (600 - area.left()));
  EXPECT_FLOAT_EQ(r.arrangements->stamped[2].second->y, 50 + (400 - area.top()));
  // The panel's column is 272 + 16 = 288 wide, so a point 200 from the right edge lies inside it
  // and the count stays at three.
  r.win().drag(r.centre("#arr-card-review-pair"), {area.right() - 200, 400});
  EXPECT_EQ(r.arrangements->stamped.size(), 3u);
}

TEST(Library, RenameWritesTheSameFileAndUndoPutsTheOldNameBack) {
  Rig r;
  r.open();
  r.win().click("#arr-rename-review-pair");
  // The field opens with the old name in it; selecting everything makes the typed text replace
  // that name instead of adding to it.
  r.win().key("ctrl-a");
  r.win().type("  Pair  ");
  r.win().key("enter");
  r.redraw();
  auto listed = desk::arrangements::read_dir_of(r.dir.path() / "arrangements");
  ASSERT_EQ(listed.size(), 1u);
  // A rename changes the name inside the file and not the file's name, so the id has to stay the
  // same.
  EXPECT_EQ(listed[0].id, "review-pair");
  EXPECT_EQ(listed[0].arrangement.name, "Pair");
  auto status = r.win().find("#arr-undo-status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->name, "Renamed \u201cReview pair\u201d");
  r.win().click("#arr-undo");
  r.redraw();
  EXPECT_EQ(desk::arrangements::read_dir_of(r.dir.path() / "arrangements")[0].arrangement.name, "Review pair");
  // The offer is used up by the undo, so its row goes away.
  EXPECT_FALSE(r.win().find("#arr-undo"));
}

TEST(Library, UndoOfADeleteNeverOverwritesANewerFile) {
  Rig r;
  r.open();
  r.win().click("#arr-delete-review-pair");
  r.redraw();
  EXPECT_FALSE(r.win().find("#arr-card-review-pair"));
  ASSERT_TRUE(r.win().find("#arr-undo-status"));
  EXPECT_EQ(r.win().find("#arr-undo-status")->name, "Deleted \u201cReview pair\u201d");
  // Meanwhile a new arrangement of that id was saved.
  r.write("arrangements/review-pair.json", named("Newer", 2));
  // The delete left no file, so the undo expects none. It finds "Newer" under the same id, keeps
  // it and says so in the notice.
  r.win().click("#arr-undo");
  r.redraw();
  EXPECT_EQ(r.notice(), std::string(desk::arrangements::kNewerKept));
  auto listed = desk::arrangements::read_dir_of(r.dir.path() / "arrangements");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].arrangement.name, "Newer");

  // Without one, Undo writes it back.
  r.win().click("#arr-delete-review-pair");
  // Brings back "Newer" and not "Review pair": the refused undo refreshed the listing, so the
  // second delete kept the newer content for its offer.
  r.win().click("#arr-undo");
  EXPECT_EQ(desk::arrangements::read_dir_of(r.dir.path() / "arrangements")[0].arrangement.name, "Newer");
}

TEST(Library, ThePalettesDeleteOfASharedOneIsRefused) {
  Rig r;
  r.t.app().update(r.surface, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
    // The panel stays closed in this test, since the palette's delete does not need a listing.
    s.set_notice(s.library().delete_arrangement("team:trio").text);
    cx.notify();
  });
  EXPECT_EQ(r.notice(), std::string(desk::arrangements::kTeamNotDeleted));
  // Checks the file as well as the text, so that a delete which only reported a refusal would fail
  // here.
  EXPECT_TRUE(std::filesystem::exists(r.dir.path() / "team/arrangements/trio.json"));
  r.t.app().update(r.surface, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
    s.set_notice(s.library().delete_arrangement("review-pair").text);
    cx.notify();
  });
  EXPECT_EQ(r.notice(), "Arrangement deleted");
}

TEST(Miniature, ScalesIntoItsBoxWithTwoPixelNodesAtLeast) {
  ma::Arrangement one = named("One", 1);
  const auto m = paint::miniature(one);
  // One scale serves both sides: 100 * 1.68 = 168 and 50 * 1.68 = 84, so the node keeps its shape.
  EXPECT_FLOAT_EQ(m.scale, 1.68f);
  ASSERT_EQ(m.rects.size(), 1u);
  EXPECT_NEAR(m.rects[0].bounds.origin.x, 34, 1e-3);
  EXPECT_NEAR(m.rects[0].bounds.origin.y, 6, 1e-3);
  EXPECT_NEAR(m.rects[0].bounds.size.width, 168, 1e-3);
  EXPECT_NEAR(m.rects[0].bounds.size.height, 84, 1e-3);
  ma::Arrangement wide = named("Wide", 2);
  // Even at the scale of 1.68 above, a side of 0.5 would come to 0.84 pixels, so the width of 2
  // expected below can only come from the minimum.
  wide.nodes[0].node.width = wide.nodes[0].node.height = 0.5f;
  wide.nodes[1].node.x = 900;
  // The nodes have the ids 1 and 2, so the end at 7 matches none of them.
  wide.connections = {{model::NodeId{1}, model::NodeId{7}, model::ConnectionKind::Peer}};
  const auto w = paint::miniature(wide);
  EXPECT_FLOAT_EQ(w.rects[0].bounds.size.width, 2);
  EXPECT_TRUE(w.lines.empty());  // a wire to no node draws nothing
  EXPECT_EQ(w.rects.size(), 2u);
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
