/*
 * Tests the parts of sandbox-run that start no process: parsing the words, escaping a note and
 * wording a wait status. Refusals are compared by both text and code, because several of them
 * share the usage text.
 */
#include "korvale-cli/verbs/sandbox_run.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace korvale_cli::sandbox_run {
namespace {

using Strings = std::vector<std::string>;

constexpr std::string_view kUsage =
    "usage: korvale sandbox-run --docker <docker> [--note <text>]... [--build <n> <arg>...] -- <arg>...";

TEST(ToolSandboxRun, ParsesThePlan) {
  // "+2" claims "build" and "-t", so the following --note is an option again. The second --docker
  // and --build replace the first ones, both notes are kept, and the last "--" comes after the
  // separator and so stays among the run words.
  auto plan = parse(Strings{"--docker", "podman", "--note", "n1", "--docker", "/usr/bin/docker", "--build", "+2",
                            "build", "-t", "--note", "n2", "--build", "1", "build", "--", "run", "--rm", "--"});
  ASSERT_TRUE(plan) << plan.error().text;
  EXPECT_EQ(plan->docker, "/usr/bin/docker");
  EXPECT_EQ(plan->notes, (Strings{"n1", "n2"}));
  EXPECT_EQ(plan->build_args, (Strings{"build"}));
  EXPECT_EQ(plan->run_args, (Strings{"run", "--rm", "--"}));
}

TEST(ToolSandboxRun, Refusals) {
  const std::string usage(kUsage);
  const std::string only = "sandbox-run only builds an image and runs a container";
  using Code = args::Error::Code;
  // The code tells apart what the text does not: a missing value, a bad count and an unknown word
  // all print the usage. The engine's name is quoted and escaped, so a line feed in it cannot
  // break the one-line message.
  const struct {
    Strings words;
    std::string message;
    Code code;
  } cases[] = {
      {{"--docker"}, usage, Code::MissingValue},
      {{"--docker", "docker", "--note"}, usage, Code::MissingValue},
      {{"--docker", "docker", "--build", "3", "build", "x"}, usage, Code::BadValue},
      {{"--docker", "docker", "--build", "x", "--", "run"}, usage, Code::BadValue},
      {{"--docker", "docker", "run"}, usage, Code::UnknownOption},
      {{"--docker", "docker"}, usage, Code::MissingValue},
      {{"--", "run"}, usage, Code::MissingValue},
      {{"--docker", "docker", "--", "exec", "x"}, only, Code::BadValue},
      {{"--docker", "docker", "--"}, only, Code::BadValue},
      {{"--docker", "docker", "--build", "1", "pull", "--", "run"}, only, Code::BadValue},
      {{"--docker", "docker", "--build", "0", "--", "run"}, only, Code::BadValue},
      {{"--docker", "dockerd", "--", "run"}, "sandbox-run runs Docker or Podman, not \"dockerd\"", Code::BadValue},
      {{"--docker", "a\"b\n", "--", "run"}, "sandbox-run runs Docker or Podman, not \"a\\\"b\\n\"", Code::BadValue},
  };
  for (const auto& c : cases) {
    auto plan = parse(c.words);
    ASSERT_FALSE(plan) << c.message;
    EXPECT_EQ(plan.error().text, c.message);
    EXPECT_EQ(plan.error().code, c.code) << c.message;
  }
}

TEST(ToolSandboxRun, NotesStayOnOneLine) {
  EXPECT_EQ(shown("a\nb\tc\rd"), "a\\nb\\tc\\rd");
  EXPECT_EQ(shown("esc \x1b bell \x07 del \x7f"), "esc \\u{1b} bell \\u{7} del \\u{7f}");
  // The bytes C2 85 are one character, U+0085, and get one escape; the two bytes of "é" are
  // printable and pass through.
  EXPECT_EQ(shown("c1 \xc2\x85 caf\xc3\xa9"), "c1 \\u{85} caf\xc3\xa9");
}

TEST(ToolSandboxRun, ExitStatusTexts) {
  // Statuses are built by hand in Linux's layout: the exit code sits in the second byte, the
  // signal in the low seven bits, and 0x80 marks a core dump.
  EXPECT_EQ(status_text(3 << 8), "exit status: 3");
  EXPECT_EQ(status_text(SIGKILL), "signal: 9 (SIGKILL)");
  EXPECT_EQ(status_text(SIGSEGV | 0x80), "signal: 11 (SIGSEGV) (core dumped)");
}

}  // namespace
}  // namespace korvale_cli::sandbox_run
