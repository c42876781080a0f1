/*
 * Checks path merging, the opt-out and extension splitting on plain strings, keeping absent and
 * empty values apart because they give different results.
 */
#include <gtest/gtest.h>

#include "agents/resolve/env_path.h"

namespace agents::env_path {
namespace {

using Opt = std::optional<std::string>;

TEST(SearchPathMerge, AddsOnlyTheLoginEntriesTheBaseLacks) {
  struct Case {
    Opt base;
    Opt login;
    Opt expected;
  };
  // In the row with base "/a/", the first two login entries reduce to the key "/a" and are
  // dropped, then "/b/" is added with its slash and "/b" counts as a repeat. An absent base with
  // "/a::/b:/a" loses the empty piece and the second "/a".
  const std::vector<Case> cases = {
      {"/usr/bin:/bin", "/home/u/.local/bin:/usr/bin/:/bin", "/usr/bin:/bin:/home/u/.local/bin"},
      {std::nullopt, "/a::/b:/a", "/a:/b"},
      {"/usr/bin", "", "/usr/bin"},
      {"/usr/bin", "/usr/bin", "/usr/bin"},
      {"/usr/bin", std::nullopt, "/usr/bin"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {"/usr/bin::/bin", "/opt/x", "/usr/bin::/bin:/opt/x"},
      {"/usr/bin::/bin", "/", "/usr/bin::/bin"},  // "/" and the empty entry share the empty key
      {"/usr/bin", "/", "/usr/bin:/"},
      {"", "/x", ":/x"},
      {"/a/", "/a\\:/a//:/b/:/b", "/a/:/b/"},
      {"/A", "/a", "/A:/a"},  // keys are case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge(c.base, c.login), c.expected) << c.base.value_or("<none>") << " + " << c.login.value_or("<none>");
  }
}

TEST(SearchPathLookup, OnlyExactlyOneKeepsTheProcessPath) {
  EXPECT_EQ(lookup("1", "/usr/bin", "/opt/x"), Opt("/usr/bin"));
  // With the opt-out set, an absent process PATH stays absent; the login PATH does not stand in
  // for it.
  EXPECT_EQ(lookup("1", std::nullopt, "/opt/x"), std::nullopt);
  // The value is neither trimmed nor read as a boolean, so " 1" and "true" still merge.
  for (const char* value : {"0", "true", "", " 1"}) {
    EXPECT_EQ(lookup(value, "/usr/bin", "/opt/x"), Opt("/usr/bin:/opt/x")) << value;
  }
  EXPECT_EQ(lookup(std::nullopt, "/usr/bin", "/opt/x"), Opt("/usr/bin:/opt/x"));
}

TEST(SearchPathExtensions, SplitDropEmptyLowerCase) {
  EXPECT_EQ(extensions(".COM;;.EXE;"), (std::vector<std::string>{".com", ".exe"}));
  EXPECT_TRUE(extensions("").empty());
  EXPECT_EQ(entry_key("///"), "");
  // Both kinds of trailing slash are removed in any mix, not just one of them.
  EXPECT_EQ(entry_key("/usr/bin/\\"), "/usr/bin");
}

}  // namespace
}  // namespace agents::env_path
