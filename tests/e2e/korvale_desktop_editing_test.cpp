// korvale-desktop's notes and project files edited in place, through the X
// server: a click in the text, typing and Shift+Escape land in the note
// file under the state folder or in the project file (its CR LF line ends
// kept), a long line of a project file under edit wraps onto the rows
// below it, and a click on a folder row of a file tree opens the folder in
// the canvas file. Labels and text blocks show their words and F2 edits
// them; a portal's address is typed over the band under its header. The
// nodes are put in the canvas file while the desktop is away; where to
// click comes from their stored geometry.
#include <functional>

#include <fmt/format.h>

#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

// Where the edited text and the tree's rows start inside a node, in canvas
// units.
constexpr float kNoteTextLeft = 12;
constexpr float kFileTextLeft = 54;
constexpr float kFileTextTop = 62;
constexpr float kTreeRowsTop = 62;
constexpr float kTreeRowHeight = 20;

model::StoredNode node_of(std::uint64_t id, model::NodeKind kind, std::string title, float x, float y, float w,
                          float h) {
  model::StoredNode n;
  n.id = NodeId{id};
  n.kind = kind;
  n.title = std::move(title);
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  return n;
}

class Editing : public DesktopCanvas {
 protected:
  // The desktop made its canvas once; it is stopped, the nodes go into the
  // canvas file (with the project folder, when given), and it starts again.
  // The nodes sit right of the terminal that may have made the file, so a
  // press on them never lands on it.
  void start_with(std::vector<model::StoredNode> nodes, const std::optional<fs::path>& project = std::nullopt) {
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    // A canvas with nothing on it may not be written yet: a node makes it.
    if (!test_support::wait_until([&] { return document().has_value(); }, 10s)) {
      ASSERT_TRUE(add_terminal(60, 60)) << "the canvas file was never written";
    }
    stop_desktop();
    auto doc = document();
    ASSERT_TRUE(doc);
    for (auto& n : nodes) doc->nodes.push_back(std::move(n));
    if (project) doc->workspace.project_root = project->string();
    test_support::write_file(canvas_file_, json::write(*doc));
    if (before_start_) before_start_();
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    doc_ = *document();
  }

  // A note's local file: the canvas's workspace folder, then its notes.
  fs::path note_path(NodeId id) const {
    return state() / "workspaces" / entry_.storage_id / "notes" / entry_.storage_canvas_id /
           (std::to_string(id.value) + ".md");
  }

  // Pixels of a window rectangle (canvas units of the node) that are not
  // the colour of its first pixel: text drawn there.
  size_t ink(float x0, float y0, float x1, float y1) {
    const ScreenPoint a = in_window(at(doc_, x0, y0));
    const ScreenPoint b = in_window(at(doc_, x1, y1));
    const e2e::Shot s = x_->shot(window_);
    const uint32_t ground = s.at(a.x, a.y);
    return s.count(a.x, a.y, b.x, b.y, [&](uint32_t p) { return p != ground; });
  }

  void click_canvas(float x, float y) {
    const ScreenPoint p = at(doc_, x, y);
    x_->click(p.x, p.y);
    settled();
  }

  model::workspace::WorkspaceDocument doc_;
  std::function<void()> before_start_;
};

TEST_F(Editing, AClickLowInANoteTypingAndShiftEscapeWriteTheNoteFile) {
  const auto note = node_of(42, model::NodeKind::MarkdownNote, "Plan", 760, 120, 360, 260);
  before_start_ = [&] { test_support::write_file(note_path(note.id), "first line\nsecond line\n"); };
  ASSERT_NO_FATAL_FAILURE(start_with({note}));

  // Below the last row: the caret goes to the end of the text.
  click_canvas(note.x + kNoteTextLeft + 40, note.y + note.height - 12);
  x_->type("added");
  x_->key(XK_Escape, {XK_Shift_L});
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(note_path(note.id)) == "first line\nsecond line\nadded\n"; }, 60s))
      << "the note file holds: " << test_support::read_text(note_path(note.id));
}

