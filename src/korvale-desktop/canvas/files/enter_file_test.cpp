// Enter on a selected file tree or project file, as the window sees it: the
// real canvas view behind the real port and surface, over a project folder
// of the test's own. An entered file node's rows take the wheel; a project
// file whose text is there is edited from the line its view shows first.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "files/testing/git_test_repo.h"
#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/view_window.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

using namespace std::chrono_literals;

constexpr NodeId kTree{1};
constexpr NodeId kFile{2};
constexpr NodeId kMissing{3};

model::StoredNode file_node(NodeId id, model::NodeKind kind, float x, std::optional<std::string> path = {}) {
  model::StoredNode node;
  node.id = id;
  node.kind = kind;
  node.title = "node " + std::to_string(id.value);
  node.x = x;
  node.y = 40;
  node.width = 400;
  node.height = 500;  // 21 rows: floor((500 - 66) / 20)
  node.project_file_path = std::move(path);
  return node;
}

// A project of 30 files and one of 100 lines; a file tree of it, a project
// file showing the long file, and one showing a file that is not there.
struct Window : korvale_desktop::testing::ViewWindow {
  Window() {
    repo.init();
    for (int i = 0; i < 30; ++i) repo.write(fmt::format("f{:02}.txt", i), "x\n");
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += fmt::format("line {}\n", i);
    repo.write("long.txt", lines);
    repo.commit_all();
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto doc = fresh_document(entry, "Home");
    doc.workspace.project_root = repo.path().string();
    doc.nodes = {file_node(kTree, model::NodeKind::FileTree, 0), file_node(kFile, model::NodeKind::ProjectFile, 440, "long.txt"),
                 file_node(kMissing, model::NodeKind::ProjectFile, 880, "gone.txt")};
    doc.next_node_id = 10;
    ViewDeps deps{.hub = hub.hub};
    view = CanvasView::create(OpenedDocument{std::move(doc), temp.path() / "S.json", false}, entry, std::move(deps));
    show();
    w->click({1350, 600});  // the empty canvas takes the keyboard
    view->controller().camera.x = 0;
    view->controller().camera.y = 0;
    view->controller().camera.zoom = 1;
  }
  // Every load back: the tree, the text and the missing file's error.
  bool loaded() {
    const bool done = test_support::wait_until(
        [&] {
          view->files().load_files();
          view->background().drain();
          const auto& v = view->files().views();
          auto back = [](const auto& map, NodeId id) {
            auto it = map.find(id);
            return it != map.end() && it->second.loaded && !it->second.loading;
          };
          return back(v.trees, kTree) && back(v.files, kFile) && back(v.files, kMissing);
        },
        30s);
    redraw();
    return done;
  }
  FileViews& files() { return view->files().views(); }
  // Selects the node from the canvas and presses Enter.
  void enter(NodeId id) {
    view->controller().selection = {id};
    w->key("enter");
    redraw();
  }
  // The wheel in the middle of the node's body.
  void wheel(NodeId id, float dy) {
    const auto* n = view->document().find_node(id);
    const auto p = view->controller().camera.to_screen({n->x + n->width / 2, n->y + n->height / 2});
    w->wheel({p.x, p.y}, {0, dy}, false);
    redraw();
  }

  files::testing::GitRepo repo;
};

TEST(EnterFile, AFileTreeIsEnteredAndItsRowsTakeTheWheelUpToItsLastRow) {
  Window x;
  ASSERT_TRUE(x.loaded());
  const auto camera = x.view->controller().camera;
  x.enter(kTree);
  ASSERT_EQ(x.files().entered_file, kTree);
  EXPECT_FALSE(x.view->notes().views().in_place_edit);
  // 31 rows (the 30 files and long.txt) under 21 shown: a notch down moves
  // one row, and no wheel gets past the last row or before the first.
  x.wheel(kTree, -20);
  EXPECT_EQ(x.files().trees.at(kTree).scroll, 1u);
  x.wheel(kTree, -20 * 100);
  const auto shown = x.files().trees.at(kTree).scroll;
  EXPECT_EQ(shown, 31u - 21u);
  x.wheel(kTree, 20 * 100);
  EXPECT_EQ(x.files().trees.at(kTree).scroll, 0u);
  EXPECT_EQ(x.view->controller().camera, camera) << "the wheel scrolled the rows, not the canvas";

  // Over another node the wheel is the canvas's again.
  x.wheel(kFile, -40);
  EXPECT_EQ(x.files().files.at(kFile).scroll, 0u);
  EXPECT_NE(x.view->controller().camera, camera);
}

TEST(EnterFile, AProjectFileIsEditedFromItsFirstShownLineAndOneWithoutTextIsEntered) {
  Window x;
  ASSERT_TRUE(x.loaded());
  x.enter(kFile);
  ASSERT_EQ(x.files().entered_file, kFile);
  x.wheel(kFile, -20 * 7);
  EXPECT_EQ(x.files().files.at(kFile).scroll, 7u);
  // Shift+Escape leaves the edit Enter began; the caret was where the
  // reader was.
  const auto edit = x.view->notes().edit_ref(kFile);
  ASSERT_TRUE(edit);
  EXPECT_EQ(x.view->notes().views().in_place_edit, kFile);
  EXPECT_EQ(edit->first->area.cursor, 0u) << "entered at the top";
  x.w->key("shift-escape");
  x.redraw();
  x.enter(kFile);
  const auto again = x.view->notes().edit_ref(kFile);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->first->area.line_of(again->first->area.cursor), 7u);
  x.w->key("shift-escape");
  x.redraw();

  // The missing file shows only its error: nothing to edit, so it is
  // entered, and the wheel over it is its own (with no rows to move).
  const auto camera = x.view->controller().camera;
  x.enter(kMissing);
  EXPECT_FALSE(x.view->notes().views().in_place_edit);
  EXPECT_EQ(x.files().entered_file, kMissing);
  x.wheel(kMissing, -60);
  EXPECT_EQ(x.files().files.at(kMissing).scroll, 0u);
  EXPECT_EQ(x.view->controller().camera, camera);
}

}  // namespace
}  // namespace korvale_desktop::canvas
