// The pure note rules: local note file paths, the grow rule and the
// suggested file names of "Save note as file…".
#include "korvale-desktop/canvas/notes/rules/note_rules.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

using test_support::TempDir;

// Runs every case against an empty temporary state folder, so an accepted path need not exist
// beforehand.
TEST(NoteRules, LocalFilesStayInsideTheirWorkspaceFolder) {
  TempDir temp;
  const auto state = temp.path();
  struct Case {
    std::string key;
    std::uint64_t node;
    std::optional<std::string> note_path;
    std::optional<std::string> file;  // relative to the state folder; none: refused
  };
  // The first two cases take the default name, the next two a note_path, one of them with "." and
  // a doubled slash to be normalised. The refusals cover climbing out, an absolute path, an empty
  // note_path, a workspace of ".." and a key without a colon.
  const std::vector<Case> cases = {
      {"ws1:main", 42, std::nullopt, "workspaces/ws1/notes/main/42.md"},
      {"ws1:c1@review", 7, std::nullopt, "workspaces/ws1/notes/c1@review/7.md"},
      {"ws1:main", 42, "docs/plan.md", "workspaces/ws1/docs/plan.md"},
      {"ws1:main", 42, "./docs//plan.md", "workspaces/ws1/docs/plan.md"},
      {"ws1:main", 42, "../../etc/passwd", std::nullopt},
      {"ws1:main", 42, "docs/../../other/x.md", std::nullopt},
      {"ws1:main", 42, "/etc/passwd", std::nullopt},
      {"ws1:main", 42, "", std::nullopt},
      {"..:main", 42, std::nullopt, std::nullopt},
      {"main", 42, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto file = note_rules::local_file(state, c.key, model::NodeId{c.node}, c.note_path);
    if (c.file) {
      // ASSERT stops the test here, since the next line dereferences the result.
      ASSERT_TRUE(file) << c.key << " " << c.note_path.value_or("-") << ": " << file.error();
      EXPECT_EQ(*file, state / *c.file) << c.key << " " << c.note_path.value_or("-");
    } else {
      EXPECT_FALSE(file) << c.key << " " << c.note_path.value_or("-") << " gave " << file->string();
    }
  }
  // The table shows only that this key is refused; the message is pinned here.
  EXPECT_EQ(note_rules::local_file(state, "main", model::NodeId{1}, std::nullopt).error(), "no canvas id");
  // Checked after the loop, so it holds for the accepted paths as well.
  EXPECT_FALSE(std::filesystem::exists(state / "workspaces")) << "naming a note creates nothing";
}

TEST(NoteRules, ANoteIsNotNamedThroughASymbolicLink) {
  TempDir temp;
  std::filesystem::create_directories(temp / "workspaces/ws1");
  std::filesystem::create_directories(temp / "elsewhere");
  // The link stands where the default name has its "notes" folder, and its target is a real
  // directory, so a dangling link is not what causes the refusal.
  std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "workspaces/ws1/notes");
  EXPECT_FALSE(note_rules::local_file(temp.path(), "ws1:main", model::NodeId{42}, std::nullopt));
}

// The note style stays at its defaults, so these notes measure at scale 1 with 6.6 wide
// characters. grown_height does not read the height given here.
model::StoredNode note(float width, float height) {
  model::StoredNode node;
  node.kind = model::NodeKind::MarkdownNote;
  node.width = width;
  node.height = height;
  return node;
}