// Nine nodes fitted with Ctrl+1 land at a zoom of reduced detail: every
// node still shows its title, and a note its first lines, not its end.
TEST_F(Editing, AFittedCanvasNamesItsNodesAndShowsANotesFirstLines) {
  std::vector<model::StoredNode> nodes;
  for (std::uint64_t i = 0; i < 9; ++i) {
    const auto kind = i % 3 == 0 ? model::NodeKind::MarkdownNote : model::NodeKind::Terminal;
    nodes.push_back(node_of(50 + i, kind, kind == model::NodeKind::Terminal ? fmt::format("Agent {}", i) : "Plan",
                            760 + static_cast<float>(i % 3) * 700, 120 + static_cast<float>(i / 3) * 800, 480, 440));
  }
  const auto note = nodes.front();
  std::string text = "Ship the login page\n";
  for (int i = 0; i < 60; ++i) text += "\n";
  before_start_ = [&] { test_support::write_file(note_path(note.id), text); };
  ASSERT_NO_FATAL_FAILURE(start_with(nodes));
  click_canvas(700, 60);
  x_->key(XK_1, {XK_Control_L});
  std::optional<model::workspace::WorkspaceDocument> fitted;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return (fitted = document()) && fitted->viewport.zoom < 0.5f && fitted->viewport.zoom != doc_.viewport.zoom;
      },
      60s))
      << "Ctrl+1 did not fit the canvas";
  doc_ = *fitted;
  settled();
  if (const char* folder = std::getenv("KORVALE_E2E_KEEP_SHOTS"))
    x_->shot(window_).save(fs::path(folder) / "fitted.ppm");
  EXPECT_GE(doc_.viewport.zoom, 0.3f) << "fitted below reduced detail";
  // A title band's ink: the title, even where the band is a few pixels high.
  for (const auto& n : nodes) {
    EXPECT_GT(ink(n.x + 10, n.y + 4, n.x + 300, n.y + 28), 20u) << n.title << " shows no title";
  }
  // The note's first line stands at the top of its body.
  EXPECT_GT(ink(note.x + 12, note.y + 42, note.x + 400, note.y + 42 + 60), 20u) << "the note's first line is not shown";
}

