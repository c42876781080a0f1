// Notes, file trees and project files as the window paints them: the real
// canvas view behind the real port and surface, with what the loads would
// have put into the view set by hand.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/periodic/periodic_work.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/paint_probe.h"
#include "korvale-desktop/testing/view_window.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

using app_core::fixture::node;
using model::NodeKind;
namespace probe = paint::probe;

struct Window : korvale_desktop::testing::ViewWindow {
  // Over the canvas as it was `kept`, or a new one.
  explicit Window(std::optional<model::WorkspaceDocument> kept = std::nullopt) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    if (kept) {
      view = CanvasView::create(OpenedDocument{std::move(*kept), temp / "S.json", false}, entry,
                                ViewDeps{.hub = hub.hub});
      show({.palette = palette});
      return;
    }
    auto doc = fresh_document(entry, "Home");
    // File nodes show their content only on a canvas whose project folder exists.
    doc.workspace.project_root = temp.path().string();
    doc.nodes.push_back(node(1, NodeKind::MarkdownNote, "Plan", 0, 0, 360, 200));
    auto tree = node(2, NodeKind::FileTree, "Files", 400, 0, 320, 400);
    tree.file_tree_expanded = {"src"};
    doc.nodes.push_back(tree);
    auto file = node(3, NodeKind::ProjectFile, "main.cpp", 760, 0, 520, 300);
    file.project_file_path = "src/main.cpp";
    doc.nodes.push_back(file);
    doc.next_node_id = 10;
    view = CanvasView::create(OpenedDocument{std::move(doc), temp / "S.json", false}, entry, ViewDeps{.hub = hub.hub});
    show({.palette = palette});
  }
  const std::vector<gui::Primitive>& redraw() {
    w->window().refresh();
    t.run_until_parked();
    return w->window().scene().primitives();
  }
  // A node's rectangle in the window.
  gui::Bounds on_screen(float x, float y, float width, float height) {
    const auto& cam = view->controller().camera;
    const app_core::Point p = cam.to_screen({x, y});
    return {{p.x, p.y}, {width * cam.zoom, height * cam.zoom}};
  }

  ui_tokens::Palette palette = ui_tokens::Palette::dark();
};

files::Entry entry(std::string path, bool dir) {
  files::Entry e;
  e.name = path.substr(path.rfind('/') + 1);
  e.path = std::move(path);
  e.dir = dir;
  return e;
}

TEST(FileNodePaint, NotesTreesAndFilesShowWhatTheViewHolds) {
  Window x;
  auto& v = x.view->notes().views();
  auto& file_views = x.view->files().views();
  std::string text = "# Plan\n";
  for (int i = 1; i <= 12; ++i) text += "step " + std::to_string(i) + "\n";
  v.note_texts[model::NodeId{1}] = text;
  file_nodes::TreeState tree;
  tree.listings[""].entries = {entry("src", true), entry("README.md", false)};
  tree.listings["src"].entries = {entry("src/main.cpp", false)};
  tree.badges["src/main.cpp"] = files::Badge::Modified;
  // Loaded just now: the loading pass leaves what the test put there.
  tree.loaded = file_nodes::Clock::now();
  file_views.trees[model::NodeId{2}] = tree;
  file_nodes::FileState file;
  file.text = files::TextFile{"int main() {\n  return 0;\n}\n", "r1"};
  file.loaded = file_nodes::Clock::now();
  file_views.files[model::NodeId{3}] = file;
  const auto& prims = x.redraw();

  // The note follows its end: 13 rows, room for (200 − 50) ÷ 18 = 8.
  const auto read = x.view->notes().note_read(model::NodeId{1});
  EXPECT_EQ(read, x.view->notes().note_read(model::NodeId{1}));  // one cell per note
  EXPECT_EQ(read->total, 13u);
  EXPECT_EQ(read->visible, 8u);
  EXPECT_EQ(read->offset, 5u);
  EXPECT_TRUE(read->at_end);
  const gui::Bounds note = x.on_screen(0, 0, 360, 200);
  EXPECT_GT(probe::glyphs(prims, {{note.origin.x, note.origin.y + 60}, {360, 130}}, ui_kit::color(x.palette.text)),
            20u);

  const gui::Bounds t = x.on_screen(400, 0, 320, 400);
  // Three rows: src (open), main.cpp with its badge, README.md.
  EXPECT_GT(probe::glyphs(prims, {{t.origin.x, t.origin.y + 62}, {320, 60}}), 15u);
  EXPECT_EQ(probe::glyphs(prims, {{t.right() - 36, t.origin.y + 82}, {26, 20}}, ui_kit::color(x.palette.warning_fill)),
            1u);
  const gui::Bounds f = x.on_screen(760, 0, 520, 300);
  EXPECT_EQ(probe::glyphs(prims, {{f.origin.x, f.origin.y + 62}, {48, 60}}, ui_kit::color(x.palette.text_faint)), 3u);

  // The wheel over the note reads further up; the canvas stays put.
  const auto camera = x.view->controller().camera;
  x.w->wheel({note.origin.x + 100, note.origin.y + 100}, {0, 40}, false);
  EXPECT_EQ(read->offset, 3u);  // 40 px: two rows of 18, 4 px kept
  EXPECT_FALSE(read->at_end);
  EXPECT_EQ(x.view->controller().camera.x, camera.x);
  EXPECT_EQ(x.view->controller().camera.y, camera.y);
}

