/*
 * Compares the text made by short_id, summary_markdown and reviewer_brief with whole expected
 * strings, so a changed word, blank line or separator fails here. The input is built by hand from
 * plain structs: no repository is read, and ids are arbitrary text that only has to be cut to the
 * right length. The summary tests vary what is passed in, to show which sections appear, which are
 * left out and in what order the entries come.
 */
#include "layer_review/report/report.h"

#include <gtest/gtest.h>

namespace layer_review::report {
namespace {

TEST(ShortId, FirstBytesWhenACharacterStartsThere) {
  EXPECT_EQ(short_id("0123456789abcdef", 7), "0123456");
  EXPECT_EQ(short_id("0123456", 7), "0123456");
  EXPECT_EQ(short_id("abc", 7), "abc");
  // "é" takes bytes 6 and 7, so a cut after 7 bytes would split it. The whole text comes back
  // instead, "z" included, which keeps the result valid UTF-8.
  EXPECT_EQ(short_id("abcdef\xc3\xa9z", 7), "abcdef\xc3\xa9z");  // byte 7 continues "é"
  // Here "é" starts at byte 7, so the cut falls between characters and is made.
  EXPECT_EQ(short_id("abcdefg\xc3\xa9", 7), "abcdefg");
}

// Deliberately not in risk order: the summary has to move old.txt ahead of README.md. The totals
// it must reach are 12 + 2 + 0 = 14 added, 3 + 0 + 5 = 8 removed and one uncommitted file.
const std::vector<FileChange> kFiles{
    {"src/auth/login.rs", ChangeKind::Modified, 12, 3, {{10, 14}}, true},
    {"README.md", ChangeKind::Modified, 2, 0, {{1, 2}}, false},
    {"old.txt", ChangeKind::Deleted, 0, 5, {}, false},
};

TEST(SummaryMarkdown, WholeTextOfASmallReview) {
  // The reviewed layer stands first in one entry and second in the next, and must drop out of
  // "also changed in" in both. other.txt doesn't name it at all, so no line may appear for that
  // path. The last flag picks the wording: same lines with a warning sign, or other lines.
  const std::vector<Overlap> overlaps{
      {"src/auth/login.rs", {"Fix login", "Docs"}, true},
      {"README.md", {"Docs", "Fix login", "Tests"}, false},
      {"other.txt", {"Docs", "Tests"}, true},
  };
  // Docs has a snapshot and gets a diff command. Tests has none, yet stays listed with a sentence
  // in place of the command.
  const std::vector<OtherLayer> others{
      {"Docs", "fedcba9876543210fedc", {"README.md", "src/auth/login.rs"}, "aaaabbbbccccddddeeee"},
      {"Tests", "1111", {"README.md"}, std::nullopt},
  };
  // The base is cut to 7 characters in the heading line, but both ids in a diff command are cut to
  // 12.
  EXPECT_EQ(summary_markdown("Fix login", "0123456789abcdef0123", kFiles, overlaps, others),
            "# Review: Fix login\n"
            "\n"
            "Base `0123456` \u00b7 3 files \u00b7 +14 \u22128 \u00b7 1 uncommitted\n"
            "\n"
            "## Collisions with other layers\n"
            "\n"
            "- \u26a0 `src/auth/login.rs`: also changed in Docs, on the same lines; merging will likely conflict\n"
            "- `README.md`: also changed in Docs, Tests, on other lines\n"
            "\n"
            "## Changes, riskiest first\n"
            "\n"
            "- `src/auth/login.rs` (modified, +12 \u22123, uncommitted): touches authentication\n"
            "- `old.txt` (deleted, +0 \u22125): deletes a file\n"
            "- `README.md` (modified, +2 \u22120)\n"
            "\n"
            "## What the other layers change\n"
            "\n"
            "Work in two layers can depend on each other without touching the same file. Each command shows that "
            "layer's changes, uncommitted ones included.\n"
            "\n"
            "- **Docs**: `README.md`, `src/auth/login.rs`. Read it with `git diff fedcba987654 aaaabbbbcccc`\n"
            "- **Tests**: `README.md`. Korvale couldn't take a copy of its work to diff.\n"
            "\n"
            "## Findings\n"
            "\n");
}

TEST(SummaryMarkdown, NoChangesIsOneSentence) {
  // An overlap and another layer are passed in, yet neither shows: without changes the text ends
  // after one sentence, with no Findings heading either.
  EXPECT_EQ(summary_markdown("Empty", "abc", {}, {{"x", {"Empty", "B"}, true}}, {{"B", "b", {"x"}, "s"}}),
            "# Review: Empty\n\nNo changes since the base commit `abc` yet.\n");
}

TEST(SummaryMarkdown, OneFileNoCollisionsManyOtherFiles) {
  OtherLayer busy{"Busy", "0123456789abcdef", {}, "fedcba9876543210"};
  // 23 files against a limit of 20 shown: f0 to f19 are listed and the remaining 3 are only
  // counted.
  for (int k = 0; k < 23; ++k) busy.files.push_back("f" + std::to_string(k));
  std::string listed;
  for (int k = 0; k < 20; ++k) listed += "`f" + std::to_string(k) + "`, ";
  // The overlap names only B and C, so the collisions section goes, heading included. A single
  // file reads "1 file", and the uncommitted count is left out when it is zero.
  EXPECT_EQ(summary_markdown("One", "0123456789", {kFiles[1]}, {{"x", {"B", "C"}, true}}, {busy}),
            "# Review: One\n\nBase `0123456` \u00b7 1 file \u00b7 +2 \u22120\n\n"
            "## Changes, riskiest first\n\n- `README.md` (modified, +2 \u22120)\n\n"
            "## What the other layers change\n\n"
            "Work in two layers can depend on each other without touching the same file. Each command shows that "
            "layer's changes, uncommitted ones included.\n\n"
            "- **Busy**: " + listed + "and 3 more. Read it with `git diff 0123456789ab fedcba987654`\n\n"
            "## Findings\n\n");
}

TEST(ReviewerBrief, OtherLayersTextOnlyWithTheFlag) {
  const std::string start =
      "Review the changes in this layer before they merge. The connected note \"Review: Fix login\" lists them, "
      "riskiest first, and any collisions with other layers. Read the diff with `git diff 0123456` (it includes "
      "uncommitted work) and the commits with `git log 0123456..HEAD`.";
  // Each piece after the first begins with its own space, since they are joined with nothing
  // between them.
  const std::string others =
      " The note also lists what the other layers change, with a `git diff` command for each: read those diffs too. "
      "Look for changes that only work together, even in different files: an API, payload, schema, config key or "
      "shared type that this layer changes and another layer uses or changes, or the other way round. Name each "
      "mismatch with the files on both sides.";
  const std::string end =
      " Do not change any files. Append your findings to the note with `korvale note append \"Review: Fix login\" "
      "<findings>`: what must change before merging (with file:line), risks, and missing tests, most important "
      "first. Finish with a one-line verdict.";
  // The flag only inserts the middle piece. What comes before and after must be identical in both
  // forms.
  EXPECT_EQ(reviewer_brief("Review: Fix login", "0123456789abcdef", false), start + end);
  EXPECT_EQ(reviewer_brief("Review: Fix login", "0123456789abcdef", true), start + others + end);
}

}  // namespace
}  // namespace layer_review::report
