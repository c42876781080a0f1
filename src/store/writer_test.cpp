/*
 * Runs the real writer thread against files in temporary folders and checks both the files and the
 * reports. Most tests use a delay of one hour, which takes the timer out of play and leaves a
 * flush or the writer's destruction as the cause of a write. Short delays appear where the quiet
 * period or the retries are themselves under test. Reports queue up until they are read, so a test
 * has to take the earlier ones before it can judge a later one.
 */
#include "store/writer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "test_support/test_support.h"

namespace store::writer {
namespace {

using test_support::read_file;
using test_support::running_as_root;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for any report that is due; only reached when a test fails.
constexpr auto kPatience = 60s;

// Makes writes into a folder fail until unblocked. Permissions stop other
// users only: as root the folder is moved aside and a regular file takes its
// name, which no write can pass either.
class WriteBlocker {
 public:
  // `away_` is built from `folder_`, so the members must stay declared in that order. The folder
  // is created here when a test has not made it yet.
  explicit WriteBlocker(fs::path folder) : folder_(std::move(folder)), away_(folder_.string() + ".away") {
    fs::create_directories(folder_);
    if (running_as_root()) {
      fs::rename(folder_, away_);
      write_file(folder_, "a file where the folder was");
    } else {
      ::chmod(folder_.c_str(), 0500);
    }
  }
  void unblock() {
    if (running_as_root()) {
      // The regular file must go first, since a folder cannot be renamed over it.
      fs::remove(folder_);
      fs::rename(away_, folder_);
    } else {
      ::chmod(folder_.c_str(), 0700);
    }
  }

 private:
  fs::path folder_;
  fs::path away_;
};

WriteReport next_report(ReportReceiver& reports) {
  // A time-out records a failure and then gives an empty report, so the caller can go on without
  // reading an absent value.
  auto report = reports.recv_for(kPatience);
  if (!report) ADD_FAILURE() << "no write report came";
  return report.value_or(WriteReport{});
}

TEST(DocumentWriter, CoalescesSavesOfOnePathIntoOneWrite) {
  TempDir tmp;
  // One second leaves ample room for the three saves to fall into the same quiet period.
  auto [writer, reports] = DocumentWriter::start(1s);
  // Different spellings of one path are one file.
  writer.schedule(tmp / "w1.json", "one");
  writer.schedule(tmp.path().string() + "//w1.json", "two");
  writer.schedule(tmp.path().string() + "/./w1.json", "three");

  const WriteReport report = next_report(reports);
  EXPECT_EQ(report.error, std::nullopt);
  EXPECT_EQ(read_file(tmp / "w1.json"), "three");
  // The flush is answered only after anything pending was tried, so a second write would have left
  // its report by the next line.
  EXPECT_TRUE(writer.flush(2s));
  EXPECT_EQ(reports.try_recv().has_value(), false) << "written twice";
}

TEST(DocumentWriter, WritesEveryPathAfterTheQuietPeriod) {
  TempDir tmp;
  auto [writer, reports] = DocumentWriter::start(200ms);
  writer.schedule(tmp / "a.json", "A");
  // Nothing in the test creates `sub`, so this also checks that the writer makes missing folders.
  writer.schedule(tmp / "sub/b.json", "B");
  // A set, because the two files are written in the order of their keys and the test should not
  // depend on it.
  std::set<fs::path> written;
  for (int i = 0; i < 2; ++i) {
    const WriteReport report = next_report(reports);
    EXPECT_EQ(report.error, std::nullopt);
    written.insert(report.path);
  }
  EXPECT_EQ(written, (std::set<fs::path>{tmp / "a.json", tmp / "sub/b.json"}));
  EXPECT_EQ(read_file(tmp / "a.json"), "A");
  EXPECT_EQ(read_file(tmp / "sub/b.json"), "B");
}

TEST(DocumentWriter, FlushWritesAtOnceAndAnswersWhenDone) {
  TempDir tmp;
  auto [writer, reports] = DocumentWriter::start(1h);
  EXPECT_TRUE(writer.flush(2s));  // nothing pending
  EXPECT_FALSE(reports.try_recv().has_value());

  writer.schedule(tmp / "doc.json", "now");
  // A limit too long to be a point in time waits without one.
  EXPECT_TRUE(writer.flush(std::chrono::milliseconds::max()));
  EXPECT_EQ(read_file(tmp / "doc.json"), "now");
  EXPECT_EQ(next_report(reports).path, tmp / "doc.json");
}

TEST(DocumentWriter, FailedWriteIsKeptRetriedAndFlushSaysSoUntilItLands) {
  TempDir tmp;
  // Has to be written before the folder is blocked; the old text also shows later that the retry
  // replaced it.
  write_file(tmp / "docs/w1.json", "old");
  // With 20 ms the first retry comes 20 ms after the first failure and the next one 40 ms after
  // the second, so two failures arrive quickly.
  auto [writer, reports] = DocumentWriter::start(20ms);
  WriteBlocker blocker(tmp / "docs");

  writer.schedule(tmp / "docs/w1.json", "new");
  // It fails, and is tried again without another save.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const WriteReport failed = next_report(reports);
    EXPECT_EQ(failed.path, tmp / "docs/w1.json");
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_NE(failed.error->find("(os error "), std::string::npos) << *failed.error;
  }
  // The flush tries once more without waiting for the pause; the entry stays pending, so the
  // answer is false.
  EXPECT_FALSE(writer.flush(5s));