// A 42-line note under the wheel at 163 %, 100 % and 39 %, read, and at
// 163 % edited: a few notches move its text, and nothing beside it moves.
// Read, it shows its end, or far out its first lines: the wheel goes the
// way there is more.
TEST_F(Editing, TheWheelScrollsALongNoteAtEveryZoomReadAndEdited) {
  const auto note = node_of(46, model::NodeKind::MarkdownNote, "Long", 760, 120, 360, 400);
  std::string text;
  for (int i = 1; i <= 42; ++i) text += fmt::format("line {} of the long note\n", i);
  before_start_ = [&] { test_support::write_file(note_path(note.id), text); };
  ASSERT_NO_FATAL_FAILURE(start_with({note}));
  struct Case {
    float zoom;
    bool edited;
    bool up;
  };
  for (const Case& c :
       {Case{1.63f, false, true}, Case{1.0f, false, true}, Case{0.39f, false, false}, Case{1.63f, true, false}}) {
    SCOPED_TRACE(fmt::format("zoom {}{}", c.zoom, c.edited ? ", edited" : ""));
    // The note in the middle of the view at that zoom.
    const e2e::Shot window = x_->shot(window_);
    const float area_w = static_cast<float>(window.width) - wb::kSidebarWidth;
    const float area_h = static_cast<float>(window.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
    stop_desktop();
    auto doc = document();
    ASSERT_TRUE(doc);
    doc->viewport.zoom = c.zoom;
    doc->viewport.origin_x = note.x + note.width / 2 - area_w / (2 * c.zoom);
    doc->viewport.origin_y = note.y + note.height / 2 - area_h / (2 * c.zoom);
    test_support::write_file(canvas_file_, json::write(*doc));
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    doc_ = *document();
    const ScreenPoint middle = at(doc_, note.x + note.width / 2, note.y + note.height / 2);
    if (c.edited) click_canvas(note.x + note.width / 2, note.y + note.height / 2);
    // The pointer rests over the note first: the ports it shows there are
    // in both shots.
    x_->move(middle.x, middle.y);
    const e2e::Shot before = settled();
    for (int i = 0; i < 5; ++i) x_->click(middle.x, middle.y, c.up ? 4 : 5);
    const e2e::Shot after = settled();
    const ScreenPoint body_top = in_window(at(doc_, note.x, note.y + app_core::canvas::hit::kTitleBar));
    const ScreenPoint body_end = in_window(at(doc_, note.x + note.width, note.y + note.height));
    const auto moved = changed(before, after);
    ASSERT_TRUE(moved) << "the note's text did not move";
    EXPECT_GE(moved->left, body_top.x - 1) << "something beside the note moved";
    EXPECT_GE(moved->top, body_top.y - 1) << "the note's title moved";
    EXPECT_LE(moved->right, body_end.x + 1) << "something beside the note moved";
    EXPECT_LE(moved->bottom, body_end.y + 1) << "something below the note moved";
  }
}

// A long note read up from its end keeps the line it was read from: the
// canvas file holds it, and the desktop started again shows the note from
// that very line, not from its end.
TEST_F(Editing, ALongNoteReadUpFromItsEndOpensAtTheSameLineAfterARestart) {
  const auto note = node_of(47, model::NodeKind::MarkdownNote, "Long", 760, 120, 360, 400);
  std::string text;
  for (int i = 1; i <= 60; ++i) text += fmt::format("line {} of the long note\n", i);
  before_start_ = [&] { test_support::write_file(note_path(note.id), text); };
  ASSERT_NO_FATAL_FAILURE(start_with({note}));
  const auto kept_line = [&]() -> std::optional<std::uint32_t> {
    auto doc = document();
    const model::StoredNode* n = doc ? doc->find_node(note.id) : nullptr;
    return n ? n->note_top_line : std::nullopt;
  };
  // Its text shown, at its end: no line kept.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return ink(note.x + kNoteTextLeft, note.y + 42, note.x + 300, note.y + 42 + 60) > 20; }, 90s))
      << "the note's text never showed";
  EXPECT_EQ(kept_line(), std::nullopt);
  const ScreenPoint middle = at(doc_, note.x + note.width / 2, note.y + note.height / 2);
  x_->move(middle.x, middle.y);
  for (int i = 0; i < 6; ++i) x_->click(middle.x, middle.y, 4);
  std::optional<std::uint32_t> line;
  ASSERT_TRUE(test_support::wait_until([&] { return (line = kept_line()).has_value(); }, 60s))
      << "the line read from was not kept";
  EXPECT_LT(*line, 60u);
  // Away from the note, so that nothing of the pointer is drawn on it.
  const ScreenPoint away = area_point(40, 300);
  x_->move(away.x, away.y);
  const ScreenPoint body_top = in_window(at(doc_, note.x, note.y + app_core::canvas::hit::kTitleBar));
  const ScreenPoint body_end = in_window(at(doc_, note.x + note.width, note.y + note.height));
  const Box body{body_top.x, body_top.y, body_end.x, body_end.y};
  const e2e::Shot read = settled();
  read.save(fs::temp_directory_path() / "korvale_desktop_note_read_up.ppm");

  stop_desktop();
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  EXPECT_EQ(kept_line(), line);
  EXPECT_TRUE(test_support::wait_until([&] { return !changed(read, settled(), 0, body).has_value(); }, 60s))
      << "the note does not show the lines it was read at";
  settled().save(fs::temp_directory_path() / "korvale_desktop_note_read_up_again.ppm");
}

TEST_F(Editing, AProjectFileWithCrLfIsWrittenBackWithCrLf) {
  const fs::path project = home() / "project";
  fs::create_directories(project);
  test_support::write_file(project / "todo.txt", "alpha\r\nbeta\r\n");
  auto file = node_of(43, model::NodeKind::ProjectFile, "todo.txt", 760, 120, 520, 300);
  file.project_file_path = "todo.txt";
  ASSERT_NO_FATAL_FAILURE(start_with({file}, project));

  // The text is loaded in the background; it shows on its first line.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return ink(file.x + kFileTextLeft, file.y + kFileTextTop + 2, file.x + kFileTextLeft + 60,
                   file.y + kFileTextTop + 18) > 10;
      },
      90s))
      << "the project file's text never showed";
  click_canvas(file.x + kFileTextLeft + 40, file.y + file.height - 12);
  x_->type("gamma");
  x_->key(XK_Escape, {XK_Shift_L});
  const fs::path path = project / "todo.txt";
  EXPECT_TRUE(
      test_support::wait_until([&] { return test_support::read_text(path) == "alpha\r\nbeta\r\ngamma\r\n"; }, 60s))
      << "the file holds: " << test_support::read_text(path);
  const std::string written = test_support::read_text(path);
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\n') {
      EXPECT_TRUE(i > 0 && written[i - 1] == '\r') << "a bare line feed at " << i;
    }
  }
}

