#include "pty/shell.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pty::shell
