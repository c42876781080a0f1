#include "platform/text/runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace text {
namespace {

// Every stopping byte at every place around the sixteen-byte blocks, with
// plain bytes before it: the run ends exactly there, or not at all.
TEST(Runs, EndAtTheFirstStoppingByteWhereverItSits) {
  struct Stop {
    char byte;
    bool ends_ascii, ends_string, ends_ascii_string;
  };
  const std::vector<Stop> stops = {{'"', false, true, true},     {'\\', false, true, true},
                                   {'\x1f', false, true, true},  {'\0', false, true, true},
                                   {'\x80', true, false, true},  {'\xff', true, false, true},
                                   {' ', false, false, false},   {'\x7f', false, false, false}};
  // Past sixteen bytes the runs go sixty-four at a time: lengths around
  // those steps too.
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 40u, 63u, 64u, 79u, 80u, 81u, 145u}) {
    for (const Stop& stop : stops) {
      for (size_t at = 0; at <= length; ++at) {
        std::string s(length, 'a');
        if (at < length) s[at] = stop.byte;
        const size_t end = at < length ? at : length;
        SCOPED_TRACE(testing::Message() << "length " << length << " byte " << int(stop.byte) << " at " << at);
        EXPECT_EQ(ascii_run(s.data(), s.size()), stop.ends_ascii ? end : length);
        EXPECT_EQ(json_string_run(s.data(), s.size()), stop.ends_string ? end : length);
        EXPECT_EQ(json_string_run<true>(s.data(), s.size()), stop.ends_ascii_string ? end : length);
      }
    }
  }
}

TEST(Runs, Utf8CheckStillSeesBrokenBytesAfterLongAsciiRuns) {
  const std::string ascii(37, 'x');
  EXPECT_TRUE(is_valid_utf8(ascii + "\xc3\xa9" + ascii));
  EXPECT_FALSE(is_valid_utf8(ascii + "\xc3" + ascii));
  EXPECT_FALSE(is_valid_utf8(ascii + "\xed\xa0\x80"));
  EXPECT_FALSE(is_valid_utf8(ascii + "\xc3"));
  // Beyond the sixty-four-byte steps of the ASCII run.
  const std::string longer(200, 'x');
  EXPECT_TRUE(is_valid_utf8(longer + "\xc3\xa9" + longer));
  EXPECT_FALSE(is_valid_utf8(longer + "\xff" + longer));
  EXPECT_FALSE(is_valid_utf8(longer.substr(0, 64) + "\xc3"));
}

}  // namespace
}  // namespace text
