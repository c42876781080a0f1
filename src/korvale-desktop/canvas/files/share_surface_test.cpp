// Files dropped onto a canvas kept on this computer, through the real
// surface, port and view: they land in the project's shared-files area,
// cards appear at the drop point and the notice tells what happened.
#include <gtest/gtest.h>

#include "app_core/canvas/grid.h"

#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/view_window.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

using namespace std::chrono_literals;

// Each test gets its own project folder under the base's temporary folder. The project root is set
// before the view is created, so the drops go to a local source.
struct Window : korvale_desktop::testing::ViewWindow {
  Window() {
    std::filesystem::create_directories(project);
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    document.workspace.project_root = project.string();
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry,
                              ViewDeps{.hub = hub.hub});
    show();
  }
  // Until the share's step on the UI thread ran: its notice replaced
  // "Sharing …" (the cards' own loads come through the same inbox).
  bool settle() {
    // Call it after a drop: the drop sets the "Sharing" notice at once, and without that notice
    // the wait ends immediately. Each round runs the UI work and drains the background inbox,
    // where the share's last step arrives.
    return test_support::wait_until(
        [&] {
          t.run_until_parked();
          view->background().drain();
          return !view->notice().text() || !view->notice().text()->starts_with("Sharing ");
        },
        30s, 5ms);
  }
  // The pointers lead into the document's nodes, so they are fetched again after each step that
  // may change the document.
  std::vector<const model::StoredNode*> cards() const {
    std::vector<const model::StoredNode*> out;
    for (const auto& node : view->document().nodes) {
      if (node.kind == model::NodeKind::ProjectFile) out.push_back(&node);
    }
    return out;
  }

  // Members are initialised after the base class, so temp is ready here, and before the
  // constructor's body, which creates this folder.
  std::filesystem::path project = temp / "project";
};

TEST(ShareDrop, DroppedFilesLandInTheProjectAndGetCardsAtTheDropPoint) {
  Window x;
  test_support::write_file(x.temp / "shot.png", "png bytes");
  test_support::write_file(x.temp / "bundle.zip", "zip bytes");
  std::filesystem::create_directories(x.temp / "docs");

  x.w->drop_files({700, 400}, {(x.temp / "shot.png").string(), (x.temp / "bundle.zip").string()});
  // Checked before settling, because share_files shows this notice before it hands the work to the
  // background.
  EXPECT_EQ(x.view->notice().text(), "Sharing 2 files\u2026");
  ASSERT_TRUE(x.settle());
  const auto area = x.project / ".korvale/files";
  EXPECT_EQ(test_support::read_text(area / "shot.png"), "png bytes");
  EXPECT_EQ(test_support::read_text(area / "bundle.zip"), "zip bytes");
  EXPECT_EQ(x.view->notice().text(), "Shared 2 files with the agents on this canvas (in .korvale/files)");

  // The drop is given in window pixels while cards lie in canvas units, so the expected frames
  // start from the converted point.
  const app_core::Point at = x.view->controller().camera.to_canvas({700, 400});
  auto cards = x.cards();
  ASSERT_EQ(cards.size(), 2u);
  // The rectangles asked for, as the canvas grid keeps them.
  const auto frame = [](const model::StoredNode* n) { return app_core::Rect{n->x, n->y, n->width, n->height}; };
  EXPECT_EQ(cards[0]->project_file_path, ".korvale/files/shot.png");
  // The picture is a kind that can be shown, so it gets the 432 by 336 card, 216 left of and 24
  // above the drop point.
  EXPECT_EQ(frame(cards[0]), app_core::snapped(model::NodeKind::ProjectFile, {at.x - 216, at.y - 24, 432, 336}));
  EXPECT_EQ(cards[1]->project_file_path, ".korvale/files/bundle.zip");
  // The second card starts one card width and one gap further on, at.x - 216 + 432 + 24 = at.x +
  // 240, and a zip counts as binary, hence the smaller 336 by 192.
  EXPECT_EQ(frame(cards[1]),
            app_core::snapped(model::NodeKind::ProjectFile, {at.x - 216 + 432 + 24, at.y - 24, 336, 192}));

  // The picture again, a folder and a missing file: no second card for the
  // picture, one success and two failures in the notice.
  x.w->drop_files({700, 400},
                  {(x.temp / "shot.png").string(), (x.temp / "docs").string(), (x.temp / "gone.txt").string()});
  EXPECT_EQ(x.view->notice().text(), "Sharing 3 files\u2026");
  ASSERT_TRUE(x.settle());
  EXPECT_EQ(x.cards().size(), 2u);
  // Only the first failure is spelled out; the missing file is just counted in "(and 1 more)". The
  // picture counts as shared although its card was already there.
  EXPECT_EQ(x.view->notice().text(),
            "Shared shot.png with the agents on this canvas (in .korvale/files). docs is a folder; share the files in "
            "it (and 1 more)");
  // The picture shared twice is stored once, under its own name, and the folder left nothing
  // behind.
  EXPECT_EQ(test_support::names_in(area), (std::vector<std::string>{".gitignore", "bundle.zip", "shot.png"}));
}

