/*
 * Checks an edit from reading through typing to saving: which line ends are written back, when a
 * fresh disk copy is taken, and what stays dirty after a save. The tests set area, saving and
 * stale directly and call recompute() themselves, since typing into the area does not update
 * dirty. The last test is separate and covers how media_kind sorts paths.
 */
#include "korvale-desktop/canvas/file_nodes/edit/file_edit.h"

#include <gtest/gtest.h>

#include "files/revision.h"
#include "korvale-desktop/canvas/file_nodes/source.h"

namespace korvale_desktop::canvas::file_nodes {
namespace {

files::TextFile file_of(std::string text) {
  // The revision has to be taken before the next line moves the text away.
  auto rev = files::revision(text);
  return {std::move(text), std::move(rev)};
}

TEST(FileEditTest, LineEndsAreEditedAsLineFeedsAndWrittenBackAsRead) {
  struct Case {
    std::string raw;
    std::string edited;
    bool crlf;
    std::string written;
  };
  // A lone CR is edited as LF and written as LF, because only a CR LF pair sets crlf. One pair is
  // enough for the whole file: "a\r\nb\nc" is written with CR LF on both lines.
  const Case cases[] = {
      {"", "", false, ""},
      {"a\r\nb", "a\nb", true, "a\r\nb"},
      {"a\rb", "a\nb", false, "a\nb"},
      {"a\r\nb\nc", "a\nb\nc", true, "a\r\nb\r\nc"},
      {"a\nb\n", "a\nb\n", false, "a\nb\n"},
  };
  for (const auto& c : cases) {
    FileEdit edit(file_of(c.raw));
    EXPECT_EQ(edit.area.text, c.edited) << c.raw;
    EXPECT_EQ(edit.disk, c.edited) << c.raw;
    EXPECT_EQ(edit.crlf, c.crlf) << c.raw;
    EXPECT_EQ(edit.content(), c.written) << c.raw;
    EXPECT_FALSE(edit.dirty);
  }
}

// A file that ended with a line end still does after text was typed on
// the empty line after it; one that did not is written as it is edited.
TEST(FileEditTest, TheFinalLineEndIsKept) {
  struct Case {
    std::string raw;
    std::string typed;  // at the end
    std::string written;
  };
  const Case cases[] = {
      {"alpha\nbeta\n", "gamma", "alpha\nbeta\ngamma\n"},
      {"alpha\r\nbeta\r\n", "gamma", "alpha\r\nbeta\r\ngamma\r\n"},
      {"alpha\nbeta", "gamma", "alpha\nbetagamma"},
      {"alpha\n", "", "alpha\n"},
  };
  for (const auto& c : cases) {
    FileEdit edit(file_of(c.raw));
    // Cursor and anchor move together so that nothing is selected and the insert lands at the end;
    // a new edit has its caret at the start.
    edit.area.cursor = edit.area.anchor = edit.area.text.size();
    edit.area.insert(c.typed);
    EXPECT_EQ(edit.content(), c.written) << c.raw;
    // Still so after the save and the next edit.
    edit.saved(edit.area.text, "rev-2");
    edit.area.insert("!");
    // "\r\n" is tested first because such a text also ends with "\n". For "alpha\nbeta" neither
    // matches, so the "!" must be the very last character.
    EXPECT_TRUE(edit.content().ends_with(c.written.ends_with("\r\n") ? "!\r\n" : c.written.ends_with("\n") ? "!\n" : "!"))
        << c.raw;
  }
  // Emptied, the file is empty.
  FileEdit emptied(file_of("a\n"));
  // The file did end with a line end, but content() adds none to an empty text.
  emptied.area.reset("");
  EXPECT_EQ(emptied.content(), "");
}

TEST(FileEditTest, DiskCopyReplacesACleanEditAndOnlyMarksADirtyOneStale) {
  FileEdit clean(file_of("one\ntwo\nthree"));
  // Lines and columns count from 0, so this is offset 6, between the w and the o of "two".
  clean.area.cursor = clean.area.anchor = clean.area.offset_at(1, 2);
  clean.take_disk(file_of("ONE\r\nTWO\r\nTHREE"));
  EXPECT_EQ(clean.area.text, "ONE\nTWO\nTHREE");
  EXPECT_EQ(clean.revision, files::revision("ONE\r\nTWO\r\nTHREE"));
  // The first copy had no CR LF; the flag must follow the copy just taken.
  EXPECT_TRUE(clean.crlf);
  EXPECT_EQ(clean.area.position(), (std::pair<size_t, size_t>{1, 2})) << "caret keeps its line and column";

  FileEdit dirty(file_of("base"));
  const auto base_revision = dirty.revision;
  // The caret of a new edit is at the start, which gives "mine base".
  dirty.area.insert("mine ");
  dirty.recompute();
  dirty.take_disk(file_of("theirs"));
  EXPECT_TRUE(dirty.stale);
  EXPECT_EQ(dirty.area.text, "mine base");
  EXPECT_EQ(dirty.revision, base_revision) << "a later save must still see the file changed";
}

TEST(FileEditTest, DiskCopyIsIgnoredWhileSavingOrWhenUnchanged) {
  FileEdit edit(file_of("x"));
  // Set by hand, as a clean edit would not be stale; it shows that the call returns before
  // touching anything.
  edit.stale = true;
  edit.take_disk(file_of("x"));
  EXPECT_TRUE(edit.stale) << "the same revision changes nothing, not even stale";

  edit.saving = true;
  // The edit is clean and the revision is new, so saving alone keeps "y" out.
  edit.take_disk(file_of("y"));
  EXPECT_EQ(edit.area.text, "x");
}

TEST(FileEditTest, SavedKeepsTextTypedDuringTheSaveDirty) {
  FileEdit edit(file_of("a"));
  edit.area.insert("b");
  edit.recompute();
  edit.saving = true;
  // The text as the save took it is "ba"; typing then makes the area "bca". Reporting "ba" as
  // saved must leave the c as an unsaved change.
  const std::string written = edit.area.text;
  edit.area.insert("c");
  edit.recompute();
  edit.saved(written, files::revision(written));
  EXPECT_FALSE(edit.saving);
  EXPECT_TRUE(edit.dirty);

  edit.saving = true;
  // This time the saved text equals the area, so the edit is clean again.
  edit.saved(edit.area.text, files::revision(edit.area.text));
  EXPECT_FALSE(edit.dirty);
  EXPECT_FALSE(edit.stale);
}

TEST(MediaKindTest, ByTheLastComponentsExtension) {
  // Case is ignored, a backslash separates components too, and only the last extension counts. A
  // dot in a folder name, as in "dir.png/readme", or at the start of ".bashrc" makes no media
  // file.
  const std::pair<const char*, MediaKind> cases[] = {
      {"logo.PNG", MediaKind::Image},   {"a/b/photo.jpeg", MediaKind::Image}, {"x\\y.webp", MediaKind::Image},
      {"data.sqlite", MediaKind::Binary}, {"font.woff2", MediaKind::Binary},      {"archive.tar.gz", MediaKind::Binary},
      {"Makefile", MediaKind::Text},      {"main.cpp", MediaKind::Text},          {"dir.png/readme", MediaKind::Text},
      {".bashrc", MediaKind::Text},       {"notes.md", MediaKind::Text},          {"", MediaKind::Text},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(media_kind(path), kind) << path;
}

}  // namespace
}  // namespace korvale_desktop::canvas::file_nodes
