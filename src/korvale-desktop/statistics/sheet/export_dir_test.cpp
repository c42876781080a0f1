// Export folder names: the slug of a project's label, the day, and the
// suffix of a name already taken, on a real temporary folder.
#include "korvale-desktop/statistics/sheet/export_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support/test_support.h"

namespace korvale_desktop::statistics::sheet {
namespace {

namespace fs = std::filesystem;

// The cases cover no label, trimmed ends, inner runs, letters outside ASCII, labels without a
// letter or digit, path characters and a byte that is not UTF-8.
TEST(SettingsExportDir, NamesTheFolderAfterTheLabelsSlugAndTheDay) {
  struct Case {
    std::optional<std::string> label;
    std::string name;
  };
  const Case cases[] = {
      {std::nullopt, "korvale-usage-statistics-2026-12-16"},
      {"My App!", "korvale-usage-statistics-My-App-2026-12-16"},
      {"--x--", "korvale-usage-statistics-x-2026-12-16"},
      {"a  b", "korvale-usage-statistics-a--b-2026-12-16"},
      {"Café", "korvale-usage-statistics-Café-2026-12-16"},
      {"Проект 7", "korvale-usage-statistics-Проект-7-2026-12-16"},
      {"!?.,;:", "korvale-usage-statistics--2026-12-16"},
      {"", "korvale-usage-statistics--2026-12-16"},
      {"a/../b", "korvale-usage-statistics-a----b-2026-12-16"},
      {"bad\xff" "byte", "korvale-usage-statistics-bad-byte-2026-12-16"},
  };
  // One folder serves all the cases because export_dir creates nothing. Otherwise the label ""
  // would get a "-2", as it gives the same name as "!?.,;:".
  test_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label.value_or("(all projects)"));
    EXPECT_EQ(export_dir(dir.path(), c.label, "2026-12-16"), dir.path() / c.name);
  }
}

// The steps build on each other: each expectation depends on the names the earlier steps have put
// into the folder.
TEST(SettingsExportDir, ATakenNameMovesToTheNextSuffixAndABrokenLinkCountsAsFree) {
  test_support::TempDir dir;
  const fs::path first = dir.path() / "korvale-usage-statistics-2026-12-16";
  EXPECT_EQ(export_dir(dir.path(), std::nullopt, "2026-12-16"), first);
  fs::create_directory(first);
  EXPECT_EQ(export_dir(dir.path(), std::nullopt, "2026-12-16"), dir.path() / "korvale-usage-statistics-2026-12-16-2");
  fs::create_directory(dir.path() / "korvale-usage-statistics-2026-12-16-2");
  EXPECT_EQ(export_dir(dir.path(), std::nullopt, "2026-12-16"), dir.path() / "korvale-usage-statistics-2026-12-16-3");
  // A plain file takes the name too; a link to nothing does not.
  std::ofstream(dir.path() / "korvale-usage-statistics-2026-12-16-3") << "x";
  // The target is never made, so stat fails on the link and the suffix 4 is still offered.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "korvale-usage-statistics-2026-12-16-4");
  EXPECT_EQ(export_dir(dir.path(), std::nullopt, "2026-12-16"), dir.path() / "korvale-usage-statistics-2026-12-16-4");
  // Looking through the link must not have created its target.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

// The date comes from the clock, so only the shape of the name can be checked, not its value.
TEST(SettingsExportDir, TodayIsAFourDigitYearMonthAndDay) {
  test_support::TempDir dir;
  const std::string name = export_dir(dir.path(), std::nullopt).filename().string();
  // Must be an assertion that ends the test: the fixed positions read below would lie outside a
  // shorter name.
  ASSERT_EQ(name.size(), std::string("korvale-usage-statistics-2026-12-16").size()) << name;
  // The prefix takes positions 0 to 24 and the year 25 to 28, which puts the hyphens of the date
  // at 29 and 32.
  EXPECT_EQ(name.substr(0, 25), "korvale-usage-statistics-");
  EXPECT_EQ(name[29], '-');
  EXPECT_EQ(name[32], '-');
}

}  // namespace
}  // namespace korvale_desktop::statistics::sheet
