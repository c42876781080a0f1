#include "platform/ignore/glob.h"

#include <gtest/gtest.h>

namespace ignore::glob {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool pathname;
  bool expected;
};

TEST(IgnoreGlob, MatchesLikeGitsWildcards) {
  const Case cases[] = {
      {"*.o", "x.o", true, true},
      {"*.o", "a/x.o", true, false},
      {"*.o", "a/x.o", false, true},
      {"a/*/c", "a/b/c", true, true},
      {"a/*/c", "a/b/x/c", true, false},
      {"**/c", "c", true, true},
      {"**/c", "a/b/c", true, true},
      {"a/**", "a/b/c", true, true},
      {"a/**", "a", true, false},
      {"a/**/c", "a/c", true, true},
      {"a/**/c", "a/x/y/c", true, true},
      {"a**b", "a/x/b", true, false},
      {"a**b", "axyb", true, true},
      {"?", "/", true, false},
      {"?", "x", true, true},
      {"[abc]", "b", true, true},
      {"[!abc]", "b", true, false},
      {"[^abc]", "d", true, true},
      {"[a-c]x", "bx", true, true},
      {"[a-c]x", "dx", true, false},
      {"[]]", "]", true, true},
      {"[a-]", "-", true, true},
      {"[[:digit:]]", "7", true, true},
      {"[[:digit:]]", "a", true, false},
      {"[[:upper:][:digit:]]", "Q", true, true},
      {"[[:bogus:]]", "a", true, false},
      {"[abc", "a", true, false},
      {"\\*", "*", true, true},
      {"\\*", "x", true, false},
      {"a\\", "a", true, false},
      {"*", "", true, true},
      {"", "", true, true},
      {"", "x", true, false},
      {"a*", "abc/d", true, false},
      {"*c", "abc", true, true},
      {"*/", "a/", true, true},
      {"foo*bar*baz", "fooXbarYbaz", true, true},
      {"foo*bar*baz", "fooXbarY", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches(c.pattern, c.text, c.pathname), c.expected)
        << c.pattern << " vs " << c.text << (c.pathname ? " (pathname)" : "");
  }
}

TEST(IgnoreGlob, EndsOnAnyBytesWithoutHanging) {
  const std::string wild(40, '*');
  EXPECT_TRUE(matches(wild + "a", std::string(200, 'a'), true));
  EXPECT_FALSE(matches("*a*a*a*a*a*a*a*a*a*a*b", std::string(300, 'a'), true));
  EXPECT_FALSE(matches(std::string("\0[", 2), std::string("\0", 1), true));
}

}  // namespace
}  // namespace ignore::glob
