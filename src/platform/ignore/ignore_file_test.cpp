#include "platform/ignore/ignore_file.h"

#include <gtest/gtest.h>

namespace ignore {
namespace {

TEST(IgnoreFileParse, ReadsTheLineForms) {
  const auto file = IgnoreFile::parse(
      "\xEF\xBB\xBF# comment\n\n*.log\r\n!keep.log\nbuild/\n/top\nsrc/gen\n\\#hash\n\\!bang\ntrail\\ \nspaces   "
      "\n!\n/\n");
  const std::vector<Pattern> expected = {
      {"*.log", false, false, false},   {"keep.log", true, false, false},  {"build", false, true, false},
      {"top", false, false, true},      {"src/gen", false, false, true},   {"\\#hash", false, false, false},
      {"\\!bang", false, false, false}, {"trail\\ ", false, false, false}, {"spaces", false, false, false},
  };
  EXPECT_EQ(file.patterns(), expected);
}

TEST(IgnoreFileVerdict, TheLastMatchingLineDecides) {
  const auto file = IgnoreFile::parse("*.log\n!keep.log\nbuild/\n/top.txt\n");
  EXPECT_EQ(file.verdict("x.log", false), Verdict::Ignore);
  EXPECT_EQ(file.verdict("a/b/x.log", false), Verdict::Ignore);
  EXPECT_EQ(file.verdict("a/keep.log", false), Verdict::Keep);
  EXPECT_EQ(file.verdict("build", true), Verdict::Ignore);
  EXPECT_EQ(file.verdict("build", false), Verdict::None);
  EXPECT_EQ(file.verdict("top.txt", false), Verdict::Ignore);
  EXPECT_EQ(file.verdict("a/top.txt", false), Verdict::None);
  EXPECT_EQ(file.verdict("readme", false), Verdict::None);
}

}  // namespace
}  // namespace ignore
