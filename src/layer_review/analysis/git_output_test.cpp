/*
 * Byte strings in the shape of git's output are fed to the readers, and their whole result lists
 * are compared, so order and dropped records are checked along with the values. The small text
 * helpers come first, then the NUL-separated readers, then the patch reader, which depends on both
 * helpers' rules for names and ranges. Broken input sits among good records to show that a reader
 * skips or stops without failing.
 */
#include "layer_review/analysis/git_output.h"

#include <gtest/gtest.h>

#include <string>

namespace layer_review::git_output {
namespace {

using namespace std::string_literals;

TEST(HunkRange, OldSideTextGivesHalfOpenRange) {
  struct Case {
    std::string_view text;
    LineRange range;
  };
  // A missing count means 1, while an unreadable number reads as 0. So "x,3" gives [0, 3), and
  // "5,y" has its count of 0 raised to 1. The end stops at the u32 maximum, which leaves the last
  // range empty.
  const Case cases[] = {
      {"0,0", {0, 1}}, {"12", {12, 13}}, {"12,0", {12, 13}}, {"7,4", {7, 11}},
      {"x,3", {0, 3}}, {"5,y", {5, 6}},  {"", {0, 1}},       {"4294967295,9", {4294967295u, 4294967295u}},
  };
  for (const Case& c : cases) EXPECT_EQ(hunk_range(c.text), c.range) << c.text;
}

TEST(Unquote, UndoesGitsCQuoting) {
  struct Case {
    std::string_view quoted;
    std::optional<std::string> plain;
  };
  // Octal escapes give raw bytes: \303\257 becomes the two bytes of one character. \400 is 256,
  // too big for a byte, and in "trail" the last quote is escaped, so nothing closes the name.
  const Case cases[] = {
      {"b/plain name", "b/plain name"},
      {R"("b/na\303\257ve")", "b/na\xc3\xafve"},
      {R"("b/a\tb\nc")", "b/a\tb\nc"},
      {R"("b/q\"uote\\d")", "b/q\"uote\\d"},
      {R"("b/\a\b\f\r\v")", "b/\a\b\f\r\v"},
      {R"("b/nul\000")", "b/nul"s + '\0'},
      {R"("b/unterminated)", std::nullopt},
      {R"("b/bad\q")", std::nullopt},
      {R"("b/short\30")", std::nullopt},
      {R"("b/big\400")", std::nullopt},
      {R"("b/trail\")", std::nullopt},
      {R"("b/x"y)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(unquote(c.quoted), c.plain) << c.quoted;
}

TEST(NameStatusZ, ReadsKindsAndTakesTheNewNameOfARename) {
  // The s suffix keeps the embedded NULs. A copy (C075) and a type change (T) both read as
  // Modified.
  const std::string bytes = "M\0a -> b\0A\0new\nline\0D\0gone\0R100\0old\0new\0C075\0src\0copy\0T\0t\0"s;
  const std::vector<NameStatus> expected{{ChangeKind::Modified, "a -> b"}, {ChangeKind::Added, "new\nline"},
                                         {ChangeKind::Deleted, "gone"},    {ChangeKind::Renamed, "new"},
                                         {ChangeKind::Modified, "copy"},   {ChangeKind::Modified, "t"}};
  EXPECT_EQ(read_name_status_z(bytes), expected);
  // Cut short inside a rename: what is whole stays.
  EXPECT_EQ(read_name_status_z("M\0a\0R090\0old\0"s), (std::vector<NameStatus>{{ChangeKind::Modified, "a"}}));
  EXPECT_TRUE(read_name_status_z("").empty());
}

TEST(NumstatZ, ReadsCountsAndRenamesAsSeparateFields) {
  // The literal is split before "5" because \05 would be read as one octal escape. An empty third
  // field announces a rename, whose old and new names follow.
  const std::string bytes = "3\t1\ta\tb\0-\t-\timage.png\0" "5\t0\t\0old name\0new name\0" "x\n\0"s;
  const std::vector<NumstatRecord> expected{
      {"a\tb", 3, 1, false}, {"image.png", 0, 0, false}, {"new name", 5, 0, true}};
  EXPECT_EQ(read_numstat_z(bytes), expected);
}

TEST(StatusZ, SkipsTheOldNameOfARename) {
  // Here the new name comes first and the old one ("was") follows as its own field, the reverse of
  // the name-status order.
  const std::string bytes = " M edited\0?? new\tfile\0R  renamed -> x\0was\0A  added\0?\0"s;
  const std::vector<StatusRecord> expected{
      {" M", "edited"}, {"??", "new\tfile"}, {"R ", "renamed -> x"}, {"A ", "added"}};
  EXPECT_EQ(read_status_z(bytes), expected);
  EXPECT_TRUE(expected[1].untracked());
}

TEST(PatchHunks, FollowsHeadersAndUnquotesNames) {
  // The new-side count of 2 in "+9,2" makes the "+++ b/plain-looking" line hunk content, not a
  // header. The tab after "with space" ends the name and is not part of it.
  const std::string patch =
      "diff --git a/plain b/plain\n"
      "--- a/plain\n"
      "+++ b/plain\n"
      "@@ -3,2 +3,0 @@ context\n"
      "-x\n"
      "-y\n"
      "@@ -10 +9,2 @@\n"
      "+++ b/plain-looking added line\n"
      "+z\n"
      "@@ -20 +21 @@\n"
      "diff --git \"a/na\\303\\257ve\" \"b/na\\303\\257ve\"\n"
      "--- \"a/na\\303\\257ve\"\n"
      "+++ \"b/na\\303\\257ve\"\n"
      "@@ -0,0 +1 @@\n"
      "+new\n"
      "diff --git a/with space b/with space\n"
      "--- a/with space\t\n"
      "+++ b/with space\t\r\n"
      "@@ -1 +1 @@\n"
      "diff --git a/gone b/gone\n"
      "--- a/gone\n"
      "+++ /dev/null\n"
      "@@ -1,4 +0,0 @@\n"
      "diff --git a/pic.png b/pic.png\n"
      "Binary files a/pic.png and b/pic.png differ\n"
      "@@ -1 +1 @@ (no header before this one)\n";
  const std::vector<FileHunks> expected{
      {"plain", {{3, 5}, {10, 11}, {20, 21}}}, {"na\xc3\xafve", {{0, 1}}}, {"with space", {{1, 2}}}};
  EXPECT_EQ(read_patch_hunks(patch), expected);
}

TEST(ParseNumstat, TextFormAsTheStatisticsReadIt) {
  // The name is what follows the last tab, so "mid" is dropped from the final line.
  const std::vector<NumstatEntry> expected{
      {"a.rs", 10, 2}, {"image.png", 0, 0}, {"c", 7, 0}, {"{old => new}", 1, 1}, {"last", 0, 4}};
  EXPECT_EQ(parse_numstat("10\t2\ta.rs\n-\t-\timage.png\n+7\tbad\tc\r\nonly\ttwo\n\n"
                          "1\t1\t{old => new}\n\t4\tmid\tlast"),
            expected);
  EXPECT_TRUE(parse_numstat("").empty());
  // One past the u32 maximum counts 0 and is not clamped.
  EXPECT_EQ(numstat_count("4294967296"), 0u);
  EXPECT_EQ(numstat_count("+"), 0u);
  EXPECT_EQ(numstat_count("-1"), 0u);
}

}  // namespace
}  // namespace layer_review::git_output