TEST(NoteRules, NotesGrowToTheirTextInRowsOf24Units) {
  using model::node::NoteTextSize;
  struct Case {
    std::string what;
    model::StoredNode node;
    std::string text;
    float height;
  };
  // 24 characters would fit the 26 columns of the default font; at 23 columns they take two rows,
  // 2 × 18 + 54 = 90, rounded up to 96.
  auto mono = note(200, 100);
  mono.note_style.mono = true;
  auto large = note(200, 100);
  large.note_style.text_size = NoteTextSize::Large;
  // One row needs exactly 18 + 54 = 72, so 72 against 96 tells one row from two. The "###" case
  // would wrap if its six leading characters counted. The 100000 characters make 3847 rows, far
  // beyond the cap.
  const std::vector<Case> cases = {
      // 26 columns, 3 rows: 18 × 3 + 54 = 108, rounded up to 120.
      {"heading, blank line, word", note(200, 100), "# Title\n\nabcd", 120},
      {"a final line end adds no row", note(200, 100), "# Title\n\nabcd\n", 120},
      {"27 characters wrap", note(200, 100), std::string(27, 'x'), 96},
      {"marks and blanks of a heading do not count", note(200, 100), "###   " + std::string(26, 'x'), 72},
      // mono: floor(176 / 7.5) = 23 columns.
      {"mono has wider characters", mono, std::string(24, 'x'), 96},
      // large: scale 1.2, floor(176 / 7.92) = 22 columns; 1.2 × 18 × 2 + 54 = 97.2.
      {"large text", large, std::string(23, 'x'), 120},
      {"narrow notes keep 8 columns", note(10, 100), std::string(9, 'x'), 96},
      {"long notes stop at 960", note(200, 100), std::string(100000, 'x'), 960},
  };
  // Exact comparison of floats works because every result is a whole multiple of 24.
  for (const auto& c : cases) EXPECT_EQ(note_rules::grown_height(c.node, c.text), c.height) << c.what;
  // These are 52 bytes, so a count of bytes would give two rows and 96.
  std::string accents;
  for (int i = 0; i < 26; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(note_rules::grown_height(note(200, 100), accents), 72) << "26 two-byte characters fit one row";
}

TEST(NoteRules, SuggestedNamesAreCleanedForEveryFileSystem) {
  // The literals are split after each hex escape because the escape would otherwise take in
  // following letters such as the "be" of "bell". The device names keep their own spelling behind
  // "Note ", as only the comparison ignores case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Plan", "Plan.md"},
      {"Plan: next steps", "Plan next steps.md"},
      {"a*b?c\"d<e>f", "a b c d e f.md"},
      {"src/main\\part|two", "src-main-part-two.md"},
      {"  lots   of\tspace \n ", "lots of space.md"},
      {"tab\x01" "bell\x7f" "c1\xC2\x85" "end", "tab bell c1 end.md"},
      {"Notes.MD", "Notes.md"},
      {"Notes.md.md", "Notes.md.md"},
      {"...dots around...", "dots around.md"},
      {"", "Note.md"},
      {"   ", "Note.md"},
      {"....", "Note.md"},
      {"::", "Note.md"},
      {"con", "Note con.md"},
      {"CON.txt", "Note CON.txt.md"},
      {"Aux .x", "Note Aux .x.md"},
      {"lpt9", "Note lpt9.md"},
      {"COM1", "Note COM1.md"},
      {"COM10", "COM10.md"},
      {"console", "console.md"},
      {"Écrire l'été", "Écrire l'été.md"},
  };
  for (const auto& [title, name] : cases) EXPECT_EQ(file_nodes::note_file_name(title), name) << title;

  // The title has 119 + 1 + 30 = 150 characters; its 120th is the blank, so 119 remain.
  const std::string long_title = fmt::format("{} {}", std::string(119, 'a'), std::string(30, 'b'));
  EXPECT_EQ(file_nodes::note_file_name(long_title), fmt::format("{}.md", std::string(119, 'a')))
      << "cut at 120 characters, the blank left at the cut trimmed";
  // 150 characters are 300 bytes here and the kept 120 are 240, so a cut at 120 bytes would leave
  // only 60 characters.
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
  std::string kept;
  for (int i = 0; i < 120; ++i) kept += "\xC3\xA9";
  EXPECT_EQ(file_nodes::note_file_name(accented), kept + ".md") << "120 characters, not bytes";
}

}  // namespace
}  // namespace korvale_desktop::canvas
