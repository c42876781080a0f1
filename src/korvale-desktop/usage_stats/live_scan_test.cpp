/*
 * Checks the wording of the time left until a reset, the transcript folder chosen for each agent's
 * account, and a scan pass that moves waiting roots into the scanner.
 */
#include "korvale-desktop/usage_stats/live_scan.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvale_desktop::usage {
namespace {

TEST(LiveUsage, TimeLeftUntilAReset) {
  struct Case {
    std::int64_t left;
    std::string_view text;
  };
  // Units round down and at most two are shown: 3'599'999 is one millisecond short of an hour and
  // reads 59 m. Anything under a minute, negative included, is "now".
  const Case cases[] = {
      {59'999, "now"},          {-5'000, "now"},           {60'000, "in 1 m"},
      {3'599'999, "in 59 m"},   {3'600'000, "in 1 h 0 m"}, {86'399'999, "in 23 h 59 m"},
      {86'400'000, "in 1 d 0 h"}, {INT64_MAX, "in 106751991167 d 7 h"},
  };
  for (const Case& c : cases) EXPECT_EQ(resets_in(c.left, 0), c.text) << c.left;
  // The difference of these two does not fit in 64 bits, so a plain subtraction would overflow.
  EXPECT_EQ(resets_in(INT64_MIN, INT64_MAX), "now");
}

TEST(LiveUsage, AccountRootsOfTheAgentsWhoseTranscriptsAreRead) {
  using model::node::AgentPreset;
  namespace preset = model::node::preset;
  const std::filesystem::path home = "/home/a/.accounts/work";
  auto claude = account_root(AgentPreset(preset::ClaudeCode{}), home, "work");
  ASSERT_TRUE(claude);
  EXPECT_EQ(*claude, (::usage::scan::Root{::usage::Agent::ClaudeCode, home / "projects", "work"}));
  // Gemini's folder sits one level deeper, under .gemini, while the others hang directly off the
  // account's home.
  EXPECT_EQ(account_root(AgentPreset(preset::GeminiCli{}), home, "w")->dir, home / ".gemini" / "tmp");
  EXPECT_EQ(account_root(AgentPreset(preset::Codex{}), home, "w")->dir, home / "sessions");
  EXPECT_EQ(account_root(AgentPreset(preset::CopilotCli{}), home, "w")->dir, home / "session-state");
  EXPECT_FALSE(account_root(AgentPreset(preset::Shell{}), home, "w"));
}

TEST(LiveUsage, APassTakesWaitingRootsOnceAndMarksTheMeterScanned) {
  test_support::TempDir home;
  std::filesystem::create_directories(home / ".codex" / "sessions");
  // An empty environment keeps the variables of the machine running the test from affecting which
  // roots are found.
  auto env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto scanner = home_scanner(home.path(), env, std::chrono::system_clock::now());
  ASSERT_EQ(scanner.roots.size(), 1u);
  EXPECT_EQ(scanner.roots[0].agent, ::usage::Agent::Codex);

  Usage usage;
  AccountRoots waiting;
  const ::usage::scan::Root account{::usage::Agent::ClaudeCode, home / "acct" / "projects", "acct"};
  // The same root is queued twice but added once, after the Codex root found at the start: two
  // roots in all.
  waiting.roots = {account, account};
  pass(scanner, usage, waiting, 1'800'000'000'000);
  EXPECT_TRUE(waiting.roots.empty());
  EXPECT_EQ(scanner.roots.size(), 2u);
  EXPECT_EQ(scanner.roots[1], account);
  EXPECT_TRUE(usage.scanned.load());
}

}  // namespace
}  // namespace korvale_desktop::usage
