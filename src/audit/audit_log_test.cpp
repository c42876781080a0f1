/*
 * Checks the log writer against real files: a test opens a log, appends to it and compares the
 * returned records with the bytes on disk. Tests of reopening keep the first writer in an inner
 * block, so that it is destroyed before a second one opens the same file. Damage is simulated by
 * rewriting the file before a log is opened on it. Several checks end in verify(), which walks the
 * whole text and returns the number of chained records, so one count covers seq, prev and hash
 * together.
 */
#include "audit/audit_log.h"

#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audit/verify.h"
#include "test_support/test_support.h"

namespace audit {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

AuditLog open_or_fail(const std::filesystem::path& path) {
  auto log = AuditLog::open(path);
  if (!log) ADD_FAILURE() << log.error().text();
  return std::move(*log);
}

TEST(AuditLog, CreatesItsFolderAndAPrivateFile) {
  // Under umask 022 a folder asked for with mode 0777 would come out as 0755 and a file asked for
  // with 0666 as 0644, so the 0600 and 0700 below can't come from the umask.
  test_support::ScopedUmask umask(022);
  TempDir dir;
  const auto path = dir / "state/audit/audit.jsonl";
  auto log = open_or_fail(path);
  EXPECT_EQ(log.next_seq(), 1u);
  EXPECT_EQ(test_support::mode_of(path), 0600u);
  EXPECT_EQ(test_support::mode_of(dir / "state/audit"), 0700u);
  EXPECT_EQ(test_support::mode_of(dir / "state"), 0700u);
  EXPECT_EQ(read_text(path), "");
}

TEST(AuditLog, AppendsChainedRecordsFromSeqOne) {
  TempDir dir;
  const auto path = dir / "audit.jsonl";
  auto log = open_or_fail(path);
  auto first = log.append(Action::signed_in(), 1000);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->seq, 1u);
  EXPECT_EQ(first->prev, kZeroHash);
  auto second = log.append(Action::managed_policy(true), 2000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->seq, 2u);
  EXPECT_EQ(second->prev, first->hash);
  EXPECT_EQ(second->action, Action::managed_policy(true));

  EXPECT_EQ(read_text(path), first->line + "\n" + second->line + "\n");
  EXPECT_EQ(verify(read_text(path)), 2u);
}

TEST(AuditLog, TheChainContinuesAcrossReopening) {
  TempDir dir;
  const auto path = dir / "audit.jsonl";
  std::string last_hash;
  {
    auto log = open_or_fail(path);
    for (int i = 0; i < 3; ++i) last_hash = log.append(Action::signed_in(), i)->hash;
  }
  auto log = open_or_fail(path);
  EXPECT_EQ(log.next_seq(), 4u);
  auto next = log.append(Action::signed_out(), 9);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->seq, 4u);
  EXPECT_EQ(next->prev, last_hash);
  EXPECT_EQ(verify(read_text(path)), 4u);
}

TEST(AuditLog, ATornTailIsCutOffAndTheChainGoesOn) {
  TempDir dir;
  const auto path = dir / "audit.jsonl";
  {
    auto log = open_or_fail(path);
    log.append(Action::signed_in(), 1);
    log.append(Action::signed_out(), 2);
  }
  const std::string whole = read_text(path);
  // The added tail has no newline and stops inside a key, as after a crash in mid-append. Once it
  // is cut off, seq 3 is free again and the next append takes it.
  write_file(path, whole + R"({"seq":3,"time_ms":3,"act)");

  auto log = open_or_fail(path);
  EXPECT_EQ(read_text(path), whole);
  EXPECT_EQ(log.next_seq(), 3u);
  ASSERT_TRUE(log.append(Action::sync_turned_on(), 4));
  EXPECT_EQ(verify(read_text(path)), 3u);
}

TEST(AuditLog, ATornFirstLineLeavesAnEmptyLog) {
  TempDir dir;
  const auto path = dir / "audit.jsonl";
  write_file(path, R"({"seq":1,"ti)");
  auto log = open_or_fail(path);
  EXPECT_EQ(read_text(path), "");
  EXPECT_EQ(log.next_seq(), 1u);
}

TEST(AuditLog, ContinuesFromTheLastWellFormedRecord) {
  TempDir dir;
  const auto path = dir / "audit.jsonl";
  std::string hash;
  {
    auto log = open_or_fail(path);
    log.append(Action::signed_in(), 1);
    hash = log.append(Action::signed_out(), 2)->hash;
  }
  // All three junk lines end in a newline, so none is a torn tail: one isn't JSON, one is empty
  // and one has a seq that isn't a number. verify() isn't used here because it would stop at the
  // junk.
  write_file(path, read_text(path) + "not a record\n\n{\"seq\":\"x\"}\n");
  auto log = open_or_fail(path);
  auto next = log.append(Action::signed_in(), 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->seq, 3u);
  EXPECT_EQ(next->prev, hash);
}

TEST(AuditLog, FindsTheLastRecordBehindLongLines) {
  TempDir dir;
  const auto path = dir / "audit.jsonl";
  // Records and junk longer than the window read backwards at a time.
  const std::string long_name(150 * 1024, 'n');
  std::string hash;
  {
    auto log = open_or_fail(path);
    log.append(Action::remote_host_opened(long_name), 1);
    hash = log.append(Action::remote_host_opened(long_name), 2)->hash;
  }
  // The search must pass 200 KiB of unterminated text and a whole 100 KiB line before it meets
  // record 2, itself over 150 KiB long.
  write_file(path, read_text(path) + std::string(100 * 1024, 'j') + "\n" + std::string(200 * 1024, 'k'));
  auto log = open_or_fail(path);
  EXPECT_EQ(log.next_seq(), 3u);
  auto next = log.append(Action::signed_in(), 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->prev, hash);
}

TEST(AuditLog, ConcurrentAppendsKeepSeqStrictlyIncreasing) {
  TempDir dir;
  const auto path = dir / "audit.jsonl";
  auto log = open_or_fail(path);
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; log is shared by reference and outlives
    // the threads, which are joined below.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = log.append(Action::companion_prompted(fmt::format("agent-{}-{}", t, i)), i);
        ASSERT_TRUE(r) << r.error().text();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::string text = read_text(path);
  EXPECT_EQ(verify(text), static_cast<uint64_t>(kThreads * kEach));  // seq 1, 2, 3, … in file order
  EXPECT_EQ(log.next_seq(), static_cast<uint64_t>(kThreads * kEach + 1));
}

TEST(AuditLog, AFailedWriteIsReturnedAndTheSeqIsNotUsedUp) {
  // Every write to /dev/full fails with "no space left on device".
  auto log = AuditLog::open("/dev/full");
  // Opening succeeds here; the failure shows only when a record is written, so the error kind is
  // Write, not Open.
  ASSERT_TRUE(log) << log.error().text();
  auto r = log->append(Action::signed_in(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Write);
  EXPECT_EQ(r.error().cause.code(), ENOSPC);
  EXPECT_EQ(r.error().text(), "audit record not written: No space left on device");
  EXPECT_EQ(log->next_seq(), 1u);
}

TEST(AuditLog, AnUnusablePathIsAnOpenError) {
  TempDir dir;
  // A regular file stands where the log's folder would have to be, so the folder can't be made or
  // entered.
  write_file(dir / "file", "x");
  auto log = AuditLog::open(dir / "file/audit.jsonl");
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().kind, Error::Kind::Open);
  EXPECT_TRUE(log.error().text().starts_with("audit log not opened: ")) << log.error().text();
}

}  // namespace
}  // namespace audit