  blocker.unblock();
  // How many attempts fail before the folder is open again depends on timing, so reports are read
  // until one carries no error. The empty report of a time-out ends the loop as well.
  while (next_report(reports).error) {
  }
  EXPECT_EQ(read_file(tmp / "docs/w1.json"), "new");
  EXPECT_TRUE(writer.flush(5s));
}

TEST(DocumentWriter, NewerSaveReplacesTheBytesOfAFailedOne) {
  TempDir tmp;
  auto [writer, reports] = DocumentWriter::start(1h);
  WriteBlocker blocker(tmp / "docs");
  writer.schedule(tmp / "docs/w1.json", "first");
  EXPECT_FALSE(writer.flush(5s));
  EXPECT_TRUE(next_report(reports).error.has_value());

  // Takes over the entry that still holds "first"; the retry for that one was an hour away.
  writer.schedule(tmp / "docs/w1.json", "second");
  blocker.unblock();
  EXPECT_TRUE(writer.flush(5s));
  EXPECT_EQ(read_file(tmp / "docs/w1.json"), "second");
}

TEST(DocumentWriter, DroppingWritesWhatIsPendingAndEndsTheReports) {
  TempDir tmp;
  auto started = DocumentWriter::start(1h);
  // Moved out so that the reports outlive the writer and can be read after its thread has ended.
  ReportReceiver reports = std::move(started.reports);
  {
    DocumentWriter writer = std::move(started.writer);
    writer.schedule(tmp / "a.json", "A");
    {
      WriteBlocker blocker(tmp / "blocked");
      writer.schedule(tmp / "blocked/b.json", "B");
      EXPECT_FALSE(writer.flush(5s));
      // The flush made two attempts, a.json written and b.json failed. Both reports are taken
      // here, so that only those of the shutdown remain.
      next_report(reports);
      next_report(reports);
      writer.schedule(tmp / "c.json", "C");
      // The retry of b.json is an hour away; the writer's destructor, at the end of the outer
      // block, brings it forward together with c.json.
      blocker.unblock();
    }
  }
  EXPECT_EQ(read_file(tmp / "c.json"), "C");
  EXPECT_EQ(read_file(tmp / "blocked/b.json"), "B");  // the retry at shutdown landed
  std::set<fs::path> reported;
  // Ends when the thread has closed the channel and the queued reports are used up.
  while (auto report = reports.recv_for(kPatience)) {
    EXPECT_EQ(report->error, std::nullopt);
    reported.insert(report->path);
  }
  EXPECT_EQ(reported, (std::set<fs::path>{tmp / "blocked/b.json", tmp / "c.json"}));
}

TEST(DocumentWriter, NewerDocumentMarkedReadOnlyIsNeverReplaced) {
  TempDir tmp;
  const fs::path doc = tmp / "w1.json";
  write_file(doc, R"({"schema_version": 9})");
  auto [writer, reports] = DocumentWriter::start(1h);

  writer.schedule(doc, "scheduled before the mark");
  {
    // Marked under another spelling than the saves use, to check that marks and saves share one
    // key.
    ReadOnlyMark mark = writer.mark_read_only(tmp.path().string() + "/./w1.json");
    // Replaces the bytes scheduled before the mark, so the flush refuses one entry and sends one
    // report.
    writer.schedule(doc, "scheduled while marked");
    EXPECT_TRUE(writer.flush(5s));  // refused, so nothing is left to do
    const WriteReport refused = next_report(reports);
    EXPECT_EQ(refused.error,
              "refusing to replace " + doc.string() + ": it is open read-only because it is newer than this build");
    EXPECT_EQ(read_file(doc), R"({"schema_version": 9})");
  }
  // The mark left scope above and sent its release first, so the thread lifts it before it sees
  // this save.
  writer.schedule(doc, "after the mark was dropped");
  EXPECT_TRUE(writer.flush(5s));
  EXPECT_EQ(next_report(reports).error, std::nullopt);
  EXPECT_EQ(read_file(doc), "after the mark was dropped");
}

TEST(DocumentWriter, MarksAreCountedPerPath) {
  TempDir tmp;
  const fs::path doc = tmp / "w1.json";
  auto [writer, reports] = DocumentWriter::start(1h);
  ReadOnlyMark first = writer.mark_read_only(doc);
  ReadOnlyMark second = writer.mark_read_only(doc);
  // The count goes from 2 to 1, so the path is still refused.
  first.release();
  writer.schedule(doc, "x");
  EXPECT_TRUE(writer.flush(5s));
  EXPECT_FALSE(fs::exists(doc));
  // Move assignment releases the mark held so far before taking over the empty one.
  second = ReadOnlyMark();  // dropping the last one lifts the mark
  writer.schedule(doc, "y");
  EXPECT_TRUE(writer.flush(5s));
  EXPECT_EQ(read_file(doc), "y");
}

TEST(DocumentWriter, ThreadCarriesItsName) {
  auto [writer, reports] = DocumentWriter::start(1h);
  // The thread names itself before it handles messages, so an answered flush proves that the name
  // is set.
  ASSERT_TRUE(writer.flush(5s));  // the thread is up and running
  bool found = false;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    // The name is cut to its first 15 bytes, and the kernel ends the text of `comm` with a
    // newline.
    found = found || read_file(task.path() / "comm") == "korvale-workspa\n";
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace store::writer
