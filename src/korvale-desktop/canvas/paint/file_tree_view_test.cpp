/*
 * Checks what a file tree or project file node shows, in three layers: the line helpers in
 * file_lines, the content that file_part() puts in a NodeFrame, and the glyphs, boxes and pictures
 * painted from that frame. The frame tests change one FileNodeData step by step and build the
 * frame again after each change, so later checks rest on the state left by earlier ones. The paint
 * tests hand such a frame to a probe painter at fixed bounds and look for primitives by area and
 * colour.
 */
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/paint/file_tree_view.h"
#include "korvale-desktop/canvas/paint/frame_build/file_lines.h"
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"
#include "korvale-desktop/testing/paint_probe.h"

namespace korvale_desktop::canvas::paint {
namespace {

using model::NodeKind;
using node_views::LineKind;
using node_views::MediaContent;
using node_views::TextContent;
using node_views::TreeContent;

TEST(FileLines, DiffLinesAreColouredByTheirStart) {
  // The pairs sit on the borders between kinds. Three signs make a file header while one or two
  // make an added or removed line, so the longer prefix has to win. A hunk needs two @ signs, and
  // "index" counts as a header only with more after it.
  const std::pair<std::string_view, LineKind> cases[] = {
      {"+++ b/a.txt", LineKind::Header},
      {"--- a/a.txt", LineKind::Header},
      {"++", LineKind::Added},
      {"@@", LineKind::Hunk},
      {"@@ -1 +1 @@", LineKind::Hunk},
      {"@", LineKind::Plain},
      {"-", LineKind::Removed},
      {"index", LineKind::Plain},
      {"index 3f2..9a1", LineKind::Header},
      {"diff --git a b", LineKind::Header},
      {"new file mode", LineKind::Header},
      {"deleted file mode", LineKind::Header},
      {"", LineKind::Plain},
      {" context", LineKind::Plain},
      {"+added", LineKind::Added},
  };
  for (const auto& [line, kind] : cases) EXPECT_EQ(file_lines::diff_kind(line), kind) << line;
}

TEST(FileLines, TextLinesAreNumberedInTheWholeFile) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line\t" + std::to_string(i) + "\r\n";
  const auto lines = file_lines::text_lines(text, 40, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 41u);
  EXPECT_EQ(lines[0].text, "line    41");  // the tab as four blanks, no CR
  EXPECT_EQ(lines[2].number, 43u);
  EXPECT_EQ(file_lines::text_lines(text, 58, 10).size(), 2u);
  // Skipping one line drops the hunk header, which leaves "-a" and "+b" out of the five asked for.
  const auto diff = file_lines::diff_lines("@@ -1 +1 @@\n-a\n+b\n", 1, 5);
  ASSERT_EQ(diff.size(), 2u);
  EXPECT_FALSE(diff[0].number);
  EXPECT_EQ(diff[0].kind, LineKind::Removed);
}

TEST(FileLines, SizesAndExtensions) {
  // Kilobytes are shown whole, so 1536 bytes, which is 1.5 KB, reads "2 KB". Larger units keep one
  // decimal for small values such as 5.0 MB, and drop it by 20 MB.
  const std::pair<uint64_t, std::string_view> sizes[] = {
      {1, "1 byte"},          {0, "0 bytes"},         {1023, "1023 bytes"},   {1536, "2 KB"},
      {5ull << 20, "5.0 MB"}, {20ull << 20, "20 MB"}, {3ull << 30, "3.0 GB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(file_lines::size_text(bytes), text) << bytes;
  EXPECT_EQ(file_lines::extension_label("img/Shot.png"), "PNG");
  // The only dot is in the folder's name, so the extension must be looked for after the last
  // slash.
  EXPECT_EQ(file_lines::extension_label("v1.2/Makefile"), "");
}

// ---- frames

model::StoredNode file_node(NodeKind kind, float height = 400) {
  return app_core::fixture::node(3, kind, "f", 0, 0, 400, height);
}

files::Entry entry(std::string path, bool dir) {
  files::Entry e;
  // Without a slash rfind() gives npos, and adding 1 wraps to 0, so the whole path becomes the
  // name. The name has to be taken before the path is moved away on the next line.
  e.name = path.substr(path.rfind('/') + 1);
  e.path = std::move(path);
  e.dir = dir;
  return e;
}

file_nodes::TreeState tree_state() {
  file_nodes::TreeState t;
  // Listings are keyed by folder path, with "" for the root. "docs" has no listing of its own, and
  // the tests leave it closed.
  t.listings[""].entries = {entry("src", true), entry("docs", true), entry("README.md", false)};
  t.listings["src"].entries = {entry("src/main.cpp", false), entry("src/util.cpp", false)};
  t.badges["README.md"] = files::Badge::Modified;
  t.loaded = file_nodes::Clock::now();
  return t;
}

TreeContent tree_of(const model::StoredNode& n, const FileNodeData& d) {
  node_views::NodeFrame f;
  file_part(n, d, f);
  // Both accesses throw on a mismatch, so a frame with no content or with content of another type
  // fails the test.
  return std::get<TreeContent>(f.content.value());
}

TEST(FileFrames, TreeRowsMessagesAndLabel) {
  model::StoredNode n = file_node(NodeKind::FileTree);
  n.file_tree_expanded = {"src"};
  const file_nodes::TreeState t = tree_state();
  FileNodeData d;
  d.folder = "/home/me/web/";
  d.tree = &t;
  TreeContent c = tree_of(n, d);
  EXPECT_EQ(c.label, "web");
  EXPECT_FALSE(c.message);
  // The open folder's children follow it directly: src, main.cpp, util.cpp, docs, README.md. That
  // puts the badged README.md at index 4.
  ASSERT_EQ(c.rows.size(), 5u);
  EXPECT_TRUE(c.rows[0].open);
  EXPECT_EQ(c.rows[1].name, "main.cpp");
  EXPECT_EQ(c.rows[1].depth, 1u);
  EXPECT_EQ(c.rows[4].badge, files::Badge::Modified);

  file_nodes::TreeState scrolled = t;
  // The scroll counts rows, not pixels: 2 skips src and main.cpp, so util.cpp comes first.
  scrolled.scroll = 2;
  d.tree = &scrolled;
  n.height = 32 + 26 + 8 + 2 * 20;  // room for two rows
  c = tree_of(n, d);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[0].name, "util.cpp");

  file_nodes::TreeState empty;
  // The subscript alone adds an empty listing for the root. That tells a folder that was read and
  // has no entries from one still being read.
  empty.listings[""];
  file_nodes::TreeState failed;
  failed.error = "permission denied";
  struct Case {
    const file_nodes::TreeState* tree;
    std::optional<std::string> blocked;
    std::optional<std::string> message;
  };
  // The last case pairs a tree that has rows with a blocked text, to show that the blocked text
  // wins.
  const Case cases[] = {
      {nullptr, {}, "Reading files…"},
      {&empty, {}, "This folder is empty."},
      {&failed, {}, "permission denied"},
      {&t, "Open a project folder to see its files.", "Open a project folder to see its files."},
  };
  for (const Case& k : cases) {
    d.tree = k.tree;
    d.blocked = k.blocked;
    EXPECT_EQ(tree_of(n, d).message, k.message);
  }
  // The loop leaves d.blocked set, so the label checks from here on also show that a blocked tree
  // keeps its label.
  d.folder = "~";
  EXPECT_EQ(tree_of(n, d).label, "Project");
  // A layer's checkout is a folder named by the layer's id: the tree goes
  // by the layer's name.
  d.folder = "/home/me/.korvale/layers/34becdd8917e4a9bb11fa3c1098955a8";
  d.folder_name = "Fix login";
  EXPECT_EQ(tree_of(n, d).label, "Fix login");
  // A root set on the node itself names the tree, even ahead of folder_name.
  n.file_tree_root = "src";
  EXPECT_EQ(tree_of(n, d).label, "src");
}

node_views::FileContent file_of(const model::StoredNode& n, const FileNodeData& d) {
  node_views::NodeFrame f;
  file_part(n, d, f);
  return f.content.value();
}

TEST(FileFrames, ProjectFileTextDiffEditAndPlaceholders) {
  // The height is the 66 units around the rows plus three rows of 20, so at most three lines are
  // shown.
  model::StoredNode n = file_node(NodeKind::ProjectFile, 32 + 26 + 8 + 3 * 20);
  FileNodeData d;
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).message, "No file. Open one from a file tree.");
  n.project_file_path = "src/main.cpp";
  // A path without a FileState means the file has not been read yet.
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).message, "Reading…");

  file_nodes::FileState fs;
  // Five lines scrolled by one, with room for three, show b, c and d, numbered 2 to 4.
  fs.text = files::TextFile{"a\nb\nc\nd\ne\n", "r1"};
  fs.scroll = 1;
  fs.badge = files::Badge::Added;
  d.file = &fs;
  TextContent t = std::get<TextContent>(file_of(n, d));
  ASSERT_EQ(t.lines.size(), 3u);
  EXPECT_EQ(t.lines[0].number, 2u);
  EXPECT_EQ(t.lines[0].text, "b");
  EXPECT_EQ(t.badge, files::Badge::Added);

  // The text is emptied but still present, so this is a file that was read and has nothing in it,
  // not one still being read.
  fs.text->text.clear();
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).message, "The file is empty. Click here to write in it.");

  fs.mode = 1;
  // A diff of blanks and line breaks alone counts as no diff. The mode then picks the message, so
  // the same text gives another one for staged changes below.
  fs.diff = " \n";
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).message, "No unstaged changes.");
  fs.mode = 2;
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).message, "Nothing staged.");
  // The scroll of 1 still holds and hides the "diff --git" line, so the three rows left begin with
  // the hunk header.
  fs.diff = "diff --git a b\n@@ -1 +1 @@\n-a\n+b\n";
  t = std::get<TextContent>(file_of(n, d));
  EXPECT_EQ(t.mode, 2);
  ASSERT_EQ(t.lines.size(), 3u);
  EXPECT_EQ(t.lines[0].kind, LineKind::Hunk);

  fs.mode = 0;
  // From here the lines come from the edit's own text, while fs.text is still the emptied one. The
  // "!" lands in the first line, since the second still reads "y" below.
  fs.edit.emplace(files::TextFile{"x\ny", "r1"});
  fs.edit->area.insert("!");
  fs.edit->recompute();
  d.editing = true;
  t = std::get<TextContent>(file_of(n, d));
  EXPECT_EQ(t.status, "Unsaved");
  ASSERT_EQ(t.lines.size(), 1u);  // scrolled past the first line
  EXPECT_EQ(t.lines[0].number, 2u);
  EXPECT_EQ(t.lines[0].text, "y");
  // The flags pile up from here to show their order: stale hides "Unsaved", and saving then hides
  // "Changed on disk".
  fs.edit->stale = true;
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).status, "Changed on disk");
  fs.edit->saving = true;
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).status, "Saving…");

  // An error replaces the content even during an edit, and the blocked text set next wins over the
  // error.
  fs.error = "no such file";
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).message, "no such file");
  d.blocked = "This canvas has no project folder on its host.";
  EXPECT_EQ(std::get<TextContent>(file_of(n, d)).message, d.blocked);
}

