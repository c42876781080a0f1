#include "diag/atomic_file.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace diag {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  write_file(dir / "a.json", "a much longer earlier content");
  ASSERT_TRUE(write_file_atomically(dir / "a.json", "new"));
  EXPECT_EQ(read_text(dir / "a.json"), "new");
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

TEST(AtomicFile, AMissingFolderIsAnErrorAndLeavesNothing) {
  TempDir dir;
  auto written = write_file_atomically(dir / "missing/a.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace diag
