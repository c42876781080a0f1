#include "korvale-desktop/desk/audit/write_reports.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvale_desktop::desk::audit {
namespace {

using namespace std::chrono_literals;

TEST(WriteReports, APathStaysFailedUntilItsNextGoodWrite) {
  WriteFailures failures;
  int woken = 0;
  failures.wake = [&] { ++woken; };
  take_report(failures, {"/s/b.json", "disk full"});
  take_report(failures, {"/s/a.json", "no space"});
  take_report(failures, {"/s/b.json", "read-only file system"});  // the newer text stays
  take_report(failures, {"/s/c.json", std::nullopt});             // never failed: nothing changes
  EXPECT_EQ(failures.by_path, (std::map<std::filesystem::path, std::string>{{"/s/a.json", "no space"},
                                                                            {"/s/b.json", "read-only file system"}}));
  take_report(failures, {"/s/a.json", std::nullopt});
  EXPECT_EQ(failures.by_path.size(), 1u);
  EXPECT_EQ(failures.unseen.size(), 5u) << "the open canvas sees every report";
  EXPECT_EQ(woken, 5);
}

TEST(WriteReports, TheThreadFollowsTheWriterAndEndsWithIt) {
  test_support::TempDir dir;
  auto failures = std::make_shared<WriteFailures>();
  sys::ThreadSet threads;
  {
    auto started = store::DocumentWriter::start(1ms);
    start_write_reports(std::move(started.reports), failures, threads);
    // A document in a folder that is a file cannot be written.
    test_support::write_file(dir / "blocker", "x");
    started.writer.schedule(dir / "blocker" / "doc.json", "{}");
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          std::lock_guard lock(failures->mu);
          return failures->by_path.contains(dir / "blocker" / "doc.json");
        },
        10s));
    // The writer keeps trying the failed one; another document still goes.
    started.writer.schedule(dir / "good.json", "{}");
    EXPECT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(dir / "good.json"); }, 10s));
  }
  // The writer went: the thread ends, so its owner's join returns, and it
  // let go of its handle of the map.
  threads.join();
  EXPECT_EQ(threads.running(), 0u);
  EXPECT_EQ(failures.use_count(), 1);
}

}  // namespace
}  // namespace korvale_desktop::desk::audit
