/*
 * Checks the splitting and its limits through one table of runs and expected results.
 */
#include "agents/version_text/numbers.h"

#include <gtest/gtest.h>

namespace agents::version {
namespace {

TEST(VersionNumbers, SplitsAtDotsAndRefusesWhatIsNoU32) {
  using Numbers = std::optional<std::vector<std::uint32_t>>;
  // 4294967295 is the largest value that fits, so one more is refused even with a readable piece
  // after it. "+2" is refused because from_chars accepts no plus sign.
  const struct {
    std::string_view run;
    Numbers want;
  } cases[] = {
      {"2.1.63", std::vector<std::uint32_t>{2, 1, 63}},
      {"1..2", std::vector<std::uint32_t>{1, 2}},
      {".7.", std::vector<std::uint32_t>{7}},
      {"4294967295", std::vector<std::uint32_t>{4294967295u}},
      {"4294967296.1", std::nullopt},
      {"1.x", std::nullopt},
      {"1.+2", std::nullopt},
      {"", std::vector<std::uint32_t>{}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers(c.run), c.want) << c.run;
}

}  // namespace
}  // namespace agents::version