TEST(FileFrames, PicturesAndOtherFiles) {
  model::StoredNode n = file_node(NodeKind::ProjectFile);
  n.project_file_path = "shots/a.png";
  FileNodeData d;
  // The path's extension alone selects picture content, before anything has been read.
  MediaContent m = std::get<MediaContent>(file_of(n, d));
  EXPECT_EQ(m.label, "PNG");
  EXPECT_EQ(m.message, "Reading…");

  file_nodes::FileState fs;
  // Media with neither an image nor a message of its own falls back to a general message, while
  // the label is built from the pixel size and the byte size.
  fs.media = file_nodes::Media{};
  fs.media->size = 1536;
  fs.media->pixels = std::pair<uint32_t, uint32_t>{100, 50};
  d.file = &fs;
  m = std::get<MediaContent>(file_of(n, d));
  EXPECT_EQ(m.label, "PNG · 100 × 50 · 2 KB");
  EXPECT_EQ(m.message, "This image can't be shown.");
  fs.media->message = "bad header";
  EXPECT_EQ(std::get<MediaContent>(file_of(n, d)).message, "bad header");
  // The pixel list holds 100 × 50 = 5000 values, one for each pixel. "bad header" is still set, so
  // the check below shows that an image suppresses the message.
  fs.media->image = gui::Image::from_pixels(100, 50, std::vector<uint32_t>(5000, 0xff00ff00));
  m = std::get<MediaContent>(file_of(n, d));
  EXPECT_FALSE(m.message);
  EXPECT_TRUE(m.image);

  n.project_file_path = "build/app.bin";
  // With no FileState this does not say "Reading…" as the picture did: for such a file the message
  // needs only its path.
  d.file = nullptr;
  EXPECT_EQ(std::get<MediaContent>(file_of(n, d)).message,
            "Not a text file. Double-click to open it in its app. Agents read it at build/app.bin.");
  // A file on another host gets no offer to open it by double-click, and the text names the host
  // instead.
  d.remote_host = "gpu-box";
  EXPECT_EQ(std::get<MediaContent>(file_of(n, d)).message,
            "Not a text file. It is on gpu-box, where agents read it at build/app.bin.");
}

