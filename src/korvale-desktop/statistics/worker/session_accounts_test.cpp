// The sessions' accounts as the canvases tell them and as the state folder
// keeps them: which telling wins, and the file written, read back after a
// restart, pruned of what the meter no longer holds, and never lost when it
// cannot be read.
#include "korvale-desktop/statistics/worker/session_accounts.h"

#include <gtest/gtest.h>

#include "korvale-desktop/statistics/worker/live_scan.h"
#include "platform/sys/atomic_file.h"
#include "test_support/test_support.h"

namespace korvale_desktop::statistics::worker {
namespace {

using ::usage::Agent;

const LaunchAccount kProxy{.id = "claude-code-1", .label = "Standin", .per_call = true};
const LaunchAccount kHome{.id = "claude-code-2", .label = "Home", .per_call = false};

std::optional<std::string> name_of(SessionAccounts& accounts, const std::string& session) {
  std::lock_guard lock(accounts.mutex);
  const auto it = accounts.by_session.find({Agent::ClaudeCode, session});
  if (it == accounts.by_session.end()) return "untold";
  return it->second.account ? std::optional<std::string>(it->second.account->label) : std::nullopt;
}

TEST(SessionAccounts, ALaunchReplacesWhatWasToldAndASessionSeenOnlyFillsAGap) {
  struct Step {
    std::optional<LaunchAccount> account;
    Telling how;
    bool changed;
    std::optional<std::string> then;
  };
  struct Case {
    std::string_view name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a launch is told", {{kProxy, Telling::Launched, true, "Standin"}}},
      {"a session seen is told", {{kProxy, Telling::Seen, true, "Standin"}}},
      {"the same launch again",
       {{kProxy, Telling::Launched, true, "Standin"}, {kProxy, Telling::Launched, false, "Standin"}}},
      // Started again, never used, on this computer's sign-in.
      {"a later launch on another account",
       {{kProxy, Telling::Launched, true, "Standin"}, {std::nullopt, Telling::Launched, true, std::nullopt}}},
      // An earlier session of a node that moved to another account since.
      {"seen after its launch",
       {{kProxy, Telling::Launched, true, "Standin"}, {kHome, Telling::Seen, false, "Standin"}}},
      {"seen, then launched", {{kHome, Telling::Seen, true, "Home"}, {kProxy, Telling::Launched, true, "Standin"}}},
  };
  for (const Case& c : cases) {
    SessionAccounts accounts;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(note_session_account(accounts, Agent::ClaudeCode, "s1", step.account, step.how, 1'000), step.changed)
          << c.name << ", step " << i;
      EXPECT_EQ(name_of(accounts, "s1"), step.then) << c.name << ", step " << i;
    }
  }
}

TEST(SessionAccounts, KeptInTheStateFolderAndReadBackAfterARestart) {
  test_support::TempDir state;
  const auto file = state / kSessionAccountsFile;
  const std::int64_t now = 1'800'000'000'000;
  {
    SessionAccounts accounts;
    load_session_accounts(accounts, file);
    EXPECT_TRUE(note_session_account(accounts, Agent::ClaudeCode, "s-proxy", kProxy, Telling::Launched, now));
    EXPECT_TRUE(note_session_account(accounts, Agent::ClaudeCode, "s-own", std::nullopt, Telling::Launched, now));
    EXPECT_TRUE(note_session_account(accounts, Agent::Codex, "s-home", kHome, Telling::Seen, now));
    // Told nine days ago, and a call read two days ago: kept.
    EXPECT_TRUE(
        note_session_account(accounts, Agent::ClaudeCode, "s-long", kProxy, Telling::Launched, now - 9 * 86'400'000));
    saw_calls(accounts, {{{Agent::ClaudeCode, "s-long"}, now - 2 * 86'400'000}});
    // Told nine days ago and no call since: the meter holds none of it.
    EXPECT_TRUE(
        note_session_account(accounts, Agent::ClaudeCode, "s-gone", kProxy, Telling::Launched, now - 9 * 86'400'000));
    save_session_accounts(accounts, now);
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  SessionAccounts after;
  load_session_accounts(after, file);
  EXPECT_EQ(name_of(after, "s-proxy"), "Standin");
  EXPECT_EQ(name_of(after, "s-own"), std::nullopt);
  EXPECT_EQ(name_of(after, "s-long"), "Standin");
  EXPECT_EQ(name_of(after, "s-gone"), "untold");
  {
    std::lock_guard lock(after.mutex);
    const SessionAccount& home = after.by_session.at({Agent::Codex, "s-home"});
    EXPECT_EQ(home.account, kHome);
    EXPECT_EQ(after.by_session.at({Agent::ClaudeCode, "s-proxy"}).account, kProxy) << "its id and kind too";
  }
  EXPECT_EQ(per_call_accounts(after), (std::set<std::string, std::less<>>{"Standin"}));

  // Nothing changed: nothing written.
  const auto written = std::filesystem::last_write_time(file);
  std::filesystem::last_write_time(file, written - std::chrono::hours(1));
  save_session_accounts(after, now);
  EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
}

// What the file holds beyond what this build reads is left out line by
// line; a file that is not a document of it is moved aside whole, and the
// next save writes a new one.
TEST(SessionAccounts, AFileThatDoesNotReadIsMovedAsideAndNothingIsLost) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> kept;  // the sessions read
    bool moved_aside;
  };
  const Case cases[] = {
      {"an agent this build does not know",
       R"({"schema_version":1,"sessions":[{"agent":"grok","session":"g","seen_ms":1},)"
       R"({"agent":"ClaudeCode","session":"s1","account_id":"a","label":"A","per_call":true,"seen_ms":5}]})",
       {"s1"},
       false},
      {"an account without its name",
       R"({"schema_version":1,"sessions":[{"agent":"ClaudeCode","session":"s1","account_id":"a","seen_ms":5}]})",
       {"s1"},
       false},
      {"not JSON", "{\"schema_version\":1,\"sessions\":[", {}, true},
      {"a session of the wrong shape", R"({"schema_version":1,"sessions":[{"agent":7}]})", {}, true},
  };
  for (const Case& c : cases) {
    test_support::TempDir state;
    const auto file = state / kSessionAccountsFile;
    test_support::write_file(file, c.text);
    SessionAccounts accounts;
    load_session_accounts(accounts, file);
    std::vector<std::string> kept;
    {
      std::lock_guard lock(accounts.mutex);
      for (const auto& [key, told] : accounts.by_session) kept.push_back(key.second);
    }
    EXPECT_EQ(kept, c.kept) << c.name;
    if (c.name == "an account without its name") {
      EXPECT_EQ(name_of(accounts, "s1"), std::nullopt) << c.name;
    }
    const auto names = test_support::names_in(state.path());
    const bool aside = std::ranges::any_of(names, [](const std::string& n) { return n.find("unreadable") != n.npos; });
    EXPECT_EQ(aside, c.moved_aside) << c.name;
    if (c.moved_aside) {
      for (const auto& n : names) {
        if (n.find("unreadable") == n.npos) continue;
        EXPECT_EQ(test_support::read_text(state / n), c.text) << c.name;
      }
    }
    EXPECT_TRUE(note_session_account(accounts, Agent::ClaudeCode, "s2", kProxy, Telling::Launched, 1'000)) << c.name;
    save_session_accounts(accounts, 1'000);
    SessionAccounts again;
    load_session_accounts(again, file);
    EXPECT_EQ(name_of(again, "s2"), "Standin") << c.name;
  }
}

// A file a later version wrote is read and never written over.
TEST(SessionAccounts, AFileOfALaterVersionIsReadAndLeftAsItIs) {
  test_support::TempDir state;
  const auto file = state / kSessionAccountsFile;
  const std::string text =
      R"({"schema_version":9,"sessions":[{"agent":"ClaudeCode","session":"s1","account_id":"a","label":"A",)"
      R"("seen_ms":5,"more":true}]})";
  test_support::write_file(file, text);
  SessionAccounts accounts;
  load_session_accounts(accounts, file);
  EXPECT_EQ(name_of(accounts, "s1"), "A");
  EXPECT_TRUE(note_session_account(accounts, Agent::ClaudeCode, "s2", kProxy, Telling::Launched, 1'000));
  save_session_accounts(accounts, 1'000);
  EXPECT_EQ(test_support::read_text(file), text);
}

}  // namespace
}  // namespace korvale_desktop::statistics::worker
