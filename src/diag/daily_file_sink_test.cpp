#include "diag/daily_file_sink.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>

#include "test_support/test_support.h"

namespace diag {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

std::chrono::system_clock::time_point at(std::chrono::year_month_day day, std::chrono::seconds into_day = 0s) {
  return sys_days(day) + into_day;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void log_at(spdlog::sinks::sink& sink, std::chrono::system_clock::time_point when, std::string_view text) {
  spdlog::details::log_msg msg(when, spdlog::source_loc{}, "test", spdlog::level::info, text);
  sink.log(msg);
}

TEST(DailyFileSink, DatesAreUtc) {
  using namespace std::chrono;
  EXPECT_EQ(utc_date(at(2024y / February / 29)), "2024-02-29");
  EXPECT_EQ(utc_date(at(1999y / December / 31, 23h + 59min + 59s)), "1999-12-31");
  EXPECT_EQ(log_file_name("korvaled", "2024-02-29"), "korvaled.2024-02-29.log");
}

TEST(DailyFileSink, EachRecordGoesToTheFileOfItsOwnDay) {
  using namespace std::chrono;
  TempDir dir;
  auto sink = DailyFileSink::open(dir / "logs", "desktop", at(2024y / March / 1, 23h));
  ASSERT_TRUE(sink) << sink.error().message();
  (*sink)->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));

  log_at(**sink, at(2024y / March / 1, 23h), "late");
  log_at(**sink, at(2024y / March / 2, 1s), "after midnight");
  log_at(**sink, at(2024y / March / 2, 2h), "later");

  EXPECT_EQ(read_text(dir / "logs/desktop.2024-03-01.log"), "late\n");
  EXPECT_EQ(read_text(dir / "logs/desktop.2024-03-02.log"), "after midnight\nlater\n");
  EXPECT_EQ((*sink)->current_file(), dir / "logs/desktop.2024-03-02.log");
}

TEST(DailyFileSink, AppendsToAnExistingDayFile) {
  using namespace std::chrono;
  TempDir dir;
  write_file(dir / "p.2024-03-01.log", "earlier run\n");
  auto sink = DailyFileSink::open(dir.path(), "p", at(2024y / March / 1));
  ASSERT_TRUE(sink);
  (*sink)->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
  log_at(**sink, at(2024y / March / 1, 5h), "this run");
  EXPECT_EQ(read_text(dir / "p.2024-03-01.log"), "earlier run\nthis run\n");
}

TEST(DailyFileSink, TheFilesAndTheFolderMadeForThemAreTheOwnersOnly) {
  using namespace std::chrono;
  test_support::ScopedUmask umask(022);
  TempDir dir;
  // A day file an older build left readable by all.
  write_file(dir / "logs/p.2024-03-01.log", "earlier run\n");
  ::chmod((dir / "logs/p.2024-03-01.log").c_str(), 0644);
  auto sink = DailyFileSink::open(dir / "logs", "p", at(2024y / March / 1));
  ASSERT_TRUE(sink) << sink.error().message();
  EXPECT_EQ(test_support::mode_of(dir / "logs/p.2024-03-01.log"), 0600u);
  log_at(**sink, at(2024y / March / 2, 1h), "next day");
  EXPECT_EQ(test_support::mode_of(dir / "logs/p.2024-03-02.log"), 0600u);

  auto fresh = DailyFileSink::open(dir / "new/logs", "p", at(2024y / March / 1));
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(test_support::mode_of(dir / "new"), 0700u);
  EXPECT_EQ(test_support::mode_of(dir / "new/logs"), 0700u);
  EXPECT_EQ(test_support::mode_of(dir / "new/logs/p.2024-03-01.log"), 0600u);
}

TEST(DailyFileSink, KeepsTheNewestSevenAtStartAndAtEachNewDay) {
  using namespace std::chrono;
  TempDir dir;
  for (int day = 1; day <= 9; ++day) write_file(dir / fmt::format("korvaled.2024-01-{:02}.log", day), "old\n");
  // Not day files of this prefix: never touched.
  for (const char* other : {"desktop.2023-01-01.log", "korvaled.log", "korvaled.2023-1-1.log", "notes.txt",
                            "korvaled.2023-01-01.log.bak"}) {
    write_file(dir / other, "x");
  }

  auto sink = DailyFileSink::open(dir.path(), "korvaled", at(2024y / January / 10));
  ASSERT_TRUE(sink);
  std::vector<std::string> expected{"desktop.2023-01-01.log",
                                    "korvaled.2023-01-01.log.bak",
                                    "korvaled.2023-1-1.log",
                                    "korvaled.2024-01-04.log",
                                    "korvaled.2024-01-05.log",
                                    "korvaled.2024-01-06.log",
                                    "korvaled.2024-01-07.log",
                                    "korvaled.2024-01-08.log",
                                    "korvaled.2024-01-09.log",
                                    "korvaled.2024-01-10.log",
                                    "korvaled.log",
                                    "notes.txt"};
  EXPECT_EQ(names_in(dir.path()), expected);

  log_at(**sink, at(2024y / January / 11, 1h), "next day");
  auto names = names_in(dir.path());
  EXPECT_EQ(std::count(names.begin(), names.end(), "korvaled.2024-01-04.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "korvaled.2024-01-11.log"), 1);
  EXPECT_EQ(names.size(), expected.size());
}

TEST(DailyFileSink, NeverRemovesTheFileInUse) {
  using namespace std::chrono;
  TempDir dir;
  // Files dated after today (a clock set back) are newer by name.
  for (int day = 1; day <= 8; ++day) write_file(dir / fmt::format("p.2030-01-{:02}.log", day), "future\n");
  auto sink = DailyFileSink::open(dir.path(), "p", at(2024y / January / 1));
  ASSERT_TRUE(sink);
  EXPECT_TRUE(std::filesystem::exists(dir / "p.2024-01-01.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "p.2030-01-01.log"));
}

TEST(DailyFileSink, AFolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  write_file(dir / "plain-file", "x");
  auto sink = DailyFileSink::open(dir / "plain-file/logs", "p", std::chrono::system_clock::now());
  EXPECT_FALSE(sink.has_value());
}

}  // namespace
}  // namespace diag
