#include "platform/sys/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// What follows the records in a reserved file: zeros only.
bool only_zeros_after(const std::string& text, size_t records) {
  return text.size() >= records && text.find_first_not_of('\0', records) == std::string::npos;
}

TEST(AppendFile, AReservedFileHoldsItsRecordsInOrderThenZerosAndIsCutBackWhenClosed) {
  test_support::TempDir dir;
  const auto path = dir / "journal";
  const auto left_by_a_crash = dir / "journal.after-a-crash";
  test_support::write_file(path, "one\ntw");
  std::string records = "one\n";
  std::string crashed;
  {
    auto file = AppendFile::open(path, 4, Room::Reserved);
    ASSERT_TRUE(file) << file.error().text();
    // Enough to outgrow the first room, and the next.
    for (int i = 0; i < 3000; ++i) {
      const std::string record = "record " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '-') + "\n";
      ASSERT_TRUE(file->append(record));
      records += record;
    }
    ASSERT_TRUE(file->sync());
    EXPECT_EQ(file->size(), records.size());
    const std::string text = test_support::read_text(path);
    EXPECT_EQ(text.substr(0, records.size()), records);
    EXPECT_TRUE(only_zeros_after(text, records.size()));
    test_support::write_file(left_by_a_crash, text);
    crashed = records;

    ASSERT_TRUE(file->cut(4));
    EXPECT_EQ(test_support::read_text(path), "one\n");
    ASSERT_TRUE(file->append("two\n"));
    records = "one\ntwo\n";
  }
  EXPECT_EQ(test_support::read_text(path), records) << "closed, the file gives its room back";

  // Opened again after a crash, at the end of its last whole record: the room goes.
  auto again = AppendFile::open(left_by_a_crash, crashed.size(), Room::Reserved);
  ASSERT_TRUE(again);
  EXPECT_EQ(test_support::read_text(left_by_a_crash), crashed);
  ASSERT_TRUE(again->append("more\n"));
  // Replaced by another file, it gives its room back too.
  *again = std::move(*AppendFile::open(path, records.size(), Room::Reserved));
  EXPECT_EQ(test_support::read_text(left_by_a_crash), crashed + "more\n");
}

TEST(AppendFile, AReservedFileWithNoRoomLeftFailsAnAppendAsAnyOtherAndKeepsNothingOfIt) {
  test_support::TempDir dir;
  const auto path = dir / "journal";
  test_support::write_file(path, "one\n");
  auto file = AppendFile::open(path, 4, Room::Reserved);
  ASSERT_TRUE(file);
  {
    // No room can be reserved, and there is room for three bytes of the record only.
    test_support::FileSizeLimit full(7);
    const auto failed = file->append("two and more\n");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), EFBIG);
  }
  EXPECT_FALSE(file->broken());
  EXPECT_EQ(file->size(), 4u);
  EXPECT_EQ(test_support::read_text(path), "one\n");
  ASSERT_TRUE(file->append("two\n"));
  EXPECT_TRUE(only_zeros_after(test_support::read_text(path), 8));
  EXPECT_EQ(test_support::read_text(path).substr(0, 8), "one\ntwo\n");
}

}  // namespace
}  // namespace sys
