/*
 * Checks how the notify command is found and started: first the parsing from plain text, then the
 * choice of home directory with files in a temporary directory, and last a real child process that
 * leaves a marker file.
 */
#include "korvale-cli/verbs/codex_notify.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvale_cli::codex {
namespace {

using Strings = std::vector<std::string>;

TEST(ToolCodexNotify, TheUsersOwnNotifyCommand) {
  EXPECT_EQ(user_notify("notify = [\"notify-send\", \"Codex\"]\nmodel = \"o3\"\n"), (Strings{"notify-send", "Codex"}));
  // The second element alone marks this tool, whatever path the first one has.
  EXPECT_EQ(user_notify("notify = [\"/usr/bin/korvale\", \"codex-notify\", \"--user-notify\"]"), Strings{});
  EXPECT_EQ(user_notify("notify = []"), Strings{});
  EXPECT_EQ(user_notify("notify = [\"a\", 1]"), Strings{});
  EXPECT_EQ(user_notify("notify = \"a\""), Strings{});
  // A `notify` inside a table such as `[tui]` is not the top-level key and is ignored.
  EXPECT_EQ(user_notify("[tui]\nnotify = [\"a\"]"), Strings{});
  EXPECT_EQ(user_notify("notify = [\"a\""), Strings{});
  EXPECT_EQ(user_notify(""), Strings{});
}

TEST(ToolCodexNotify, SettingsComeFromCodexHomeOrHome) {
  test_support::TempDir temp;
  test_support::write_file(temp / "codex" / "config.toml", "notify = [\"from-codex-home\"]\n");
  test_support::write_file(temp / "home" / ".codex" / "config.toml", "notify = [\"from-home\", \"x\"]\n");
  Environment env;
  env.set("HOME", (temp / "home").string());
  EXPECT_EQ(settings_notify(env, "{}"), (Strings{"from-home", "x", "{}"}));
  // HOME is still set, so this shows that CODEX_HOME wins over it.
  env.set("CODEX_HOME", (temp / "codex").string());
  EXPECT_EQ(settings_notify(env, "{}"), (Strings{"from-codex-home", "{}"}));
  // A CODEX_HOME without a config file gives nothing, although HOME still has a usable one.
  env.set("CODEX_HOME", (temp / "nowhere").string());
  EXPECT_EQ(settings_notify(env, "{}"), Strings{});
  EXPECT_EQ(settings_notify(Environment{}, "{}"), Strings{});
}

TEST(ToolCodexNotify, TheChainStartsTheProgramWithThePayloadLast) {
  test_support::TempDir temp;
  const auto marker = temp / "got";
  // With `sh -c`, the word after the script becomes `$0`, so the payload in last place arrives as
  // `$1`.
  const Strings words = {"/bin/sh", "-c", "printf '%s' \"$1\" > '" + marker.string() + "'", "sh", "{\"type\":\"x\"}"};
  chain(words, Environment{});
  // `chain` returns without waiting for the child, so the marker has to be polled for.
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::read_text(marker) == "{\"type\":\"x\"}"; }));

  // One element, or a user setting that runs this tool again: nothing starts.
  test_support::write_file(temp / "codex" / "config.toml", "notify = [\"korvale\", \"codex-notify\"]\n");
  Environment env;
  env.set("CODEX_HOME", (temp / "codex").string());
  chain(Strings{"--user-notify", "{}"}, env);
  chain(Strings{"{}"}, env);
  chain(Strings{"/nonexistent/program", "{}"}, env);  // a failure to start is ignored
}

}  // namespace
}  // namespace korvale_cli::codex
