/*
 * Runs small shell commands against a 500 ms limit to pin what counts as a program's printed text,
 * then checks that a flag set with no settings loaded still holds in memory and logs a single
 * warning.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "diag/logging.h"
#include "korvale-desktop/agent_launch/printed_within.h"
#include "korvale-desktop/agent_launch/profile_used.h"
#include "test_support/test_support.h"

namespace korvale_desktop::codex_linux {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;

TEST(PrintedWithin, WhatAProgramPrintedWhenItEndsInTime) {
  TempDir temp;
  test_support::write_file(temp / "not-executable", "#!/bin/sh\necho hi\n");
  struct Case {
    const char* name;
    fs::path program;
    std::vector<std::string> args;
    std::string printed;
  };
  // Errors are joined to output and the exit code is ignored, while a program that can't be
  // started gives an empty string, the same as one that prints nothing. The lone byte \377 is not
  // UTF-8 and comes back as U+FFFD.
  const std::vector<Case> cases = {
      {"output then errors",
       "/bin/sh",
       {"-c", "printf 'usage: --as-pid-1\\n'; printf 'err' >&2"},
       "usage: --as-pid-1\nerr"},
      {"a failing exit still counts", "/bin/sh", {"-c", "printf out; exit 3"}, "out"},
      {"only errors", "/bin/sh", {"-c", "printf 'only err' >&2"}, "only err"},
      {"nothing", "/bin/sh", {"-c", "exit 0"}, ""},
      {"broken UTF-8", "/bin/sh", {"-c", "printf 'a\\377b'"}, "a\uFFFDb"},
      {"help then a hang", "/bin/sh", {"-c", "printf 'usage: --perms\\n'; exec sleep 60"}, ""},
      {"a missing program", temp / "missing", {"--help"}, ""},
      {"not executable", temp / "not-executable", {"--help"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printed_within(c.program, c.args, 500ms), c.printed) << c.name;
}

TEST(ProfileUsed, WithoutASettingsStoreTheFlagIsKeptInMemoryAndWarnedOfOnce) {
  TempDir temp;
  diag::init_logging_with_files("info", {}, temp / "logs", "test");
  EXPECT_FALSE(settings_flag_bridge_used());
  // The second call is what would log a duplicate warning.
  profile_used();
  profile_used();
  EXPECT_TRUE(settings_flag_bridge_used());
  EXPECT_FALSE(settings_flag_listeners_noticed());
  // Flushed before the files are read, or the warning might not be in them yet.
  diag::flush();
  std::string log;
  for (const auto& name : test_support::names_in(temp / "logs")) log += test_support::read_text(temp / "logs" / name);
  const std::string line = "settings not saved error=\"settings are not loaded\"";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  // Searching from first + 1 skips the match already found, so a hit means a second warning.
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "warned once: " << log;
}

}  // namespace
}  // namespace korvale_desktop::codex_linux
