/*
 * Checks the random bytes and their text forms by properties that hold for whatever is drawn:
 * length, alphabet, the fixed UUID digits and the absence of repeats.
 */
#include "platform/sys/random.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace sys {
namespace {

TEST(Random, HexHasTwoLowerCaseDigitsPerByte) {
  // Zero must succeed too, with an empty string, in which find_first_not_of also finds nothing.
  for (const size_t n : {0u, 1u, 16u, 32u, 1000u}) {
    auto hex = random_hex(n);
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->size(), 2 * n);
    EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos) << *hex;
  }
}

TEST(Random, TokensDoNotRepeatAndLargeRequestsAreFilled) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(seen.insert(random_hex(32).value()).second);

  // Over getrandom's 32 MiB single-call limit, so short reads must be joined.
  auto bytes = random_bytes(40u << 20);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 40u << 20);
  // The tail is filled too: a zero run of 4096 bytes there is not random.
  size_t zeros = 0;
  // A random tail holds about 4096 / 256 = 16 zero bytes, well under the limit of 100; a tail left
  // unfilled would hold 4096.
  for (size_t i = bytes->size() - 4096; i < bytes->size(); ++i) zeros += (*bytes)[i] == 0;
  EXPECT_LT(zeros, 100u);
}

TEST(Random, UuidsAreVersionFourVariantOneInEitherForm) {
  struct Case {
    UuidForm form;
    const char* pattern;
  };
  const Case cases[] = {
      {UuidForm::Grouped, "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"},
      {UuidForm::Digits, "^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"},
  };
  for (const auto& c : cases) {
    const std::regex form(c.pattern);
    // A new set for each form, so 64 entries at the end mean no repeat among that form's draws.
    std::set<std::string> seen;
    for (int k = 0; k < 64; ++k) {
      const std::string uuid = random_uuid(c.form).value();
      EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
      seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 64u) << c.pattern;
  }
}

}  // namespace
}  // namespace sys
