#include "platform/text/same_bytes.h"

#include <string>

#include <gtest/gtest.h>

namespace text {
namespace {

// Every length up to past two words, equal and then differing at each
// place in turn: each word and the overlapping last one are all compared.
TEST(SameBytes, SeesADifferenceAtAnyPlace) {
  for (size_t n = 0; n <= 20; ++n) {
    const std::string a(n, 'k');
    std::string b = a;
    EXPECT_TRUE(same_bytes(a.data(), b.data(), n)) << n;
    for (size_t at = 0; at < n; ++at) {
      b[at] = 'x';
      EXPECT_FALSE(same_bytes(a.data(), b.data(), n)) << n << " at " << at;
      b[at] = 'k';
    }
  }
}

}  // namespace
}  // namespace text