TEST_F(Editing, ALongLineOfAProjectFileUnderEditWrapsOntoTheRowsBelowIt) {
  const fs::path project = home() / "project";
  fs::create_directories(project);
  std::string long_line;
  while (long_line.size() < 200) long_line += "wrapped words ";
  test_support::write_file(project / "long.txt", long_line + "\n\nend\n");
  auto file = node_of(45, model::NodeKind::ProjectFile, "long.txt", 760, 120, 520, 300);
  file.project_file_path = "long.txt";
  ASSERT_NO_FATAL_FAILURE(start_with({file}, project));
  // Row r of the text and the line-number gutter left of it.
  auto row_ink = [&](int r) {
    const float top = file.y + kFileTextTop + static_cast<float>(r) * 20;
    return ink(file.x + kFileTextLeft, top + 3, file.x + file.width - 12, top + 17);
  };
  auto gutter_ink = [&](int r) {
    const float top = file.y + kFileTextTop + static_cast<float>(r) * 20;
    return ink(file.x + 2, top + 3, file.x + kFileTextLeft - 4, top + 17);
  };
  ASSERT_TRUE(test_support::wait_until([&] { return row_ink(0) > 10; }, 90s)) << "the file's text never showed";
  // Read, not edited: the line is cut at the node's edge, the row below
  // it is the empty line.
  EXPECT_LT(row_ink(1), 10u);

  click_canvas(file.x + kFileTextLeft + 30, file.y + kFileTextTop + 10);
  ASSERT_TRUE(test_support::wait_until([&] { return row_ink(1) > 100; }, 30s))
      << "the long line did not wrap onto the next row";
  EXPECT_GT(row_ink(2), 100u);
  // Its number stands on its first row only; the next line's on its row.
  EXPECT_GT(gutter_ink(0), 5u);
  EXPECT_LT(gutter_ink(1), 5u);
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "wrapped-file.ppm");
  // Typed at the end of the text, the file keeps its one long line and
  // the line end after its last line.
  x_->key(XK_End, {XK_Control_L});
  x_->type("more");
  x_->key(XK_Escape, {XK_Shift_L});
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(project / "long.txt") == long_line + "\n\nend\nmore\n"; }, 60s))
      << "the file holds: " << test_support::read_text(project / "long.txt");
}

TEST_F(Editing, ALabelAndATextBlockShowTheirWordsAndF2EditsThemIntoTheCanvasFile) {
  // Titles of one letter: a node that shows its title leaves little ink.
  auto label = node_of(46, model::NodeKind::Label, "L", 760, 120, 420, 60);
  label.drawing_text = "Release notes go out on Friday";
  auto block = node_of(47, model::NodeKind::TextBlock, "T", 760, 220, 420, 160);
  block.drawing_text = "First line of the block\nand a second one below it";
  ASSERT_NO_FATAL_FAILURE(start_with({label, block}));
  EXPECT_TRUE(test_support::wait_until(
      [&] { return ink(label.x, label.y, label.x + label.width, label.y + label.height) > 600; }, 60s))
      << "the label does not show its words";
  EXPECT_GT(ink(block.x, block.y + 22, block.x + block.width, block.y + 46), 300u)
      << "the text block does not show its second line";

  // F2 on the selected label opens its words over it; Enter stores them.
  click_canvas(label.x + 40, label.y + 20);
  x_->key(XK_F2);
  settled();
  x_->key(XK_a, {XK_Control_L});
  x_->type("Ship it");
  x_->key(XK_Return);
  auto words = [&](NodeId id) -> std::optional<std::string> {
    auto doc = document();
    if (!doc) return std::nullopt;
    for (const auto& n : doc->nodes) {
      if (n.id == id) return n.drawing_text;
    }
    return std::nullopt;
  };
  EXPECT_TRUE(test_support::wait_until([&] { return words(label.id) == "Ship it"; }, 60s))
      << "the label holds: " << words(label.id).value_or("(none)");
  // Escape leaves the block's words as they were.
  click_canvas(block.x + 40, block.y + 60);
  x_->key(XK_F2);
  settled();
  x_->type("dropped");
  x_->key(XK_Escape);
  settled();
  EXPECT_EQ(words(block.id), "First line of the block\nand a second one below it");
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "words.ppm");
}

