#include "platform/sys/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/test_support.h"

namespace sys {
namespace {

TEST(AppendFile, ARecordCutShortGoesAtOpenAndAFailedAppendLeavesNothingOfItself) {
  test_support::TempDir dir;
  const auto path = dir / "journal";
  test_support::write_file(path, "one\ntwo\nthr");
  auto file = AppendFile::open(path, 8);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(test_support::read_text(path), "one\ntwo\n");
  ASSERT_TRUE(file->append("three\n"));
  ASSERT_TRUE(file->sync());
  EXPECT_EQ(file->size(), 14u);
  {
    // Room for three bytes of the record only.
    test_support::FileSizeLimit full(17);
    const auto failed = file->append("four and more\n");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), EFBIG);
  }
  EXPECT_FALSE(file->broken());
  EXPECT_EQ(file->size(), 14u);
  EXPECT_EQ(test_support::read_text(path), "one\ntwo\nthree\n");
  ASSERT_TRUE(file->append("four\n"));
  ASSERT_TRUE(file->cut(8));
  EXPECT_EQ(test_support::read_text(path), "one\ntwo\n");

  EXPECT_FALSE(AppendFile::open(dir / "missing", 0)) << "only a file that is there";
}

}  // namespace
}  // namespace sys