// ---- painted

node_views::NodeFrame framed(const model::StoredNode& n, const FileNodeData& d) {
  // Kind and title are copied by hand because file_part() is only relied on for the content. The
  // rect stays at its default, since each test gives the painter its bounds directly.
  node_views::NodeFrame f;
  f.kind = n.kind;
  f.title = n.title;
  file_part(n, d, f);
  return f;
}

TEST(FilePaint, TreeRowsWithMarksBadgesAndTheEnteredOutline) {
  probe::Painter p;
  model::StoredNode n = file_node(NodeKind::FileTree);
  n.file_tree_expanded = {"src"};
  const file_nodes::TreeState t = tree_state();
  FileNodeData d;
  d.folder = "/home/me/web";
  d.tree = &t;
  d.entered = true;
  const gui::Bounds at{{100, 100}, {400, 400}};
  const auto& prims = p.paint(framed(n, d), at, 1);
  // Five rows from y + 62, 20 apart; folders in text, files in text_secondary.
  EXPECT_GT(probe::glyphs(prims, {{100, 162}, {360, 20}}, p.colour(p.palette.text)), 2u);  // ▾ src
  EXPECT_GT(probe::glyphs(prims, {{120, 182}, {340, 40}}, p.colour(p.palette.text_secondary)), 10u);
  // Five rows of 20 from y 162 end at 262, so this area begins exactly where the rows stop.
  EXPECT_EQ(probe::glyphs(prims, {{100, 262}, {400, 200}}), 0u);  // nothing under the last row
  // README.md is the fifth row, at 162 + 4 × 20 = 242, and its badge sits near the right edge.
  EXPECT_EQ(probe::glyphs(prims, {{464, 242}, {26, 20}}, p.colour(p.palette.warning_fill)), 1u);  // "M"
  EXPECT_GT(probe::glyphs(prims, {{100, 132}, {300, 26}}, p.colour(p.palette.text_muted)), 2u);   // the label
  bool outline = false;
  // The entered outline is recognised as a quad without a background, on exactly the node's
  // bounds, with the accent border at 0.7 of its alpha.
  for (const gui::Primitive& prim : prims) {
    const auto* q = std::get_if<gui::QuadPrim>(&prim.kind);
    if (q && !q->background && q->bounds == at && probe::same(q->border_color, p.colour(p.palette.accent).fade(0.7f))) {
      outline = true;
    }
  }
  EXPECT_TRUE(outline);
}

