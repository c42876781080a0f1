#include "layer_review/analysis/line_count.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support/test_support.h"

namespace layer_review::line_count {
namespace {

std::uint32_t whole(std::string_view bytes) {
  LineCounter counter;
  counter.feed(bytes);
  return counter.finish();
}

std::uint32_t byte_by_byte(std::string_view bytes) {
  LineCounter counter;
  for (size_t k = 0; k < bytes.size(); ++k) counter.feed(bytes.substr(k, 1));
  return counter.finish();
}

TEST(LineCounter, CountsLinesOfUtf8TextFedInAnyChunks) {
  struct Case {
    std::string_view bytes;
    std::uint32_t lines;
  };
  const Case cases[] = {
      {"", 0},
      {"\n", 1},
      {"a", 1},
      {"a\nb\nc\n", 3},
      {"a\nb\nc", 3},
      {"\n\n\n", 3},
      {"na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80\n", 1},
      {"caf\xe9\n", 0},                  // Latin-1
      {"\xe2\x82\n", 0},                 // cut before its last byte
      {"ok\n\xe2\x82", 0},               // cut at the end
      {"\xc0\xaf", 0},                   // overlong
      {"\xed\xa0\x80", 0},               // a surrogate
      {"\xf4\x90\x80\x80", 0},           // past U+10FFFF
      {std::string_view("a\0b\n", 4), 1},  // NUL is text as far as UTF-8 goes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole(c.bytes), c.lines) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(byte_by_byte(c.bytes), c.lines) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(CountFileLines, OnlyRegularFilesAreRead) {
  const test_support::TempDir dir;
  test_support::write_file(dir / "three.txt", "1\n2\n3\n");
  // Larger than one read, with a character across the first boundary.
  std::string big(65535, 'x');
  big += "\xe2\x82\xac\n";
  for (int k = 0; k < 9; ++k) big += "line\n";
  test_support::write_file(dir / "big.txt", big);
  std::filesystem::create_symlink(dir / "three.txt", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");

  EXPECT_EQ(count_file_lines(dir / "three.txt"), 3u);
  EXPECT_EQ(count_file_lines(dir / "big.txt"), 10u);
  EXPECT_EQ(count_file_lines(dir / "link"), 0u);
  EXPECT_EQ(count_file_lines(dir / "pipe"), 0u);  // no writer: opening must not wait
  EXPECT_EQ(count_file_lines(dir / "folder"), 0u);
  EXPECT_EQ(count_file_lines("/dev/zero"), 0u);   // endless: never read
  EXPECT_EQ(count_file_lines(dir / "missing"), 0u);
}

}  // namespace
}  // namespace layer_review::line_count
