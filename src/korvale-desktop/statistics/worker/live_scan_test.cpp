#include "korvale-desktop/statistics/worker/live_scan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "korvale-desktop/crew/accounts/testing/rig.h"
#include "korvale-desktop/statistics/worker/days.h"
#include "test_support/test_support.h"
#include "usage_stats/time/iso_utc.h"

namespace korvale_desktop::statistics::worker {
namespace {

TEST(LiveUsage, TimeLeftUntilAReset) {
  struct Case {
    std::int64_t left;
    std::string_view text;
  };
  const Case cases[] = {
      {59'999, "now"},          {-5'000, "now"},           {60'000, "in 1 m"},
      {3'599'999, "in 59 m"},   {3'600'000, "in 1 h 0 m"}, {86'399'999, "in 23 h 59 m"},
      {86'400'000, "in 1 d 0 h"}, {INT64_MAX, "in 106751991167 d 7 h"},
  };
  for (const Case& c : cases) EXPECT_EQ(resets_in(c.left, 0), c.text) << c.left;
  EXPECT_EQ(resets_in(INT64_MIN, INT64_MAX), "now");
}

TEST(LiveUsage, AccountRootsOfTheAgentsWhoseTranscriptsAreRead) {
  using model::node::AgentPreset;
  namespace preset = model::node::preset;
  const std::filesystem::path home = "/home/a/.accounts/work";
  auto claude = account_root(AgentPreset(preset::ClaudeCode{}), home, "work");
  ASSERT_TRUE(claude);
  EXPECT_EQ(*claude, (::usage::scan::Root{::usage::Agent::ClaudeCode, home / "projects", "work"}));
  EXPECT_EQ(account_root(AgentPreset(preset::GeminiCli{}), home, "w")->dir, home / ".gemini" / "tmp");
  EXPECT_EQ(account_root(AgentPreset(preset::Codex{}), home, "w")->dir, home / "sessions");
  EXPECT_EQ(account_root(AgentPreset(preset::CopilotCli{}), home, "w")->dir, home / "session-state");
  EXPECT_FALSE(account_root(AgentPreset(preset::Shell{}), home, "w"));
}

TEST(LiveUsage, APassTakesWaitingRootsOnceAndMarksTheMeterScanned) {
  test_support::TempDir home;
  std::filesystem::create_directories(home / ".codex" / "sessions");
  auto env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto scanner = home_scanner(home.path(), env, std::chrono::system_clock::now());
  ASSERT_EQ(scanner.roots.size(), 1u);
  EXPECT_EQ(scanner.roots[0].agent, ::usage::Agent::Codex);

  Usage usage;
  AccountRoots waiting;
  const ::usage::scan::Root account{::usage::Agent::ClaudeCode, home / "acct" / "projects", "acct"};
  waiting.roots = {account, account};
  SessionAccounts accounts;
  pass(scanner, usage, waiting, 1'800'000'000'000, accounts);
  EXPECT_TRUE(waiting.roots.empty());
  EXPECT_EQ(scanner.roots.size(), 2u);
  EXPECT_EQ(scanner.roots[1], account);
  EXPECT_TRUE(usage.scanned.load());
}

// One Claude Code call as its transcript line, stamped now.
std::string claude_call(const std::string& session, const std::string& message) {
  return fmt::format(
      R"({{"type":"assistant","sessionId":"{}","uuid":"u-{}","timestamp":"{}","requestRef":"r-{}",)"
      R"("message":{{"id":"{}","model":"claude-x","usage":{{"input_tokens":10,"output_tokens":5}}}}}})"
      "\n",
      session, message, ::usage_stats::time::iso_utc(worker::now_ms()), message, message);
}

// The live scan's own thread over account roots of its own, as the desktop
// runs it, with a short pause; stopped and joined at the end.
class RunningScan {
 public:
  explicit RunningScan(const std::filesystem::path& home)
      : thread_([this, home] {
          ScanStart how{.home = home, .env = [](std::string_view) { return std::optional<std::string>(); },
                        .pause = std::chrono::milliseconds(20)};
          run(how, usage, account_roots, session_accounts, [this](std::chrono::milliseconds pause) {
            std::this_thread::sleep_for(pause);
            return stop_.load();
          });
        }) {}
  ~RunningScan() {
    stop_.store(true);
    thread_.join();
  }

  // Whether the meter holds a sample of the session, under the account.
  bool counted(const std::string& session, const std::optional<std::string>& account) {
    std::lock_guard lock(usage.mutex);
    return std::ranges::any_of(usage.meter.samples, [&](const ::usage::UsageSample& s) {
      return s.session == session && s.account == account && s.tokens.input == 10;
    });
  }

  Usage usage;
  AccountRoots account_roots;
  SessionAccounts session_accounts;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The pause between passes is long, yet a call an agent appends to the
// transcript it is writing reaches the meter within a second or so, and
// the scan says so (the window draws the chip anew then).
TEST(LiveUsage, ACallAppendedToATranscriptInUseIsReadBeforeThePauseEnds) {
  test_support::TempDir home;
  const auto transcript = home / ".claude/projects/-work-p/s1.jsonl";
  test_support::write_file(transcript, claude_call("s1", "m1"));
  Usage usage;
  AccountRoots waiting;
  SessionAccounts accounts;
  std::atomic<int> reads{0};
  std::atomic<bool> stop{false};
  const auto calls = [&] {
    std::lock_guard lock(usage.mutex);
    return usage.meter.samples.size();
  };
  std::thread scan([&] {
    ScanStart how{.home = home.path(), .env = [](std::string_view) { return std::optional<std::string>(); },
                  .pause = std::chrono::minutes(10)};
    run(
        how, usage, waiting, accounts,
        [&](std::chrono::milliseconds step) {
          std::this_thread::sleep_for(step);
          return stop.load();
        },
        [&] { ++reads; });
  });
  EXPECT_TRUE(test_support::wait_until([&] { return calls() == 1 && reads == 1; }));
  std::ofstream(transcript, std::ios::binary | std::ios::app) << claude_call("s1", "m2");
  EXPECT_TRUE(test_support::wait_until([&] { return calls() == 2 && reads == 2; }))
      << "the call waited for the pause to end";
  stop = true;
  scan.join();
}

// A new user's first session: no agent has made its folder when the
// desktop starts, then the first Claude Code run makes ~/.claude/projects,
// and an account's agent writes in the account's own folder, which may not
// exist yet either. Each counts from a later pass of the running scan.
TEST(LiveUsage, FoldersMadeAfterTheScanStartedAreReadOnALaterPass) {
  using namespace crew::accounts;
  test_support::TempDir home;
  testing::Rig rig;
  test_support::write_file(rig.root / kAccountsFile,
                           R"({"schema_version":1,"accounts":[{"id":"claude-code-1","preset":"claude_code",)"
                           R"("label":"Home","credential":{"type":"own_folder"}}]})");
  RunningScan scan(home.path());
  auto store = rig.open(&scan.account_roots);  // reads the account above

  ASSERT_TRUE(test_support::wait_until([&] { return scan.usage.scanned.load(); }));

  test_support::write_file(home / ".claude/projects/-work-p/s1.jsonl", claude_call("s1", "m1"));
  EXPECT_TRUE(test_support::wait_until([&] { return scan.counted("s1", std::nullopt); }))
      << "a default folder made after the start";

  test_support::write_file(rig.root / "accounts/claude-code-1/projects/-work-p/s2.jsonl", claude_call("s2", "m2"));
  EXPECT_TRUE(test_support::wait_until([&] { return scan.counted("s2", "Home"); })) << "an account read at start";

  auto added = rig.add(*store, "Work", agents::accounts::OwnFolder{});
  ASSERT_TRUE(added) << added.error().text();
  test_support::write_file(rig.root / "accounts" / added->id / "projects/-work-p/s3.jsonl", claude_call("s3", "m3"));
  EXPECT_TRUE(test_support::wait_until([&] { return scan.counted("s3", "Work"); })) << "an account added later";
}

// An agent on an endpoint account writes in the computer's own folder; its
// session, once a canvas tells it, counts under the account: the calls the
// meter kept from before and the calls still to come, and no other
// session's. A session told on this computer's sign-in counts as its own
// even where its transcript lies in an account's folder.
TEST(LiveUsage, ASessionTakesTheAccountItWasLaunchedOnWhereverItsTranscriptLies) {
  test_support::TempDir home;
  const auto transcript = home / ".claude/projects/-work-p/s1.jsonl";
  test_support::write_file(transcript, claude_call("s1", "m1") + claude_call("own", "m2"));
  test_support::write_file(home / "acct/projects/-work-p/s9.jsonl", claude_call("s9", "m9"));
  auto env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto scanner = home_scanner(home.path(), env, std::chrono::system_clock::now());
  scanner.add_root({::usage::Agent::ClaudeCode, home / "acct/projects", "Folder account"});
  Usage usage;
  AccountRoots waiting;
  SessionAccounts accounts;
  auto accounts_of = [&] {
    std::lock_guard lock(usage.mutex);
    std::map<std::string, std::optional<std::string>> seen;
    for (const auto& s : usage.meter.samples) seen[s.session + "/" + s.detail.key] = s.account;
    return seen;
  };
  pass(scanner, usage, waiting, worker::now_ms(), accounts);
  ASSERT_EQ(accounts_of().size(), 3u);

  const LaunchAccount proxy{.id = "claude-code-1", .label = "proxy", .per_call = true};
  const auto now = worker::now_ms();
  EXPECT_TRUE(note_session_account(accounts, ::usage::Agent::ClaudeCode, "s1", proxy, Telling::Launched, now));
  EXPECT_FALSE(note_session_account(accounts, ::usage::Agent::ClaudeCode, "s1", proxy, Telling::Launched, now))
      << "told once";
  EXPECT_TRUE(note_session_account(accounts, ::usage::Agent::Codex, "s1", proxy, Telling::Launched, now))
      << "another agent's own";
  EXPECT_TRUE(note_session_account(accounts, ::usage::Agent::ClaudeCode, "s9", std::nullopt, Telling::Seen, now));
  std::ofstream(transcript, std::ios::binary | std::ios::app) << claude_call("s1", "m3");
  pass(scanner, usage, waiting, worker::now_ms(), accounts);
  const auto seen = accounts_of();
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& [key, account] : seen) {
    EXPECT_EQ(account, key.starts_with("s1/") ? std::optional<std::string>("proxy") : std::nullopt) << key;
  }
  EXPECT_EQ(per_call_accounts(accounts), (std::set<std::string, std::less<>>{"proxy"}));
}

}  // namespace
}  // namespace korvale_desktop::statistics::worker