// A note read from line 23 opens at line 23 when its canvas opens again,
// as it is kept in the canvas; one that follows its end keeps following it.
TEST(FileNodePaint, ANoteOpensAgainAtTheLineItWasReadFrom) {
  std::string text;
  for (int i = 0; i < 42; ++i) text += "line " + std::to_string(i) + "\n";
  const model::NodeId id{1};
  std::optional<model::WorkspaceDocument> kept;
  {
    Window x;
    x.view->notes().views().note_texts[id] = text;
    x.redraw();
    const auto read = x.view->notes().note_read(id);
    ASSERT_EQ(read->offset, 34u);  // 42 rows, 8 shown: at its end
    x.view->saving().store_view();
    EXPECT_EQ(x.view->document().find_node(id)->note_top_line, std::nullopt);
    const gui::Bounds note = x.on_screen(0, 0, 360, 200);
    x.w->wheel({note.origin.x + 100, note.origin.y + 100}, {0, 11 * 18}, false);  // eleven rows up
    x.redraw();
    ASSERT_EQ(read->first, 23u);
    // As the heartbeat does, once the first one is due.
    const auto now = std::chrono::steady_clock::now();
    x.view->periodic().tick(now);
    x.view->periodic().tick(now + std::chrono::seconds(1));
    EXPECT_EQ(x.view->document().find_node(id)->note_top_line, 23u);
    kept = x.view->document();
  }
  Window again(*kept);
  again.view->notes().views().note_texts[id] = text;
  again.redraw();
  const auto read = again.view->notes().note_read(id);
  EXPECT_EQ(read->first, 23u);
  EXPECT_EQ(read->offset, 23u);
  EXPECT_FALSE(read->at_end);
  // Read down to its end, it follows its end again.
  const gui::Bounds note = again.on_screen(0, 0, 360, 200);
  again.w->wheel({note.origin.x + 100, note.origin.y + 100}, {0, -40 * 18}, false);
  again.redraw();
  EXPECT_TRUE(read->at_end);
  again.view->saving().store_view();
  EXPECT_EQ(again.view->document().find_node(id)->note_top_line, std::nullopt);
}

// Far out, at reduced detail, a note shows its first lines and the wheel
// goes on from there; further out still its text is not drawn and the
// wheel is the canvas's.
TEST(FileNodePaint, FarOutTheWheelScrollsOnFromTheFirstLinesAndThenMovesTheCanvas) {
  Window x;
  std::string text;
  for (int i = 1; i <= 42; ++i) text += "line " + std::to_string(i) + "\n";
  x.view->notes().views().note_texts[model::NodeId{1}] = text;
  auto& camera = x.view->controller().camera;
  camera.zoom = 0.39f;
  x.redraw();
  const auto read = x.view->notes().note_read(model::NodeId{1});
  ASSERT_GT(read->total, read->visible);
  const gui::Bounds note = x.on_screen(0, 0, 360, 200);
  const gui::Point over{note.origin.x + note.size.width / 2, note.origin.y + note.size.height / 2};
  const auto before = camera;
  // Rows of 11 pixels: 16 down moves one.
  x.w->wheel(over, {0, -1}, true);
  EXPECT_EQ(read->offset, 1u);
  EXPECT_FALSE(read->at_end);
  EXPECT_EQ(camera, before) << "the canvas moved";
  x.redraw();
  EXPECT_EQ(read->offset, 1u) << "the paint went back to the first lines";

  camera.zoom = 0.2f;
  x.redraw();
  const gui::Bounds far = x.on_screen(0, 0, 360, 200);
  const auto unseen = camera;
  x.w->wheel({far.origin.x + far.size.width / 2, far.origin.y + far.size.height / 2}, {0, -1}, true);
  EXPECT_EQ(read->offset, 1u);
  EXPECT_NE(camera, unseen) << "the wheel stayed with a note drawn without its text";
}