TEST(FilePaint, TextWithLineNumbersAndDiffsWithBands) {
  probe::Painter p;
  model::StoredNode n = file_node(NodeKind::ProjectFile);
  n.project_file_path = "src/main.cpp";
  file_nodes::FileState fs;
  fs.text = files::TextFile{"int main() {\n  return 0;\n}\n", "r1"};
  FileNodeData d;
  d.file = &fs;
  const gui::Bounds at{{100, 100}, {600, 400}};
  const gui::Bounds gutter{{100, 162}, {48, 60}}, text{{150, 162}, {500, 60}};
  auto prims = p.paint(framed(n, d), at, 1);
  EXPECT_EQ(probe::glyphs(prims, gutter, p.colour(p.palette.text_faint)), 3u);  // 1, 2, 3
  // The first line has 12 characters even with its blanks, so more than 12 glyphs can only be
  // reached with the later lines painted too.
  EXPECT_GT(probe::glyphs(prims, text, p.colour(p.palette.text)), 12u);
  // The six tabs, "Text" highlighted.
  EXPECT_EQ(probe::boxes(prims, {{100, 132}, {70, 26}}, p.colour(p.palette.accent).fade(0.18f)), 1u);
  EXPECT_GT(probe::glyphs(prims, {{168, 132}, {310, 26}}, p.colour(p.palette.text_muted)), 20u);

  fs.mode = 1;
  fs.diff = "@@ -1 +1 @@\n-old\n+new\n";
  prims = p.paint(framed(n, d), at, 1);
  EXPECT_EQ(probe::glyphs(prims, gutter, p.colour(p.palette.text_faint)), 0u);  // no gutter
  // The hunk header takes the row at 162, so "-old" is at 182 and "+new" at 202. Each band spans
  // the node's full width of 600.
  EXPECT_EQ(probe::boxes(prims, {{100, 182}, {600, 20}}, p.colour(p.palette.danger_fill).fade(0.12f)), 1u);
  EXPECT_EQ(probe::boxes(prims, {{100, 202}, {600, 20}}, p.colour(p.palette.success_fill).fade(0.12f)), 1u);
  EXPECT_EQ(probe::glyphs(prims, {{110, 202}, {100, 20}}, p.colour(p.palette.success_subtle_on)), 4u);  // "+new"
}

