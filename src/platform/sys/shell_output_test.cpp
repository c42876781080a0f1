/*
 * Runs real shell commands and checks the bytes captured together with how the shell ended.
 */
#include "platform/sys/shell_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShellOutput, GivesAllTheOutputAndHowTheCommandEnded) {
  const struct {
    const char* command;
    // A std::string and not a C string, so that the expected output can hold NUL bytes.
    std::string output;
    int code;
  } cases[] = {
      {"printf 'a\\nb'", "a\nb", 0},
      {"echo out; echo err >&2; exit 3", "out\n", 3},
      {"head -c 100000 /dev/zero", std::string(100000, '\0'), 0},
      // The shell's own answer for a program it cannot find.
      {"korvale-no-such-program-here 2>/dev/null", "", 127},
  };
  for (const auto& c : cases) {
    auto run = sys::shell_output(c.command);
    ASSERT_TRUE(run) << c.command;
    EXPECT_EQ(run->output, c.output) << c.command;
    EXPECT_TRUE(run->exited_with(c.code)) << c.command << ": status " << run->status;
  }
}

TEST(ShellOutput, AKilledCommandExitedWithNoCode) {
  // The shell kills itself, so its status records signal 9 and no exit code, not even 137 (128 +
  // 9), the code a shell reports for a child killed that way.
  auto run = sys::shell_output("kill -9 $$");
  ASSERT_TRUE(run);
  for (int code : {0, 1, 9, 137}) EXPECT_FALSE(run->exited_with(code)) << code;
}

}  // namespace
