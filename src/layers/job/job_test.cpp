/*
 * Runs real shell commands through run and checks the end, the text and the log tail of each
 * report. run_job supplies the environment, the default log path and a stop flag fixed before the
 * call, so each test gives only what it varies. The later tests look at side effects the report
 * does not show, such as surviving background processes, and feed tail with files written
 * directly.
 */
#include "layers/job/job.h"

#include <sys/resource.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace layers::job {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;

// JOB_WORD is given twice on purpose: commands that echo it must print "hello", the later value.
// The default log sits in a "logs" folder that run has to create.
JobReport run_job(const fs::path& dir, std::string command, std::chrono::nanoseconds limit, bool stopped = false,
                  fs::path log = {}) {
  Job request{std::move(command),
              dir,
              {{"JOB_WORD", "first"}, {"JOB_WORD", "hello"}},
              log.empty() ? dir / "logs/job.log" : log,
              limit};
  std::atomic<bool> stop(stopped);
  return run(request, stop);
}

TEST(LayerJob, EndsTable) {
  TempDir dir;
  struct Case {
    std::string command;
    std::chrono::milliseconds limit;
    bool stopped;
    JobEnd end;
    std::string text;
  };
  // The 60-second limits are only a backstop; the two sleeping commands must be cut short, one by
  // its 200 ms limit and one by the flag.
  const Case cases[] = {
      {"echo $JOB_WORD; exit 0", std::chrono::seconds(60), false, end::Exited{0}, "Exited(Some(0))"},
      {"exit 3", std::chrono::seconds(60), false, end::Exited{3}, "Exited(Some(3))"},
      {"exit 127", std::chrono::seconds(60), false, end::NotFound{}, "NotFound"},
      {"no-such-program-here", std::chrono::seconds(60), false, end::NotFound{}, "NotFound"},
      {"kill -9 $$", std::chrono::seconds(60), false, end::Exited{std::nullopt}, "Exited(None)"},
      {"sleep 30", std::chrono::milliseconds(200), false, end::TimedOut{}, "TimedOut"},
      // A flag raised before the call still lets the command start.
      {"sleep 30", std::chrono::seconds(60), true, end::Stopped{}, "Stopped"},
  };
  for (const Case& c : cases) {
    const JobReport report = run_job(dir.path(), c.command, c.limit, c.stopped);
    EXPECT_EQ(report.end, c.end) << c.command << ": " << report.end.text();
    EXPECT_EQ(report.end.text(), c.text);
  }
  EXPECT_EQ(run_job(dir.path(), "echo $JOB_WORD; pwd", std::chrono::seconds(60)).tail,
            (std::vector<std::string>{"hello", dir.path().string()}));
}

TEST(LayerJob, JobsThatCannotStart) {
  TempDir dir;
  // The log goes into the existing folder, so it opens and only the missing working directory can
  // stop the start.
  const JobReport no_folder = run_job(dir / "missing", "true", std::chrono::seconds(60), false, dir / "job.log");
  const auto* why = std::get_if<end::NotStarted>(&no_folder.end);
  ASSERT_TRUE(why) << no_folder.end.text();
  EXPECT_TRUE(why->why.starts_with("could not start `true`: ")) << why->why;

  // No folder can be made under /proc, so opening the log fails before any process is started.
  const JobReport no_log = run_job(dir.path(), "true", std::chrono::seconds(60), false, "/proc/self/no/job.log");
  why = std::get_if<end::NotStarted>(&no_log.end);
  ASSERT_TRUE(why) << no_log.end.text();
  EXPECT_TRUE(why->why.starts_with("cannot write the log: ")) << why->why;
  EXPECT_TRUE(no_log.tail.empty());

  EXPECT_EQ(JobEnd(end::NotStarted{"say \"no\"\n"}).text(), "NotStarted(\"say \\\"no\\\"\\n\")");
}

TEST(LayerJob, RunsAtLowPriorityAndTruncatesItsLog) {
  TempDir dir;
  test_support::write_file(dir / "logs/job.log", "old line\n");
  const int own = ::getpriority(PRIO_PROCESS, 0);
  // Field 19 of the stat line is the nice value, and $$ is the shell itself. The sum is capped at
  // 19, the highest nice value on Linux: started at 0 the job shows 10, started at 15 it shows 19.
  const JobReport report = run_job(dir.path(), "cut -d' ' -f19 /proc/$$/stat", std::chrono::seconds(60));
  EXPECT_EQ(report.tail, std::vector<std::string>{std::to_string(std::min(own + 10, 19))});
}

// A zombie counts as ended, since it only waits to be reaped. The state letter is two characters
// after the last ")", as in "12 (sleep) S"; searching from the end copes with a process name that
// contains brackets.
bool not_running(const std::string& pid) {
  const std::string status = read_text("/proc/" + pid + "/stat");
  if (status.empty()) return true;
  const size_t paren = status.rfind(')');
  return paren != std::string::npos && paren + 2 < status.size() && status[paren + 2] == 'Z';
}

TEST(LayerJob, WhatTheCommandLeftRunningEndsWithIt) {
  TempDir dir;
  const fs::path pid_file = dir / "pid";
  const JobReport report =
      run_job(dir.path(), "sleep 60 & echo $! > '" + pid_file.string() + "'; exit 0", std::chrono::seconds(60));
  EXPECT_EQ(report.end, JobEnd(end::Exited{0}));
  std::string pid = read_text(pid_file);
  pid.erase(std::remove(pid.begin(), pid.end(), '\n'), pid.end());
  ASSERT_FALSE(pid.empty());
  // The background process may need a moment to go after run returns, because the forced kill
  // follows the hang-up two seconds later.
  EXPECT_TRUE(test_support::wait_until([&] { return not_running(pid); })) << pid;
}

TEST(LayerJob, TailTakesTheEndOfALargeLog) {
  TempDir dir;
  std::string big;
  // Grows past 100,000 bytes so that the file exceeds the 65,536-byte window, with a blank, a tab
  // and a carriage return to trim from each line.
  for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i) + " \t\r\n";
  test_support::write_file(dir / "big.log", big);
  const std::vector<std::string> lines = tail(dir / "big.log", 60);
  ASSERT_EQ(lines.size(), 60u);
  // The last line feed ends the last line; trailing blanks are cut.
  EXPECT_TRUE(lines.back().starts_with("line ")) << lines.back();
  EXPECT_FALSE(lines.back().ends_with(" ")) << lines.back();
  // The first and last numbers lie 59 apart, so the 60 lines are consecutive and none is missing.
  EXPECT_EQ(std::stoi(lines.back().substr(5)) - std::stoi(lines.front().substr(5)), 59);

  test_support::write_file(dir / "small.log", "a\r\nb  \nc");
  EXPECT_EQ(tail(dir / "small.log", 60), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(tail(dir / "small.log", 2), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(tail(dir / "missing.log", 60).empty());

  // A window of whole lines still loses its first line, which may be cut.
  std::string exact;
  while (exact.size() < 65536 + 9) exact += "12345678\n";
  test_support::write_file(dir / "exact.log", exact);
  const std::vector<std::string> window = tail(dir / "exact.log", 100000);
  // 7283 lines of 9 bytes make 65,547, so the window starts at byte 11, inside the second line.
  // Dropping that remainder leaves 7281 lines, which is 65536 / 9 rounded down; the limit of
  // 100,000 lines cuts nothing.
  EXPECT_EQ(window.size(), 65536 / 9);
}

}  // namespace
}  // namespace layers::job