// A fitted canvas (Ctrl+1 on many nodes lands near a third) still shows a
// tree's names and a file's first lines, at the smallest size that reads.
TEST(FilePaint, ReducedDetailShowsATreesNamesAndAFilesFirstLines) {
  probe::Painter p;
  const float zoom = 0.35f;
  // Guards the test itself: if 0.35 no longer gave level 1, the checks below would be testing
  // another level of detail.
  ASSERT_EQ(level_of_detail(zoom), 1);
  model::StoredNode tree = file_node(NodeKind::FileTree);
  tree.file_tree_expanded = {"src"};
  const file_nodes::TreeState t = tree_state();
  FileNodeData d;
  d.folder = "/home/me/web";
  d.tree = &t;
  const gui::Bounds at{{100, 100}, {168, 168}};  // a 480-unit node at that zoom
  const gui::Bounds body{{100, 114}, {168, 150}};
  const auto& prims = p.paint(framed(tree, d), at, zoom);
  EXPECT_GT(probe::glyphs(prims, body, p.colour(p.palette.text)), 2u);             // src
  EXPECT_GT(probe::glyphs(prims, body, p.colour(p.palette.text_secondary)), 10u);  // its files

  model::StoredNode file = file_node(NodeKind::ProjectFile);
  file.project_file_path = "src/main.cpp";
  file_nodes::FileState fs;
  fs.text = files::TextFile{"int main() {\n  return 0;\n}\n", "r1"};
  FileNodeData f;
  f.file = &fs;
  const auto& lines = p.paint(framed(file, f), at, zoom);
  // As at full detail, more than 12 glyphs means that more than the first line is shown.
  EXPECT_GT(probe::glyphs(lines, body, p.colour(p.palette.text)), 12u);
}

TEST(FilePaint, PicturesFitTheirAreaAndMessagesShowInPlaceOfContent) {
  probe::Painter p;
  model::StoredNode n = file_node(NodeKind::ProjectFile);
  n.project_file_path = "a.png";
  file_nodes::FileState fs;
  fs.media = file_nodes::Media{};
  fs.media->image = gui::Image::from_pixels(100, 50, std::vector<uint32_t>(5000, 0xff00ff00));
  FileNodeData d;
  d.file = &fs;
  auto pics = probe::pictures(p.paint(framed(n, d), {{0, 0}, {400, 400}}, 1));
  ASSERT_EQ(pics.size(), 1u);
  // The picture's centre is at (200, 225), lower than the node's own centre, because the header
  // and the label band take the top 58 units.
  EXPECT_EQ(pics[0], (gui::Bounds{{150, 58 + 142}, {100, 50}}));  // own size, centred
  pics = probe::pictures(p.paint(framed(n, d), {{0, 0}, {200, 200}}, 0.5f));
  ASSERT_EQ(pics.size(), 1u);
  // The picture's own size follows the zoom: 100 × 50 at 0.5 is 50 × 25.
  EXPECT_EQ(pics[0].size, (gui::Size{50, 25}));
  pics = probe::pictures(p.paint(framed(n, d), {{0, 0}, {160, 160}}, 0.4f));  // level 1 still shows it
  EXPECT_EQ(pics.size(), 1u);

  model::StoredNode tree = file_node(NodeKind::FileTree);
  // No tree is set, only the blocked text, so the message has to appear at the top of the body
  // with nothing painted below it.
  FileNodeData blocked;
  blocked.blocked = "Open a project folder to see its files.";
  const auto& prims = p.paint(framed(tree, blocked), {{0, 0}, {400, 400}}, 1);
  EXPECT_GT(probe::glyphs(prims, {{0, 68}, {400, 40}}, p.colour(p.palette.text_faint)), 20u);
  EXPECT_EQ(probe::glyphs(prims, {{0, 110}, {400, 290}}), 0u);
}

}  // namespace
}  // namespace korvale_desktop::canvas::paint
