/*
 * Writes small logs to a temporary folder, reads them back and compares the lines and `last`. The
 * cases cover the line limit, the byte limit and lines that are no records.
 */
#include "korvaled/services/audit_read.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvaled::services::audit_read {
namespace {

using test_support::TempDir;
using test_support::write_file;

// The padding sets the line's length without touching its number: record(7) is {"seq":7,"pad":""}.
std::string record(std::uint64_t seq, std::size_t pad = 0) {
  return R"({"seq":)" + std::to_string(seq) + R"(,"pad":")" + std::string(pad, 'x') + "\"}";
}

TEST(AuditRead, AnswersRecordsAfterTheAskedSequence) {
  TempDir dir;
  std::string log;
  for (int seq = 1; seq <= 700; ++seq) log += record(seq) + "\n";
  write_file(dir / "host.jsonl", log);
  auto all = read(dir / "host.jsonl", 0, 1000 > kMaxLines ? kMaxLines : 1000);
  EXPECT_EQ(all.lines.size(), 500u);
  EXPECT_EQ(all.lines.front(), record(1));
  EXPECT_EQ(all.last, 700u);
  // A limit of zero takes no lines but still tells the highest number, so a caller can ask for
  // that alone.
  auto none = read(dir / "host.jsonl", 0, 0);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.last, 700u);
  auto tail = read(dir / "host.jsonl", 650, 500);
  EXPECT_EQ(tail.lines.size(), 50u);
  EXPECT_EQ(read(dir / "host.jsonl", 700, 500).lines.size(), 0u);
}

TEST(AuditRead, AFirstLongRecordComesAloneAndStopsTheRest) {
  TempDir dir;
  // The padding alone is 614,400 bytes, more than kMaxBytes, so this record cannot share an answer
  // with another.
  const std::string big = record(2, 600 * 1024);
  write_file(dir / "a.jsonl", record(1) + "\n" + big + "\n" + record(3) + "\n");
  auto first = read(dir / "a.jsonl", 0, 500);
  // Record 3 would fit by itself but follows one that did not, so it is held back too.
  EXPECT_EQ(first.lines, std::vector<std::string>{record(1)});
  EXPECT_EQ(first.last, 3u);
  auto second = read(dir / "a.jsonl", 1, 500);
  // Asked again from 1, the long record is now the first and is taken despite its size; record 3
  // then finds the limit already passed.
  EXPECT_EQ(second.lines, std::vector<std::string>{big});
}

TEST(AuditRead, PassesOverWhatIsNoRecord) {
  TempDir dir;
  // A sequence number given as a string, a fraction or a negative does not count. Record 2 loses
  // its carriage return, and record 10 has no line feed yet.
  write_file(dir / "a.jsonl", std::string("\n   \nnot json\n[1]\n{\"seq\":\"5\"}\n{\"seq\":5.0}\n{\"seq\":-1}\n") +
                                  record(2) + "\r\n" + record(9) + "\n" + record(10));
  auto out = read(dir / "a.jsonl", 0, 500);
  EXPECT_EQ(out.lines, (std::vector<std::string>{record(2), record(9)}));
  EXPECT_EQ(out.last, 9u);
  EXPECT_EQ(read(dir / "missing.jsonl", 0, 500).last, 0u);
  write_file(dir / "partial.jsonl", record(1));
  EXPECT_EQ(read(dir / "partial.jsonl", 0, 500).last, 0u);
}

}  // namespace
}  // namespace korvaled::services::audit_read
