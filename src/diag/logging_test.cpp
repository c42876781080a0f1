/*
 * Tests the text of records, the colour switch and the whole path from a log call to the day file.
 * Logging state belongs to the process, so each test that logs or asks enabled() first runs an
 * init of its own, which replaces what an earlier test set up. File contents are read back from a
 * temporary folder.
 */
#include "diag/logging.h"

#include <stdlib.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "diag/daily_file_sink.h"
#include "test_support/test_support.h"

namespace diag {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

struct FieldsCase {
  std::vector<Field> fields;
  std::string expected;
};

TEST(Logging, FieldsFollowTheMessageAndQuoteWhenNeeded) {
  // The value with a NUL is built with an explicit length of 8, since a plain literal would end at
  // the NUL and lose the rest. Numbers and booleans never need quotes; an empty value does, or
  // nothing would follow its '='.
  const std::vector<FieldsCase> cases{
      {{}, "document write failed"},
      {{{"path", "/s/w.json"}}, "document write failed path=/s/w.json"},
      {{{"path", "/my docs/w.json"}, {"error", std::make_error_code(std::errc::no_space_on_device)}},
       "document write failed path=\"/my docs/w.json\" error=\"No space left on device\""},
      {{{"value", ""}}, "document write failed value=\"\""},
      {{{"value", "a=b"}}, "document write failed value=\"a=b\""},
      {{{"value", "say \"hi\"\\"}}, "document write failed value=\"say \\\"hi\\\"\\\\\""},
      {{{"value", "two\nlines\t\x01"}}, "document write failed value=\"two\\nlines\\t\\u{1}\""},
      {{{"value", std::string("nul\0esc\x1b", 8)}}, "document write failed value=\"nul\\0esc\\u{1b}\""},
      {{{"count", 42}, {"ok", true}, {"neg", -7L}}, "document write failed count=42 ok=true neg=-7"},
      {{{"path", std::filesystem::path("/a/b")}, {"name", std::string("x")}}, "document write failed path=/a/b name=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_fields("document write failed", c.fields), c.expected);
}

TEST(Logging, NoColorTurnsColourOff) {
  EXPECT_TRUE(console_colour(nullptr));
  EXPECT_TRUE(console_colour(""));
  EXPECT_FALSE(console_colour("1"));
}

// Builds today's file name with the same helpers from the sink's header, so the tests do not
// repeat the name format.
std::filesystem::path todays_file(const std::filesystem::path& folder, std::string_view prefix) {
  return folder / log_file_name(prefix, utc_date(std::chrono::system_clock::now()));
}

// Everything logged into the folder: a midnight between logging and reading
// would split the records over two files.
std::string all_logged(const std::filesystem::path& folder) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) text += read_text(entry.path());
  return text;
}

TEST(Logging, RecordsReachTheDayFileWithLevelTargetMessageAndFields) {
  TempDir dir;
  init_logging_with_files("info", {}, dir / "logs", "korvaled");
  // The file exists before anything is logged, so opening the sink is what creates it, along with
  // the missing "logs" folder.
  EXPECT_TRUE(std::filesystem::exists(todays_file(dir / "logs", "korvaled")));

  warn("store", "document write failed", {{"path", "/s/w.json"}, {"error", "disk full"}});
  debug("store", "not shown at info");
  // Goes through spdlog's default logger, which install replaced, and should therefore appear
  // under the target "korvale".
  spdlog::info("plain spdlog record");
  flush();

  const std::string text = all_logged(dir / "logs");
  // The search starts at the space before the level, which leaves the changing timestamp out of
  // the comparison. The closing newline shows that nothing follows the fields.
  EXPECT_NE(text.find(" warning store: document write failed path=/s/w.json error=\"disk full\"\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" info korvale: plain spdlog record\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not shown"), std::string::npos) << text;
  // Timestamps are UTC with milliseconds.
  EXPECT_EQ(text[10], 'T');
  // In "2025-03-04T05:06:07.089Z" the date fills positions 0 to 9, the time 11 to 18, and the
  // milliseconds 20 to 22 after a dot, which puts Z at 23.
  EXPECT_EQ(text[23], 'Z');
}

TEST(Logging, KorvaleLogReplacesTheDefaultFilter) {
  TempDir dir;
  init_logging_with_files("info", {.filter = "warn,store=debug"}, dir.path(), "desktop");

  EXPECT_TRUE(enabled(Level::Debug, "store::atomic"));
  EXPECT_FALSE(enabled(Level::Info, "model"));
  debug("store::atomic", "shown");
  info("model", "hidden");
  // The default logger lets Info through because "store" is at Debug, so it is the sink that must
  // drop this one: "korvale" has only the bare level Warn.
  spdlog::info("plain hidden");
  flush();
  const std::string text = all_logged(dir.path());
  EXPECT_NE(text.find("store::atomic: shown"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
}

TEST(Logging, AnInvalidKorvaleLogKeepsTheDefault) {
  TempDir dir;
  // "very loud" is a single item without '=' and no level name, so the text is refused and "info"
  // stays in force.
  init_logging_with_files("info", {.filter = "very loud"}, dir.path(), "desktop");
  EXPECT_TRUE(enabled(Level::Info, "model"));
  EXPECT_FALSE(enabled(Level::Debug, "model"));
}

TEST(Logging, AnUnusableFolderLeavesTheConsole) {
  TempDir dir;
  // A regular file stands where a parent folder is needed, so the log folder cannot be made
  // beneath it.
  write_file(dir / "not-a-folder", "x");
  init_logging_with_files("info", {}, dir / "not-a-folder/logs", "korvaled");
  EXPECT_TRUE(enabled(Level::Info, "store"));
  info("store", "still logging");  // to the console only
  // The failed set-up must leave the file in the way untouched.
  EXPECT_EQ(read_text(dir / "not-a-folder"), "x");
}

TEST(Logging, InitPrunesOldDayFiles) {
  TempDir dir;
  // The ten files carry the init's own prefix and dates long past, so today's file is the newest
  // of eleven.
  for (int day = 1; day <= 10; ++day) write_file(dir / fmt::format("korvaled.2001-01-{:02}.log", day), "old\n");
  init_logging_with_files("info", {}, dir.path(), "korvaled");
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++count;
  }
  // Seven are kept: today's and the six newest old ones, from the 5th to the 10th. The 4th is thus
  // the newest file removed and the 5th the oldest kept, which the checks below pin down.
  EXPECT_EQ(count, 7u);
  EXPECT_TRUE(std::filesystem::exists(todays_file(dir.path(), "korvaled")));
  EXPECT_FALSE(std::filesystem::exists(dir / "korvaled.2001-01-04.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "korvaled.2001-01-05.log"));
}

}  // namespace
}  // namespace diag
