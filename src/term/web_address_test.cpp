/*
 * Runs one table of addresses through the check, each with the expected answer.
 */
#include "term/web_address.h"

#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace term::links {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsAddressesWithAHostMayBeOpened) {
  // The refused entries fail for different reasons: another scheme, no host after the slashes, a
  // missing "//", or a blank or newline inside an otherwise good address.
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"https://example.org/a?b#c", true},
      {"http://localhost:8080", true},
      {"HTTPS://Example.org", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.org", false},
      {"ssh://host", false},
      {"https://", false},
      {"https:///path", false},
      {"http:example.org", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"", false},
  };
  for (const auto& [address, openable] : cases) EXPECT_EQ(openable_address(address), openable) << address;
}

}  // namespace
}  // namespace term::links
