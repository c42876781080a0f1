/*
 * Runs the word functions through one table, where a row names the function, its input and the
 * expected result. Accepted words must come back unchanged, and near misses in case, spacing or
 * length must give "other".
 */
#include "usage/words/words.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace usage::words {
namespace {

struct Case {
  const char* name;
  // The function under test; name only labels it in failure output.
  std::function<std::string(std::string_view)> normalise;
  std::string in;
  std::string out;
};

TEST(Words, KeepAcceptedWordsAndCallTheRestOther) {
  // The empty text is "other" everywhere but for region. The two long versions sit on either side
  // of the limit: "1" with 31 zeros is 32 bytes and kept, one more zero makes 33 and is refused.
  const Case cases[] = {
      {"stop_reason", stop_reason, "end_turn", "end_turn"},
      {"stop_reason", stop_reason, "model_context_window_exceeded", "model_context_window_exceeded"},
      {"stop_reason", stop_reason, "END_TURN", "other"},
      {"stop_reason", stop_reason, " end_turn", "other"},
      {"stop_reason", stop_reason, "", "other"},
      {"service_tier", service_tier, "priority", "priority"},
      {"service_tier", service_tier, "Standard", "other"},
      {"speed", speed, "fast", "fast"},
      {"speed", speed, "standard", "standard"},
      {"speed", speed, "", "other"},
      {"speed", speed, "slow", "other"},
      {"region", region, "", ""},
      {"region", region, "not_available", "not_available"},
      {"region", region, "global", "global"},
      {"region", region, "US", "other"},
      {"version", version, "10.2.0", "10.2.0"},
      {"version", version, "1.0.43", "1.0.43"},
      {"version", version, "0.21.0-beta.2", "0.21.0-beta.2"},
      {"version", version, "2+build", "2+build"},
      {"version", version, "v1.2", "other"},
      {"version", version, "1.2 beta", "other"},
      {"version", version, "1.2.3RC", "other"},
      {"version", version, "1" + std::string(31, '0'), "1" + std::string(31, '0')},
      {"version", version, "1" + std::string(32, '0'), "other"},
      {"version", version, "", "other"},
      {"version", version, "1.2_3", "other"},
      {"version", version, "1.\xC3\xA9", "other"},
  };
  for (const Case& c : cases) {
    // The quotes make an empty input or a leading space visible in a failure.
    SCOPED_TRACE(std::string(c.name) + " of \"" + c.in + "\"");
    EXPECT_EQ(c.normalise(c.in), c.out);
  }
}

}  // namespace
}  // namespace usage::words
