/*
 * Checks describe() with fixed input for each pairing of date and debug mark, then this build's
 * own stamps.
 */
#include "build_info/build_info.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildInfo, DescribeJoinsWhatIsPresent) {
  struct Case {
    std::string_view date;
    bool debug;
    std::string_view want;
  };
  const Case cases[] = {
      {"2026-12-17", false, "0.1.30 (0123456789, 2026-12-17)"},
      {"2026-12-17", true, "0.1.30 (0123456789, 2026-12-17, debug)"},
      {"", false, "0.1.30 (0123456789)"},
      {"", true, "0.1.30 (0123456789, debug)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_info::describe("0.1.30", "0123456789", c.date, c.debug), c.want);
  }
}

TEST(BuildInfo, ThisBuild) {
  EXPECT_EQ(build_info::version(), "0.1.30");
  const std::string text = build_info::describe();
  // Commit, date and debug mark differ between builds, so only the start and the closing bracket
  // are compared.
  EXPECT_EQ(text.rfind("0.1.30 (", 0), 0u) << text;
  EXPECT_EQ(text.back(), ')');
  // "YYYY-MM-DD HH:MM" has 16 characters.
  EXPECT_EQ(build_info::build_time().size(), 16u);
}

}  // namespace
