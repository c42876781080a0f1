/*
 * Runs one table of small objects through both number readers, fetching "n" with member() as a
 * caller would.
 */
#include "usage/numbers/numbers.h"

#include <string>

#include <gtest/gtest.h>

#include "usage/sample/members.h"

namespace usage {
namespace {

struct NumberCase {
  std::string json;
  std::optional<double> number;
  std::optional<int64_t> integer;
};

TEST(Numbers, ReadOnlyNumberNodesWithinTheirRange) {
  // INT64_MAX plus one still reads as a double but not as an integer. Near 2^63 doubles are too
  // coarse to tell the two long rows apart, so only the integer column does. The last row has no
  // "n", so the readers are handed an empty optional.
  const NumberCase cases[] = {
      {R"({"n":7})", 7.0, 7},
      {R"({"n":-7})", -7.0, -7},
      {R"({"n":12.5})", 12.5, std::nullopt},
      {R"({"n":1e3})", 1000.0, std::nullopt},
      {R"({"n":9223372036854775807})", 9223372036854775807.0, INT64_MAX},
      {R"({"n":9223372036854775808})", 9223372036854775808.0, std::nullopt},
      {R"({"n":"7"})", std::nullopt, std::nullopt},
      {R"({"n":null})", std::nullopt, std::nullopt},
      {R"({"m":7})", std::nullopt, std::nullopt},
  };
  for (const NumberCase& c : cases) {
    auto doc = json::Document::parse(c.json);
    ASSERT_TRUE(doc) << c.json;
    const auto value = member(*doc, doc->root(), "n");
    EXPECT_EQ(number(*doc, value), c.number) << c.json;
    EXPECT_EQ(signed_integer(*doc, value), c.integer) << c.json;
  }
}

}  // namespace
}  // namespace usage
