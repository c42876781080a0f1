/*
 * Tests two helpers of the Codex launch on Linux. printed_within is run against real shell
 * commands, and what it returns is compared as a whole. ProfileFlags is checked in memory and in
 * the settings file it saves to, including when that file can't be written or no settings are
 * loaded.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "diag/logging.h"
#include "korvale-desktop/crew/launch/codex_bridge/printed_within.h"
#include "korvale-desktop/crew/launch/profile_used.h"
#include "korvale-desktop/desk/settings/file_format.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::codex_linux {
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
  // Output comes before errors whatever order they were written in. The octal byte \377 is not
  // valid UTF-8 and becomes one U+FFFD. The hanging program did print its help, but a time-out
  // discards it.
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

TEST(ProfileUsed, EachFlagIsSetOnceAndSavedWithTheSettings) {
  TempDir temp;
  ProfileFlags flags(std::make_shared<desk::settings::Store>(temp.path()));
  EXPECT_FALSE(flags.bridge_used());
  EXPECT_FALSE(flags.listeners_noticed());
  flags.profile_used();
  flags.profile_used();
  EXPECT_TRUE(flags.bridge_used());
  EXPECT_FALSE(flags.listeners_noticed());
  // Read from the file rather than through the store, so this proves that the flag was already
  // saved when the call returned.
  auto saved = desk::settings::file_format::read(test_support::read_text(temp / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->codex_linux_bridge_used);
  EXPECT_FALSE(saved->codex_linux_listeners_noticed);

  // Set in memory even when the file cannot take it (a folder in its
  // place); never set back.
  fs::remove(temp / "settings.json");
  // The folder has something in it, so a plain remove or rename can't clear it out of the way and
  // the save has to fail.
  fs::create_directories(temp / "settings.json" / "inside");
  flags.mark_listeners_noticed();
  EXPECT_TRUE(flags.listeners_noticed());
  EXPECT_TRUE(fs::is_directory(temp / "settings.json"));
  EXPECT_TRUE(flags.bridge_used());
}

TEST(ProfileUsed, BeforeTheSettingsAreLoadedNothingIsSet) {
  // The first store was made without a folder, the second is a null pointer; ProfileFlags has to
  // accept both.
  for (auto store : {std::make_shared<desk::settings::Store>(), std::shared_ptr<desk::settings::Store>()}) {
    ProfileFlags flags(store);
    flags.profile_used();
    EXPECT_FALSE(flags.bridge_used());
  }
}

}  // namespace
}  // namespace korvale_desktop::crew::codex_linux
