// An agent program installed where a new user's npm puts it: on the login
// shell's PATH only, through ~/.profile, not on the PATH the desktop was
// started with. The agent starts from the desktop's first start, with the
// hooks of the version found there; after a desktop restart the agent
// still running in korvaled is taken over as it runs, even when its
// program is no longer where it was found.
#include <fmt/ranges.h>

#include "desktop_canvas.h"

namespace desktop_e2e {
namespace {

TEST_F(DesktopCanvas, AnAgentOnTheLoginPathOnlyStartsAndIsTakenOverAfterARestart) {
  test_support::stock_home(home());
  // A stock ~/.profile puts ~/bin in front of PATH when it exists.
  const fs::path user_bin = home() / "bin";
  const fs::path record = dir_.path() / "record";
  fs::create_directories(user_bin);
  fs::create_directories(record);
  stand_in(user_bin, "claude", "2.1.358 (Claude Code)", record);
  extra_env_ = {"PATH=/usr/bin:/bin", "KORVALE_NO_SKILLS=1"};
  // korvaled captures the login shell's environment, as at any real start.
  dropped_env_ = {"KORVALE_NO_LOGIN_ENV"};

  auto doc = canvas_of_one_claude_node();
  ASSERT_TRUE(doc);
  const std::string agent = peer(doc->nodes[0].id);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(record / "claude.args"); }, 120s))
      << "Claude Code was not started";
  EXPECT_FALSE(logged("agent not launched"));
  const auto args = split_nul(test_support::read_text(record / "claude.args"));
  const auto settings = after(args, "--settings");
  ASSERT_TRUE(settings) << fmt::format("{}", fmt::join(args, " | "));
  EXPECT_NE(settings->find("\"type\":\"http\""), std::string::npos)
      << "the hooks of the version found along the login PATH: " << *settings;
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(agent); }, 60s));
  const auto running = host_terminal(agent)->terminal_id;

  // The desktop goes and the agent runs on. By the time the desktop is back
  // the program is gone from where it was found: what runs is taken over,
  // never refused.
  stop_desktop();
  fs::rename(user_bin / "claude", dir_.path() / "claude-moved");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return logged("running terminal taken over"); }, 120s))
      << "the running agent was not taken over";
  EXPECT_FALSE(logged("agent not launched"));
  ASSERT_TRUE(host_runs(agent));
  EXPECT_EQ(host_terminal(agent)->terminal_id, running) << "the same terminal";
  EXPECT_EQ(test_support::read_text(record / "claude.starts"), "start\n") << "started once";
}

}  // namespace
}  // namespace desktop_e2e
