#include "pty/shell.h"

#include <gtest/gtest.h>

#include "pty/text.h"

namespace pty::shell {
namespace {

TEST(DefaultShell, TakesTheTrimmedValueWhole) {
  struct Case {
    const char* value;
    std::optional<Program> expected;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"  \t ", std::nullopt},
      {"\xE2\x80\x83", std::nullopt},  // an em space alone is blank too
      {"/bin/zsh", Program{"/bin/zsh", {}}},
      {"  /bin/zsh  ", Program{"/bin/zsh", {}}},
      {"/usr/bin/env fish", Program{"/usr/bin/env fish", {}}},
      {"\xE2\x80\x83/bin/zsh\xC2\xA0", Program{"/bin/zsh", {}}},
      {"/bin/\xFF", std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(shell_from(c.value), c.expected);
  }
}

TEST(EnvironmentText, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(text::trim_unicode_space(" \n a b \r"), "a b");
  EXPECT_EQ(text::trim_unicode_space("\xE3\x80\x80x\xE3\x80\x80"), "x");
  EXPECT_EQ(text::trim_unicode_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx") << "zero width space is no white space";
  EXPECT_TRUE(text::valid_utf8("h\xC3\xA9"));
  EXPECT_FALSE(text::valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(text::valid_utf8("\xED\xA0\x80"));
}

}  // namespace
}  // namespace pty::shell