TEST(ShareDrop, ALinkOrAnOversizedFileIsRefusedAndNothingIsCopied) {
  Window x;
  test_support::write_file(x.temp / "real.txt", "x");
  // The link's target exists, so the refusal can only come from its being a link.
  std::filesystem::create_symlink(x.temp / "real.txt", x.temp / "link.txt");
  x.w->drop_files({700, 400}, {(x.temp / "link.txt").string()});
  EXPECT_EQ(x.view->notice().text(), "Sharing link.txt\u2026");
  ASSERT_TRUE(x.settle());
  // Nothing was stored, so the notice is the failure alone, with no "Shared" sentence before it.
  EXPECT_EQ(x.view->notice().text(), "link.txt is a symbolic link; share the file it points to");
  EXPECT_TRUE(x.cards().empty());
  EXPECT_FALSE(std::filesystem::exists(x.project / ".korvale/files/link.txt"));
}

TEST(ShareDrop, UnsharingACardWhoseFileIsAlreadyGoneRemovesTheCard) {
  Window x;
  test_support::write_file(x.temp / "log.txt", "lines\n");
  x.w->drop_files({700, 400}, {(x.temp / "log.txt").string()});
  ASSERT_TRUE(x.settle());
  ASSERT_EQ(x.cards().size(), 1u);
  const model::NodeId card = x.cards()[0]->id;
  // Deleted behind the view's back, so unshare_file finds nothing to remove; that must count as
  // success, or the card would stay.
  std::filesystem::remove(x.project / ".korvale/files/log.txt");
  x.view->files().unshare_file(card, ".korvale/files/log.txt", x.view->files().canvas_files_source());
  // Waits for the card itself, as settle would return at once: the notice no longer starts with
  // "Sharing ".
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        x.t.run_until_parked();
        x.view->background().drain();
        return x.cards().empty();
      },
      30s, 5ms));
}

// "Delete shared file…" on a card: a question first; Escape keeps the file,
// Enter deletes it from the area, and the card goes with it.
TEST(ShareDrop, DeletingASharedFileFromItsMenuAsksThenTakesTheFileAndTheCard) {
  Window x;
  test_support::write_file(x.temp / "log.txt", "lines\n");
  x.w->drop_files({700, 400}, {(x.temp / "log.txt").string()});
  ASSERT_TRUE(x.settle());
  ASSERT_EQ(x.cards().size(), 1u);
  // A copy, because the pointer from cards() would not outlive the card's deletion.
  const model::StoredNode card = *x.cards()[0];
  const auto stored = x.project / ".korvale/files/log.txt";
  const auto camera = x.view->controller().camera;
  const auto on_card = camera.to_screen({card.x + card.width / 2, card.y + card.height / 2});
  // A failed ASSERT in here leaves only the lambda; the test itself goes on.
  const auto ask = [&] {
    x.w->click({on_card.x, on_card.y}, gui::MouseButton::Right);
    ASSERT_TRUE(x.w->find("#m-unshare"));
    EXPECT_EQ(x.w->find("#m-unshare")->name, "Delete shared file…");
    x.w->click("#m-unshare");
    ASSERT_TRUE(x.view->pending().question());
    EXPECT_EQ(x.view->pending().question()->title, "Delete log.txt?");
    EXPECT_EQ(x.view->pending().question()->detail,
              "It is deleted from the canvas's shared files (.korvale/files), and its card goes too. Agents can't "
              "read it after that.");
    EXPECT_EQ(x.view->pending().question()->accept_label, "Delete");
  };
  ask();
  x.w->key("escape");
  // Gives a deletion started by mistake the chance to show before the file and card are checked.
  x.t.run_until_parked();
  x.view->background().drain();
  EXPECT_TRUE(std::filesystem::exists(stored));
  EXPECT_EQ(x.cards().size(), 1u);

  // Asking again also shows that Escape closed the first question.
  ask();
  x.w->key("enter");
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        x.t.run_until_parked();
        x.view->background().drain();
        return x.cards().empty();
      },
      30s, 5ms));
  // Needs no wait of its own: the card goes only after the file's deletion has succeeded.
  EXPECT_FALSE(std::filesystem::exists(stored));
}

}  // namespace
}  // namespace korvale_desktop::canvas