TEST_F(Editing, APortalsAddressIsTypedOverItsBandAndStoredWithEnter) {
  auto portal = node_of(48, model::NodeKind::Portal, "Docs", 760, 120, 420, 300);
  portal.portal_url = "https://docs.invalid/start";
  ASSERT_NO_FATAL_FAILURE(start_with({portal}));
  // The band under the header, right of its buttons: before and after the
  // double click that opens the field there.
  const float band_y = portal.y + 32 + 12;
  const size_t before = ink(portal.x + 90, portal.y + 34, portal.x + portal.width - 10, portal.y + 54);
  const ScreenPoint p = at(doc_, portal.x + portal.width - 60, band_y);
  x_->click(p.x, p.y);
  x_->click(p.x, p.y);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return ink(portal.x + 90, portal.y + 34, portal.x + portal.width - 10, portal.y + 54) > before + 200; },
      30s))
      << "no field over the band";
  x_->key(XK_a, {XK_Control_L});
  x_->type("  https://example.invalid/next  \n");
  auto address = [&]() -> std::optional<std::string> {
    auto doc = document();
    if (!doc) return std::nullopt;
    for (const auto& n : doc->nodes) {
      if (n.id == portal.id) return n.portal_url;
    }
    return std::nullopt;
  };
  EXPECT_TRUE(test_support::wait_until([&] { return address() == "https://example.invalid/next"; }, 60s))
      << "the portal holds: " << address().value_or("(none)");
}

TEST_F(Editing, AClickOnAFolderRowOfAFileTreeOpensItInTheCanvasFile) {
  const fs::path project = home() / "project";
  fs::create_directories(project / "src");
  test_support::write_file(project / "src" / "main.c", "int main(void) { return 0; }\n");
  test_support::write_file(project / "README", "read me\n");
  const auto tree = node_of(44, model::NodeKind::FileTree, "Files", 760, 120, 320, 320);
  ASSERT_NO_FATAL_FAILURE(start_with({tree}, project));

  // Folders come first: the first row is "src", once the listing shows.
  const float row_y = tree.y + kTreeRowsTop;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return ink(tree.x + 8, row_y + 2, tree.x + 160, row_y + kTreeRowHeight - 2) > 10; }, 90s))
      << "the tree's listing never showed";
  click_canvas(tree.x + 80, row_y + kTreeRowHeight / 2);
  auto expanded = [&] {
    auto now = document();
    if (!now) return false;
    for (const auto& n : now->nodes) {
      if (n.id == tree.id) return n.file_tree_expanded == std::vector<std::string>{"src"};
    }
    return false;
  };
  EXPECT_TRUE(test_support::wait_until(expanded, 60s)) << "src is not in file_tree_expanded";
}

// Enter on a selected file tree enters it: the wheel over it scrolls its
// rows and leaves the canvas where it is. A press on the empty canvas
// leaves it, and the wheel pans the canvas again.
TEST_F(Editing, EnterOnASelectedFileTreeGivesItsRowsTheWheel) {
  const fs::path project = home() / "project";
  for (int i = 0; i < 40; ++i) test_support::write_file(project / fmt::format("f{:02}.txt", i), "x\n");
  const auto tree = node_of(44, model::NodeKind::FileTree, "Files", 760, 120, 320, 320);
  ASSERT_NO_FATAL_FAILURE(start_with({tree}, project));
  const float row_y = tree.y + kTreeRowsTop;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return ink(tree.x + 8, row_y + 2, tree.x + 160, row_y + kTreeRowHeight - 2) > 10; }, 90s))
      << "the tree's listing never showed";

  // Its title bar selects it; Enter enters it.
  click_canvas(tree.x + 120, tree.y + app_core::canvas::hit::kTitleBar / 2);
  x_->key(XK_Return);
  const e2e::Shot entered = settled();
  const auto view = document()->viewport;
  const ScreenPoint body = at(doc_, tree.x + tree.width / 2, tree.y + tree.height / 2);
  const auto wheel_down = [&](int notches) {
    for (int i = 0; i < notches; ++i) x_->click(body.x, body.y, 5);
  };
  wheel_down(3);
  const e2e::Shot scrolled = settled();
  const ScreenPoint rows_top = in_window(at(doc_, tree.x, row_y));
  const auto moved = changed(entered, scrolled, rows_top.y);
  ASSERT_TRUE(moved) << "the rows did not move";
  const ScreenPoint tree_right = in_window(at(doc_, tree.x + tree.width, tree.y + tree.height));
  EXPECT_LE(moved->right, tree_right.x + 1) << "something beside the tree moved";
  EXPECT_LE(moved->bottom, tree_right.y + 1);
  EXPECT_FALSE(test_support::wait_until([&] { return document()->viewport != view; }, 3s))
      << "the canvas moved under the wheel";

  click_canvas(tree.x - 200, tree.y + 400);
  wheel_down(3);
  EXPECT_TRUE(test_support::wait_until([&] { return document()->viewport != view; }, 30s))
      << "the wheel did not pan the canvas";
}

}  // namespace