TEST(FileNodePaint, RetiredPicturesLeaveTheWindowsCache) {
  Window x;
  auto image = gui::Image::from_pixels(2, 2, std::vector<uint32_t>(4, 0xffffffff));
  x.view->files().views().retired_images.push_back(image);
  x.redraw();
  EXPECT_TRUE(x.view->files().views().retired_images.empty());
  EXPECT_EQ(x.w->platform_window().dropped_images(), (std::vector<uint64_t>{image->id}));
}

TEST(FileNodePaint, TheEditedNoteLeavesItsCaretForTheInputMethod) {
  Window x;
  auto& v = x.view->notes().views();
  file_nodes::NoteEdit edit(file_nodes::FileEdit(files::TextFile{"first\nsecond", "r1"}));
  edit.edit.area.cursor = edit.edit.area.anchor = 9;  // "sec|ond"
  v.note_edits.emplace(model::NodeId{1}, std::move(edit));
  v.in_place_edit = model::NodeId{1};
  x.redraw();
  const auto caret =
      x.t.app().update(x.surface, [](surface::CanvasSurface& s, auto&) { return s.nodes().edit_caret(s.painted()); });
  ASSERT_TRUE(caret);
  const gui::Bounds note = x.on_screen(0, 0, 360, 200);
  const float z = x.view->controller().camera.zoom;
  EXPECT_FLOAT_EQ(caret->origin.y, note.origin.y + (40 + 20 + 2) * z);
  EXPECT_GT(caret->origin.x, note.origin.x + 12 * z);
}

// A long note with its file on this computer.
struct LongNote : korvale_desktop::testing::ViewWindow {
  static constexpr model::NodeId kNote{1};
  LongNote() {
    for (int i = 1; i <= 40; ++i) text += fmt::format("line {:02}\n", i);
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto doc = fresh_document(entry, "Home");
    doc.nodes.push_back(node(1, NodeKind::MarkdownNote, "Long", 0, 0, 360, 300));
    doc.next_node_id = 10;
    ViewDeps deps{.hub = hub.hub};
    deps.launch.state_root = temp / "state";
    view = CanvasView::create(OpenedDocument{std::move(doc), temp / "S.json", false}, entry, std::move(deps));
    test_support::write_file(view->notes().note_file(kNote).value(), text);
    view->notes().views().note_texts[kNote] = text;
    show({.text_areas = true});
  }
  // The line the reader shows at the top, and the one the editor does.
  std::string read_top() {
    const std::size_t line = view->notes().note_read(kNote)->first;
    return fmt::format("line {:02}", line + 1);
  }
  std::string edit_top() {
    const auto& note = view->notes().views().note_edits.at(kNote);
    return note.edit.area.text.substr(note.rows.at(note.scroll).start, 7);
  }
  std::string text;
};

// Entering a note to edit it keeps the line the reader had at the top
// there, by a click in it or by Enter; a click places the caret on the
// line under the pointer, and Enter brings a caret out of sight to the top
// row, so typing does not move the text away.
TEST(FileNodePaint, EditingANoteBeginsWhereItWasRead) {
  LongNote x;
  x.redraw();
  const auto read = x.view->notes().note_read(LongNote::kNote);
  ASSERT_TRUE(read->at_end);
  const gui::Point over = x.at(180, 150);
  x.w->wheel(over, {0, 180}, false);  // ten rows up
  x.redraw();
  ASSERT_FALSE(read->at_end);
  const std::string seen = x.read_top();
  ASSERT_NE(seen, "line 01");

  // A click on the third row the editor will show.
  x.w->click(x.at(12 + 20, 40 + 2 * 20 + 10));
  ASSERT_EQ(x.view->notes().views().in_place_edit, LongNote::kNote);
  EXPECT_EQ(x.edit_top(), seen);
  const auto& area = x.view->notes().edit_ref(LongNote::kNote)->first->area;
  EXPECT_EQ(x.text.substr(area.line_range(area.line_of(area.cursor)).first, 7),
            fmt::format("line {:02}", std::stoi(seen.substr(5)) + 2));

  // Left, read further up, and entered again with Enter.
  x.w->key("shift-escape");
  x.redraw();
  ASSERT_FALSE(x.view->notes().views().in_place_edit);
  EXPECT_EQ(x.read_top(), seen) << "the reader left where the editor was";
  x.w->wheel(over, {0, 270}, false);  // fifteen rows up: the caret out of sight
  x.redraw();
  const std::string again = x.read_top();
  ASSERT_NE(again, seen);
  x.w->key("enter");
  ASSERT_EQ(x.view->notes().views().in_place_edit, LongNote::kNote);
  EXPECT_EQ(x.edit_top(), again);
  x.w->type("X");
  x.redraw();
  EXPECT_EQ(x.edit_top(), "X" + again.substr(0, 6)) << "typing moved the text away";
}

}  // namespace
}  // namespace korvale_desktop::canvas
