/*
 * Exercises the hub against real transcript files in temporary folders, with a map standing in for
 * the environment. Most scenarios write transcript lines, run passes by hand on the test's own
 * thread, and then compare token totals, spooled facts, the time of the last cursor save or the
 * hold text. One starts the scan thread for real, to show that a pause ends early. The settings,
 * the roots named by an environment and the hold texts are checked as tables, without any pass.
 * Scene ties folder, hub and statistics together; its statistics stay null until a test sets them.
 */
#include "korvaled/usage/hub.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "korvaled/usage/hold.h"
#include "korvaled/usage/settings.h"
#include "test_support/test_support.h"

namespace korvaled::usage {
namespace {

namespace fs = std::filesystem;
namespace hwa = host_wire::attention;
using ::usage::Agent;
using ::usage::scan::Root;

// The reader owns its copy of the map, so it outlives the call. An unset name gives nullopt, which
// differs from a name set to the empty string.
EnvReader env_of(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

// Drops the part below a second: 1'500 ms is written as second 1. Tests that compare times
// therefore start from whole seconds.
std::string rfc3339(std::int64_t ms) {
  const std::chrono::sys_time<std::chrono::milliseconds> t{std::chrono::milliseconds(ms)};
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::seconds>(t));
}

// One finished model call in the Claude Code transcript format.
std::string claude_call(std::string_view message, std::string_view session, std::int64_t at_ms, int input, int output) {
  // Doubled braces are literal ones to fmt. The message name also makes the request id and the
  // uuid, so a new name is a new call. No cache counts are written, so a call's total is input
  // plus output.
  return fmt::format(
      R"({{"type":"assistant","sessionId":"{}","requestId":"req-{}","uuid":"u-{}","timestamp":"{}","cwd":"/work/p",)"
      R"("version":"1.0.43","message":{{"id":"{}","model":"claude-x","stop_reason":"end_turn",)"
      R"("usage":{{"input_tokens":{},"output_tokens":{}}}}}}})",
      session, message, message, rfc3339(at_ms), message, input, output);
}

void append(const fs::path& file, const std::string& line) {
  fs::create_directories(file.parent_path());
  // The stream closes on return, so the whole line, newline included, is in the file before the
  // next pass looks.
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

void follow_sessions(UsageHub& hub, const std::vector<std::pair<std::string, std::string>>& seen) {
  auto updates = std::make_shared<sys::Channel<hwa::AttentionUpdate>>();
  for (const auto& [peer, session] : seen) updates->send(hwa::AttentionUpdate{peer, hwa::event::Session{session}});
  // Closed before follow() is called, so that it drains the queued updates on this thread and
  // returns; on an open channel it would wait for more.
  updates->close();
  hub.follow(updates);
}

// A Claude Code home with one transcript, the hub over it, and (when asked)
// statistics in a fresh folder with one desktop collecting.
struct Scene {
  // Declared first because the paths below are built from it, and destroyed last, after the hub
  // and the statistics that use the folder.
  test_support::TempDir temp;
  fs::path root = temp / "claude" / "projects";
  fs::path transcript = root / "proj" / "s1.jsonl";
  std::shared_ptr<UsageHub> hub =
      UsageHub::with_roots({Root{Agent::ClaudeCode, root, std::nullopt}}, false, env_of({}));
  std::shared_ptr<stats::Stats> stats;
  std::int64_t t = stats::wall_now_ms() / 1'000 * 1'000;  // transcript times are whole seconds
  int calls = 0;

  void collect(std::map<std::string, std::string, std::less<>> env = {}) {
    stats = stats::Stats::open_with(temp / "usage-stats", false, {}, env_of(std::move(env)));
    // Switches collection on before the hub gets the handle, so the first pass already records
    // facts.
    ASSERT_TRUE(stats->config(host_wire::usage::Config{"desk-a", true, std::nullopt, std::nullopt}, "desk-a", nullptr));
    hub->set_stats(stats);
  }
  void one_more_call() {
    ++calls;
    // The first call is msg-1 at t + 1'000, the second msg-2 at t + 2'000, each worth 15 tokens.
    append(transcript, claude_call(fmt::format("msg-{}", calls), "s1", t + calls * 1'000, 10, 5));
  }
  std::size_t spooled() {
    auto batch = stats->pull(host_wire::usage::Pull{"desk-a", std::nullopt, 0, 786'432}, "desk-a");
    // EXPECT and not ASSERT, since ASSERT returns without a value and would not compile in a
    // function that returns a count.
    EXPECT_TRUE(batch);
    return batch ? batch->facts.size() : 0;
  }
};

TEST(UsageHub, TokensOfAPeerAreThoseOfItsSessionsSinceTheGivenTime) {
  Scene s;
  append(s.transcript, claude_call("m1", "s1", s.t, 10, 5));
  append(s.root / "proj" / "s2.jsonl", claude_call("m2", "s2", s.t + 1'000, 100, 50));
  append(s.root / "proj" / "s3.jsonl", claude_call("m3", "s3", s.t, 1'000, 1'000));
  // The first peer has two sessions, worth 15 and 150 tokens. s3 is read but belongs to no peer,
  // so its 2'000 tokens must show up in no total; s4 is named but has no transcript.
  follow_sessions(*s.hub, {{"w:c:1", "s1"}, {"w:c:1", "s2"}, {"w:c:2", "s4"}});
  s.hub->scan();

  const auto since = [&](std::int64_t ms) { return static_cast<std::uint64_t>(ms); };
  EXPECT_EQ(s.hub->tokens("w:c:1", since(s.t)), 165u);
  // One millisecond past the first call drops its 15 tokens and leaves the 150 of the second.
  EXPECT_EQ(s.hub->tokens("w:c:1", since(s.t + 1)), 150u);
  EXPECT_EQ(s.hub->tokens("w:c:1", since(s.t + 1'000)), 150u);
  // Past both calls the answer is 0 and not nullopt, because the peer is known.
  EXPECT_EQ(s.hub->tokens("w:c:1", since(s.t + 1'001)), 0u);
  EXPECT_EQ(s.hub->tokens("w:c:2", 0), 0u);            // named, but nothing read of it
  EXPECT_EQ(s.hub->tokens("w:c:9", 0), std::nullopt);  // never named
}

TEST(UsageHub, APassSavesTheCursorsFirstThenOnlyWhenDue) {
  Scene s;
  s.collect();
  s.one_more_call();
  s.hub->scan();
  EXPECT_EQ(s.spooled(), 1u);
  // The hub starts with the largest progress value as its saved one, so the first encoding is
  // never skipped as unchanged.
  const auto first = s.stats->last_cursor_save();
  ASSERT_TRUE(first);
  EXPECT_TRUE(s.stats->cursors());

  // Within the interval and without a new segment file: no save, though
  // more was read.
  s.one_more_call();
  s.hub->scan();
  EXPECT_EQ(s.spooled(), 2u);
  EXPECT_EQ(s.stats->last_cursor_save()->at, first->at);

  // At the end of the service the save is made whatever is due.
  s.hub->save_cursors_now();
  // Compared by save time: a different time shows that a new save was stored.
  EXPECT_NE(s.stats->last_cursor_save()->at, first->at);
}

TEST(UsageHub, AFailedSaveIsTriedAgainAtTheNextPassEvenWithNothingNewRead) {
  Scene s;
  // An interval of 0 makes a save due at each pass, so only the progress check can hold one back.
  s.collect({{"KORVALE_USAGE_CURSORS_MS", "0"}});
  s.one_more_call();
  s.hub->scan();
  const auto saved = s.stats->last_cursor_save();
  ASSERT_TRUE(saved);

  // Nothing more read: nothing to save, even when due.
  s.hub->scan();
  EXPECT_EQ(s.stats->last_cursor_save()->at, saved->at);

  // A folder where the cursors file goes makes the next save fail.
  const fs::path cursors = s.temp / "usage-stats" / "cursors.json";
  fs::remove(cursors);
  // A folder with something in it cannot be replaced by a file, so the save fails while the spool
  // beside it still works.
  fs::create_directories(cursors / "in-the-way");
  s.one_more_call();
  s.hub->scan();
  // The facts are spooled although the cursors are not, so the two outcomes are independent.
  EXPECT_EQ(s.spooled(), 2u);
  EXPECT_EQ(s.stats->last_cursor_save()->at, saved->at);

  fs::remove_all(cursors);
  // This pass reads nothing new. The save still happens because the failed one never reached
  // cursors_saved(), so the scanner's progress still differs from the saved one.
  s.hub->scan();
  EXPECT_NE(s.stats->last_cursor_save()->at, saved->at);
  EXPECT_TRUE(s.stats->cursors());
}

TEST(UsageHub, ANewHubResumesFromTheSavedCursorsAndReadsOnlyWhatCameAfter) {
  Scene s;
  s.collect();
  s.one_more_call();
  s.hub->scan();
  ASSERT_TRUE(s.stats->cursors());

  s.one_more_call();
  // Made without roots: the one found below can only have come from the saved cursors.
  auto again = UsageHub::with_roots({}, false, env_of({}));
  again->set_stats(s.stats);
  ASSERT_EQ(again->roots().size(), 1u);
  EXPECT_EQ(again->roots()[0].dir, s.root);
  again->scan();
  // The spool is shared by both hubs, so a first call read twice would make this 3.
  EXPECT_EQ(s.spooled(), 2u);  // the second call only; the first is not spooled twice
}

TEST(UsageHub, WhileCollectionIsOffNoFactsAndNoCursorsButTheMeterIsFed) {
  Scene s;
  // No desktop is configured, so the statistics are connected but inactive, and scan() settles the
  // pass itself.
  s.stats = stats::Stats::open_with(s.temp / "usage-stats", false, {}, env_of({}));
  s.hub->set_stats(s.stats);
  s.one_more_call();
  s.hub->scan();
  // Even a save asked for outright stores nothing while collection is off.
  s.hub->save_cursors_now();
  EXPECT_FALSE(s.stats->last_cursor_save());
  EXPECT_FALSE(s.stats->cursors());
  EXPECT_EQ(s.hub->with_meter([](const ::usage::meter::Meter& m) { return m.samples.size(); }), 1u);
}

TEST(UsageHub, RootsNamedInATerminalsEnvironment) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<Root> roots;
    std::optional<std::string> codex_account;
  };
  // Each home leads to the agent's own subfolder, and spaces around list items are dropped. When
  // CODEX_HOME lists /a and /b, both are watched but the account is the last, /b. From ",rel,
  // ,/ok," only /ok remains. Names are case-sensitive, so the lower-case claude_config_dir yields
  // nothing.
  const Case cases[] = {
      {{{"CLAUDE_CONFIG_DIR", "/a, /b"}},
       {{Agent::ClaudeCode, "/a/projects", "/a"}, {Agent::ClaudeCode, "/b/projects", "/b"}},
       std::nullopt},
      {{{"CODEX_HOME", "/a,/b"}}, {{Agent::Codex, "/a/sessions", "/a"}, {Agent::Codex, "/b/sessions", "/b"}}, "/b"},
      {{{"GEMINI_CLI_HOME", "/g"}}, {{Agent::GeminiCli, "/g/.gemini/tmp", "/g"}}, std::nullopt},
      {{{"COPILOT_HOME", "/c"}}, {{Agent::CopilotCli, "/c/session-state", "/c"}}, std::nullopt},
      // Relative and empty items would depend on the service's working folder.
      {{{"CLAUDE_CONFIG_DIR", ",rel, ,/ok,"}, {"CODEX_HOME", ""}},
       {{Agent::ClaudeCode, "/ok/projects", "/ok"}},
       std::nullopt},
      {{{"PATH", "/bin"}, {"claude_config_dir", "/x"}}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto named = terminal_roots(c.env);
    EXPECT_EQ(named.roots, c.roots) << c.env.front().first << "=" << c.env.front().second;
    EXPECT_EQ(named.codex_account, c.codex_account) << c.env.front().second;
  }
}

TEST(UsageHub, ATerminalsRootsAreWatchedUpToALimitAndNotAtAllWithUsageOff) {
  auto hub = UsageHub::with_roots({}, false, env_of({}));
  // Of 70 different folders the first 64 are taken and 6 refused. No pass runs here, so roots()
  // must count those still waiting in the queue.
  for (int i = 0; i < 70; ++i) hub->watch_env("w:c:1", {{"CODEX_HOME", fmt::format("/codex-{}", i)}});
  // Already watched, so a second terminal naming it adds no root.
  hub->watch_env("w:c:2", {{"CODEX_HOME", "/codex-0"}});
  EXPECT_EQ(hub->roots().size(), kMaxTerminalRoots);

  test_support::TempDir home;
  // The folder exists, so the empty root list below is due to the switch and not to a missing
  // transcript folder.
  fs::create_directories(home / ".claude" / "projects");
  auto off = UsageHub::create(env_of({{"KORVALE_NO_USAGE", "1"}, {"HOME", home.path().string()}}));
  EXPECT_TRUE(off->disabled());
  EXPECT_FALSE(off->home());
  off->watch_env("w:c:1", {{"CODEX_HOME", "/x"}});
  EXPECT_TRUE(off->roots().empty());

  // Any other value leaves usage on.
  for (const char* value : {"true", "01", " 1"}) {
    // The switch is compared as exact text: "01" and " 1" do not count as "1".
    auto on = UsageHub::create(env_of({{"KORVALE_NO_USAGE", value}, {"HOME", home.path().string()}}));
    EXPECT_FALSE(on->disabled()) << value;
    ASSERT_EQ(on->roots().size(), 1u) << value;
    EXPECT_EQ(on->roots()[0].dir, home / ".claude" / "projects");
  }
  // An empty usage home is passed over for HOME, never read as the working folder.
  const auto passed_over = UsageHub::create(env_of({{"KORVALE_USAGE_HOME", ""}, {"HOME", home.path().string()}}));
  ASSERT_EQ(passed_over->roots().size(), 1u);
  EXPECT_EQ(passed_over->roots()[0].dir, home / ".claude" / "projects");
}

TEST(UsageHub, ScanPauseAndRootRefreshSettings) {
  using std::chrono::milliseconds;
  // Values below 100 are raised to 100, so "0" and "5" both give 100 ms. Text that is not wholly a
  // number falls back to 30'000, as does 18446744073709551616, which is one more than 64 bits can
  // hold.
  const std::pair<std::optional<std::string>, milliseconds> pauses[] = {
      {std::nullopt, milliseconds(30'000)},
      {"500", milliseconds(500)},
      {"+250", milliseconds(250)},
      {"0", milliseconds(100)},
      {"5", milliseconds(100)},
      {"-1", milliseconds(30'000)},
      {"1 ", milliseconds(30'000)},
      {"1e3", milliseconds(30'000)},
      {"18446744073709551616", milliseconds(30'000)},
  };
  for (const auto& [value, pause] : pauses) {
    std::map<std::string, std::string, std::less<>> env;
    if (value) env.emplace("KORVALE_USAGE_SCAN_MS", *value);
    EXPECT_EQ(scan_pause(env_of(env)), pause) << value.value_or("(unset)");
  }
  // "0" becomes 1, which matters because scan() takes the pass number modulo this value.
  const std::pair<std::optional<std::string>, std::uint64_t> every[] = {
      {std::nullopt, 1}, {"0", 1}, {"1", 1}, {"3", 3}, {"x", 1},
  };
  for (const auto& [value, n] : every) {
    std::map<std::string, std::string, std::less<>> env;
    if (value) env.emplace("KORVALE_USAGE_ROOTS_EVERY", *value);
    EXPECT_EQ(roots_every(env_of(env)), n) << value.value_or("(unset)");
  }
}

// A new user's home: Claude Code makes its folder on its first run, after
// the service started; with the settings left alone, the next pass reads it
// and its calls reach the spool.
TEST(UsageHub, AnAgentsFolderMadeAfterTheStartIsReadByTheNextPass) {
  test_support::TempDir home;
  auto hub = UsageHub::create(env_of({{"HOME", home.path().string()}}));
  auto stats = stats::Stats::open_with(home / "usage-stats", false, {}, env_of({}));
  ASSERT_TRUE(stats->config(host_wire::usage::Config{"desk-a", true, std::nullopt, std::nullopt}, "desk-a", nullptr));
  hub->set_stats(stats);
  hub->scan();
  // The first pass found no agent folder, so the root seen later must come from the refresh in the
  // second pass.
  EXPECT_TRUE(hub->roots().empty());

  // Stamped ahead of the clock so that cutting to whole seconds cannot put the call before the
  // hub's start: at 5'900 ms it is stamped 7'000, where plain cutting would give 5'000.
  append(home / ".claude" / "projects" / "-home-project" / "s1.jsonl",
         claude_call("m1", "s1", (stats::wall_now_ms() / 1'000 + 2) * 1'000, 10, 5));
  hub->scan();
  ASSERT_EQ(hub->roots().size(), 1u);
  auto batch = stats->pull(host_wire::usage::Pull{"desk-a", std::nullopt, 0, 786'432}, "desk-a");
  ASSERT_TRUE(batch);
  EXPECT_TRUE(std::ranges::any_of(batch->facts, [](const host_wire::usage::FactLine& line) {
    return line.fact.text.find(R"("type":"call")") != std::string::npos;
  })) << "no call spooled";
}

// The pause between passes is long, yet a call an agent appends to the
// transcript it is writing is read within a second or so: the scan thread
// looks at the files written lately while it waits.
TEST(UsageHub, ACallAppendedToATranscriptInUseIsReadBeforeThePauseEnds) {
  test_support::TempDir temp;
  const fs::path root = temp / "projects";
  const fs::path transcript = root / "proj" / "s1.jsonl";
  const std::int64_t t = stats::wall_now_ms() / 1'000 * 1'000;
  append(transcript, claude_call("m1", "s1", t, 10, 5));
  // The pause is ten minutes and the waits below give up after one, so the second call can only be
  // seen in time if the pause ends early.
  auto hub = UsageHub::with_roots({Root{Agent::ClaudeCode, root, std::nullopt}}, false,
                                  env_of({{"KORVALE_USAGE_SCAN_MS", "600000"}}));
  // Done before the thread starts; without a known session tokens() would keep answering nullopt.
  follow_sessions(*hub, {{"w:c:1", "s1"}});
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  std::thread scan([&] { hub->run(stop[0]); });
  // Waits for the first call's 15 tokens, so that the first pass is over before the second call is
  // appended.
  ASSERT_TRUE(test_support::wait_until([&] { return hub->tokens("w:c:1", 0) == 15u; }, std::chrono::seconds(60)));

  append(transcript, claude_call("m2", "s1", t + 1'000, 100, 50));
  EXPECT_TRUE(test_support::wait_until([&] { return hub->tokens("w:c:1", 0) == 165u; }, std::chrono::seconds(60)))
      << "the call waited for the next pass";
  // One byte makes the read end readable, which ends the pause and then run(). The descriptors are
  // closed only after the join, when the thread no longer polls them.
  EXPECT_EQ(::write(stop[1], "x", 1), 1);
  scan.join();
  ::close(stop[0]);
  ::close(stop[1]);
}

TEST(UsageHub, OnlyACodexTerminalOfTheAccountAtItsLimitIsHeld) {
  test_support::TempDir codex_home;
  const std::string home = codex_home.path().string();
  auto hub = UsageHub::with_roots({}, false, env_of({}));
  hub->watch("w:c:1", "codex", {{"CODEX_HOME", home}});
  // Same Codex home as the first peer but another agent, so usage_hold() must turn it away before
  // it looks at any limit.
  hub->watch("w:c:2", "claude_code", {{"CODEX_HOME", home}});
  // Names no CODEX_HOME, so its account stays empty and does not match the limit read under the
  // temporary home.
  hub->watch("w:c:3", "codex", {});
  const std::string at = rfc3339(stats::wall_now_ms());
  // Lies in the sessions folder that the first peer's CODEX_HOME led to. The hub began without
  // roots, so the pass reads this file only because watch() queued that folder.
  const fs::path log = codex_home / "sessions" / "2026" / "rollout-1.jsonl";
  append(log, fmt::format(R"({{"timestamp":"{}","type":"session_meta","payload":{{"id":"cx-1","cwd":"/w/app",)"
                          R"("cli_version":"0.21.0"}}}})",
                          at));
  append(log, fmt::format(R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":null,)"
                          R"("rate_limits":{{"primary":{{"used_percent":97.2,"window_minutes":300,)"
                          R"("resets_in_seconds":3000}}}}}}}})",
                          at));
  hub->scan();

  const auto now = stats::wall_now_ms();
  const auto held = hub->usage_hold("w:c:1", now);
  ASSERT_TRUE(held);
  // Only the start is compared, as the minutes left depend on the clock. 97.2 is shown as 97%, and
  // 300 minutes as 5 h.
  EXPECT_TRUE(held->starts_with("its Codex account has used 97% of its 5 h limit; it resets in ")) << *held;
  EXPECT_EQ(hub->usage_hold("w:c:2", now), std::nullopt);  // not a Codex terminal
  EXPECT_EQ(hub->usage_hold("w:c:3", now), std::nullopt);  // another account
  EXPECT_EQ(hub->usage_hold("w:c:9", now), std::nullopt);  // never created
}

::usage::RateLimit limit(double percent, std::uint64_t window, std::optional<std::int64_t> resets,
                         std::optional<std::string> account = std::nullopt) {
  ::usage::RateLimit l;
  l.agent = Agent::Codex;
  l.account = std::move(account);
  l.used_percent = percent;
  l.window_minutes = window;
  l.resets_at_ms = resets;
  return l;
}

TEST(UsageHub, CodexHoldTexts) {
  const std::int64_t now = 1'000'000'000;
  // Time left is rounded up to minutes: 2'490'000 ms is 41.5 and reads 42, 61'000 reads 2, and a
  // reset already past reads 0. Windows of whole hours are given in hours, so 1'440 is 24 h while
  // 90 stays in minutes; 10'080 alone reads as weekly.
  const std::pair<::usage::RateLimit, std::string> texts[] = {
      {limit(97.2, 300, now + 2'490'000), "its Codex account has used 97% of its 5 h limit; it resets in 42 min"},
      {limit(95, 90, std::nullopt), "its Codex account has used 95% of its 90 min limit"},
      {limit(99, 30, now + 61'000), "its Codex account has used 99% of its 30 min limit; it resets in 2 min"},
      {limit(99, 1'440, now + 60'000), "its Codex account has used 99% of its 24 h limit; it resets in 1 min"},
      {limit(100, 10'080, now - 5), "its Codex account has used 100% of its weekly limit; it resets in 0 min"},
      {limit(100, 20'160, std::nullopt), "its Codex account has used 100% of its 336 h limit"},
  };
  for (const auto& [l, text] : texts) EXPECT_EQ(hold_text(l, now), text);

  const auto held = [&](std::vector<::usage::RateLimit> limits, std::optional<std::string> account) {
    std::vector<const ::usage::RateLimit*> in_force;
    // The pointers refer to the lambda's own copy of the limits, which lives until codex_hold()
    // has returned its text.
    for (const auto& l : limits) in_force.push_back(&l);
    return codex_hold(in_force, account, now);
  };
  // The hold starts at 95%: 94.9 passes and 95.0 is held.
  EXPECT_EQ(held({limit(94.9, 300, std::nullopt)}, std::nullopt), std::nullopt);
  EXPECT_NE(held({limit(95.0, 300, std::nullopt)}, std::nullopt), std::nullopt);
  // With several limits reached, the one with the higher percentage is named.
  EXPECT_EQ(held({limit(96, 300, std::nullopt), limit(99, 60, std::nullopt)}, std::nullopt),
            "its Codex account has used 99% of its 1 h limit");
  // At equal percentages the weekly limit is named, not the 5 h one.
  EXPECT_EQ(held({limit(100, 300, std::nullopt), limit(100, 10'080, std::nullopt)}, std::nullopt),
            "its Codex account has used 100% of its weekly limit");
  // A limit counts for its own account only.
  EXPECT_EQ(held({limit(100, 300, std::nullopt, "/a")}, std::nullopt), std::nullopt);
  // The match works both ways: a limit without an account does not hold a terminal that has one.
  EXPECT_EQ(held({limit(100, 300, std::nullopt)}, "/a"), std::nullopt);
  EXPECT_NE(held({limit(100, 300, std::nullopt, "/a")}, "/a"), std::nullopt);
}

}  // namespace
}  // namespace korvaled::usage
