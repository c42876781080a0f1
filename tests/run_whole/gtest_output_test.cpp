/*
 * Checks the parsing and filter functions on literal GoogleTest text and generated names, without
 * starting a test program. The cases cover lines that must yield nothing as well as lines that
 * name a test, and the filters are split up again to compare them with their input.
 */
#include "gtest_output.h"

#include <gtest/gtest.h>

namespace run_whole {
namespace {

TEST(GtestOutput, MarkersAreReadWhereverTheyStart) {
  struct Case {
    std::string line;
    std::optional<Event> event;
  };
  const std::vector<Case> cases = {
      {"[ RUN      ] Suite.Name", Event{Mark::Run, "Suite.Name"}},
      {"[       OK ] Suite.Name (12 ms)", Event{Mark::Passed, "Suite.Name"}},
      {"[  FAILED  ] Suite.Name (0 ms)", Event{Mark::Failed, "Suite.Name"}},
      {"[  SKIPPED ] Suite.Name (1 ms)", Event{Mark::Skipped, "Suite.Name"}},
      {"[  FAILED  ] In/Cases.Each/3, where GetParam() = 4 (2 ms)", Event{Mark::Failed, "In/Cases.Each/3"}},
      {"no newline from the test[       OK ] Suite.Name (5 ms)", Event{Mark::Passed, "Suite.Name"}},
      {"[  FAILED  ] 2 tests, listed below:", std::nullopt},
      {"[  PASSED  ] 7 tests.", std::nullopt},
      {"[----------] 3 tests from Suite", std::nullopt},
      {"a line of the test's own", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the input line in a failure, as all cases share one assertion.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(event_in(c.line), c.event);
  }
}

TEST(GtestOutput, TheListingGivesEveryTestWithItsSuite) {
  // The first line has no indent and no final dot, so it opens no suite. "In/Cases." ends with its
  // dot only once the note after it is cut.
  const std::string listing =
      "Running main() from gmock_main.cc\n"
      "Suite.\n"
      "  First\n"
      "  Second\n"
      "In/Cases.  # TypeParam = int\n"
      "  Each/0  # GetParam() = 1\n"
      "  Each/1  # GetParam() = \"a b\"\n"
      "DISABLED_Later.\n"
      "  Some\n";
  EXPECT_EQ(listed_tests(listing), (std::vector<std::string>{"Suite.First", "Suite.Second", "In/Cases.Each/0",
                                                             "In/Cases.Each/1", "DISABLED_Later.Some"}));
}

TEST(GtestOutput, DisabledTestsAreKnownBySuiteOrName) {
  EXPECT_TRUE(disabled("DISABLED_Later.Some"));
  EXPECT_TRUE(disabled("Suite.DISABLED_Some"));
  EXPECT_TRUE(disabled("In/DISABLED_Cases.Each/0"));
  // Only a leading DISABLED_ counts; here it ends the name.
  EXPECT_FALSE(disabled("Suite.Some_DISABLED_"));
  EXPECT_FALSE(disabled("In/Cases.Each/0"));
}

TEST(GtestOutput, FiltersNameEveryTestOnceAndStayWithinTheLimit) {
  std::vector<std::string> tests;
  for (int i = 0; i < 50; ++i) tests.push_back("Suite.Test" + std::to_string(i));
  // Joined by colons, the 50 names take 639 bytes, so a limit of 100 forces a split.
  const auto filters = filters_for(tests, 100);
  ASSERT_GT(filters.size(), 1u);
  std::vector<std::string> named;
  for (const std::string& filter : filters) {
    EXPECT_LE(filter.size(), 100u);
    size_t start = 0;
    for (size_t colon; (colon = filter.find(':', start)) != std::string::npos; start = colon + 1) {
      named.push_back(filter.substr(start, colon - start));
    }
    // No colon follows the last name of a filter, so the loop leaves it over.
    named.push_back(filter.substr(start));
  }
  // Comparing in order shows that no name was lost, repeated, cut in two or moved.
  EXPECT_EQ(named, tests);
  EXPECT_TRUE(filters_for({}).empty());
}

}  // namespace
}  // namespace run_whole
