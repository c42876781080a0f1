// Real Claude Code on the canvas, as a new user meets it, on an "Another
// endpoint" account (the stand-in model service): two agents added on the
// desktop handing each other tasks, adopted after a desktop restart and
// asked again; a permission prompt flagged and answered with the key the
// Needs-you card shows; usage counted once per call from the first session
// on; the program found along the login shell's PATH only.
#include <fmt/ranges.h>

// Before the X headers, whose macros (Status) clash with the store's names.
#include "usage_db/sqlite/connection.h"

#include "real_agents.h"

namespace {

using namespace real_agents;

constexpr const char* kAccount = "claude-code-1";
constexpr const char* kToken = "standin-endpoint-token-7c21";

class RealClaude : public RealAgents {
 protected:
  void SetUp() override {
    RealAgents::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    need("claude");
    if (skipped_) GTEST_SKIP() << *skipped_;
    if (!start_keychain()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool for the account's token";
  }

  // Claude Code's own files in the home: onboarding done and the project
  // trusted, as after a user's first run; the stand-in is reached through
  // the account only.
  void claude_environment(bool on_path) { agent_environment(on_path, prepared("claude", false)); }

  // Two Claude Code nodes on the account, A left of B, wired.
  std::pair<model::StoredNode, model::StoredNode> pair_on_account(model::WorkspaceDocument doc) {
    auto a = agent_node(next_id(doc, 0), "Alpha", preset::ClaudeCode{}, 20, 20);
    auto b = agent_node(next_id(doc, 1), "Beta", preset::ClaudeCode{}, 780, 20);
    a.agent_account_id = kAccount;
    b.agent_account_id = kAccount;
    write_canvas(std::move(doc), {a, b}, {{a.id, b.id}});
    return {a, b};
  }

  // Claude Code is ready for a prompt: its footer offers the mode switch.
  bool ready(const model::StoredNode& node) { return shows(node, "shift+tab to cycle", 180s); }

  // Claude Code's `question` on the screen, flagged as needing approval
  // and nothing run yet; then the Needs-you card's key, pressed inside the
  // terminal where the question came (again for a question that follows),
  // runs the command that makes `made`, and the flag goes.
  void expect_flagged_and_approved(const model::StoredNode& agent, const fs::path& made,
                                   std::string_view question = "Do you want to proceed?") {
    ASSERT_TRUE(shows(agent, question, 120s)) << "Claude Code did not ask:\n" << screen(agent);
    const auto asked_at = std::chrono::steady_clock::now();
    const auto flagged = wait_attention(agent, {hwa::State::NeedsApproval}, 60s);
    ASSERT_TRUE(flagged) << "not flagged as needing approval:\n" << history(agent);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(flagged->at - asked_at);
    RecordProperty("flagged_after_ms", static_cast<int>(after.count()));
    std::fprintf(stderr, "flagged %lld ms after the question showed: %s\n", static_cast<long long>(after.count()),
                 describe(flagged->status).c_str());
    EXPECT_FALSE(fs::exists(made));

    // The canvas's notice stands at the top of the canvas, in its middle.
    // It may hold another already (a press into the terminal on a link
    // says what Ctrl+click does): the answer's notice replaces it.
    const ScreenPoint corner = in_window(area_point(0, 0));
    const int middle = (corner.x + settled().width) / 2;
    auto notice_band = [&](const e2e::Shot& shot) {
      std::vector<uint32_t> band;
      for (int y = corner.y + 12; y < corner.y + 44; ++y) {
        for (int x = middle - 60; x < middle + 60; ++x) band.push_back(shot.at(x, y));
      }
      return band;
    };
    // A notice's text: light pixels, where the canvas has none.
    auto has_text = [](const std::vector<uint32_t>& band) {
      return std::ranges::any_of(band, [](uint32_t px) {
        return (px >> 16 & 0xff) >= 0xb0 && (px >> 8 & 0xff) >= 0xb0 && (px & 0xff) >= 0xb0;
      });
    };
    auto notice_gone = [&] { return !has_text(notice_band(x_->shot(window_))); };
    // The notice of an answer given just before (the same words as this
    // one's) goes first; one that stays, as the link's, is left standing.
    (void)test_support::wait_until(notice_gone, 10s);
    const auto before = notice_band(x_->shot(window_));
    auto answer_shown = [&] {
      const auto now = notice_band(x_->shot(window_));
      return now != before && has_text(now);
    };
    // The host flags the question before the desktop's card has it: under
    // load a key pressed at once can come before the card, and is pressed
    // again until the card takes it.
    bool approved = false;
    bool told = false;
    for (int press = 0; press < 6 && !approved; ++press) {
      x_->key(XK_y, {XK_Control_L, XK_Shift_L});
      approved = test_support::wait_until(
          [&] {
            told = told || answer_shown();
            return fs::exists(made);
          },
          10s);
    }
    EXPECT_TRUE(approved) << "the command was not approved:\n" << screen(agent);
    // "Approved Alpha" says what was done, then goes by itself.
    EXPECT_TRUE(told || test_support::wait_until(answer_shown, 5s))
        << "no notice said the question was answered";
    EXPECT_TRUE(test_support::wait_until(notice_gone, 30s))
        << "the answer's notice stayed over the canvas";
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          const auto now = attention(agent);
          return now && now->state != hwa::State::NeedsApproval;
        },
        60s))
        << history(agent);
  }
};

// As the guide tells a new user: the account made on the accounts sheet,
// each agent added from the palette, named and put on the account in its
// sheet (Save and restart), the two wired with a drag. Each hands the other
// a task and prints the answer.
TEST_F(RealClaude, TwoAgentsAddedOnTheDesktopOnAnEndpointAccountHandEachOtherATaskAndTheAnswersComeBack) {
  claude_environment(true);
  auto doc = first_run();
  ASSERT_TRUE(doc);
  write_canvas(*doc, {}, {});
  ASSERT_NO_FATAL_FAILURE(start_desktop());

  const std::string account = add_endpoint_account("Stand-in endpoint", standin_->base_url(), kToken);
  ASSERT_FALSE(account.empty());
  EXPECT_EQ(keychain_->lookup(account + ":token"), kToken);
  EXPECT_EQ(test_support::read_text(state() / "agent-accounts.json").find(kToken), std::string::npos)
      << "the token was written into the accounts file";

  std::vector<model::StoredNode> agents;
  for (const std::string title : {"Alpha", "Beta"}) {
    auto added = add_agent("Claude Code");
    ASSERT_TRUE(added);
    const auto first = running_terminal(*added);
    ASSERT_NE(first, 0u) << title << " did not start";
    ASSERT_NO_FATAL_FAILURE(configure_agent(*added, title, account));
    const model::StoredNode node = current(*added);
    ASSERT_NE(restarted_terminal(node, first), 0u) << title << " was not restarted on the account";
    ASSERT_TRUE(ready(node)) << title << " is not ready for a prompt";
    agents.push_back(node);
  }
  ASSERT_NO_FATAL_FAILURE(wire(agents[0], agents[1]));

  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(agents[0], agents[1], 1));
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(agents[1], agents[0], 2));
  expect_every_request_answered();
}

// The desktop ends while its agents run; the next one takes the same
// terminals over, and a task goes round again.
TEST_F(RealClaude, AfterADesktopRestartTheRunningAgentsAreAdoptedAndAskedAgain) {
  claude_environment(true);
  auto doc = first_run();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(endpoint_account_in_store(kAccount, "Stand-in endpoint", kToken));
  const auto [a, b] = pair_on_account(*doc);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const auto a_id = running_terminal(a);
  const auto b_id = running_terminal(b);
  ASSERT_NE(a_id, 0u);
  ASSERT_NE(b_id, 0u);
  ASSERT_TRUE(ready(a));
  ASSERT_TRUE(ready(b));
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(a, b, 1));

  stop_desktop();
  ASSERT_TRUE(host_runs(peer(a.id)) && host_runs(peer(b.id))) << "the agents ended with the desktop";
  const size_t taken_before = times_logged("running terminal taken over");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  EXPECT_TRUE(test_support::wait_until(
      [&] { return times_logged("running terminal taken over") >= taken_before + 2; }, 120s))
      << "the running agents were not taken over";
  // The same terminals, still running, and no node refused.
  EXPECT_EQ(host_terminal(peer(a.id))->terminal_id, a_id);
  EXPECT_EQ(host_terminal(peer(b.id))->terminal_id, b_id);
  EXPECT_TRUE(host_runs(peer(a.id)) && host_runs(peer(b.id)));
  EXPECT_FALSE(logged("can't start")) << "a running agent was refused after the restart";
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(a, b, 2));
  expect_every_request_answered();
}

TEST_F(RealClaude, APermissionPromptIsFlaggedAndAnsweredWithTheKeyTheNeedsYouCardShows) {
  claude_environment(true);
  auto doc = first_run();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(endpoint_account_in_store(kAccount, "Stand-in endpoint", kToken));
  auto agent = agent_node(next_id(*doc, 0), "Alpha", preset::ClaudeCode{}, 20, 20);
  agent.agent_account_id = kAccount;
  write_canvas(*doc, {agent}, {});

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(agent), 0u);
  ASSERT_TRUE(ready(agent));
  // Shift+Tab once leaves auto mode: commands are asked for.
  doc = document();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(enter(*doc, agent));
  x_->key(XK_Tab, {XK_Shift_L});
  ASSERT_TRUE(test_support::wait_until([&] { return screen(agent).find("auto mode on") == std::string::npos; }, 60s))
      << "still in auto mode";
  const fs::path made = project() / "approved.txt";
  x_->type("run: touch " + made.string() + "\n");

  ASSERT_NO_FATAL_FAILURE(expect_flagged_and_approved(agent, made));
}

// Claude Code as Korvale starts it, in its own default (auto) mode, on an
// endpoint that does not pass its server-side action check through (the
// stand-in leaves the check unanswered): a command outside the project
// first stops at "Auto mode can't check actions in this session", which is
// flagged. Enter, as the notice says, stays in auto mode and turns it into
// "Do you want to proceed?" with No preselected: flagged too, and the
// desktop's Approve picks Yes, so the command runs.
TEST_F(RealClaude, WithTheActionCheckUnansweredTheAutoModeQuestionIsFlaggedAndApproveRunsTheCommand) {
  claude_environment(true);
  auto doc = first_run();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(endpoint_account_in_store(kAccount, "Stand-in endpoint", kToken));
  auto agent = agent_node(next_id(*doc, 0), "Alpha", preset::ClaudeCode{}, 20, 20);
  agent.agent_account_id = kAccount;
  write_canvas(*doc, {agent}, {});

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(agent), 0u);
  ASSERT_TRUE(ready(agent));
  ASSERT_TRUE(shows(agent, "auto mode on", 60s)) << "not started in auto mode:\n" << screen(agent);
  // Outside the project, so auto mode wants its check for it.
  const fs::path made = home() / "approved-outside.txt";
  ASSERT_NO_FATAL_FAILURE(type_into(agent, "run: touch " + made.string()));
  ASSERT_TRUE(shows(agent, "run: touch", 60s)) << "the prompt was not typed";
  x_->key(XK_Return);

  // At the node's 59 x 22 the notice's footer is below its last row. It is
  // flagged as an approval while it stands, and the desktop's Approve goes
  // on with it (Enter, as its footer says), which turns it into the question.
  ASSERT_TRUE(shows(agent, "Auto mode can't check actions", 120s)) << "no notice:\n" << screen(agent);
  const auto notice = wait_attention(agent, {hwa::State::NeedsApproval}, 60s);
  ASSERT_TRUE(notice) << "the notice was not flagged as an approval:\n" << history(agent) << screen(agent);
  EXPECT_EQ(notice->status.reason, "Auto mode can't check actions in this session");
  EXPECT_FALSE(fs::exists(made));
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "auto-mode-notice.ppm");
  settled();
  for (int press = 0; press < 6 && !shows(agent, "Do you want to proceed?", 10s); ++press) {
    x_->key(XK_y, {XK_Control_L, XK_Shift_L});
  }
  ASSERT_NO_FATAL_FAILURE(expect_flagged_and_approved(agent, made));
}

// A shell node ("Desk") wired to a Claude Code agent ("Beta") on the
// account; the canvas written, the desktop started, Beta ready.
class RealClaudeAsked : public RealClaude {
 protected:
  void start_desk_and_beta() {
    claude_environment(true);
    auto doc = first_run();
    ASSERT_TRUE(doc);
    ASSERT_NO_FATAL_FAILURE(endpoint_account_in_store(kAccount, "Stand-in endpoint", kToken));
    desk_ = agent_node(next_id(*doc, 0), "Desk", std::nullopt, 20, 20);
    beta_ = agent_node(next_id(*doc, 1), "Beta", preset::ClaudeCode{}, 780, 20);
    beta_.agent_account_id = kAccount;
    write_canvas(*doc, {desk_, beta_}, {{desk_.id, beta_.id}});
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_NE(running_terminal(desk_), 0u) << "the shell does not run";
    ASSERT_NE(running_terminal(beta_), 0u) << "Claude Code does not run";
    ASSERT_TRUE(ready(beta_)) << "Claude Code is not ready:\n" << screen(beta_);
  }

  // Typed into the shell as a user types a command.
  void from_desk(const std::string& command) { ASSERT_NO_FATAL_FAILURE(type_into(desk_, command + "\n")); }

  model::StoredNode desk_;
  model::StoredNode beta_;
};

// Beta asks before running its task's command, and the user denies it from
// the canvas: Claude Code stops at its prompt and reports nothing, and the
// ask in the shell says so and ends with its own status, the task open.
TEST_F(RealClaudeAsked, ADeniedQuestionTellsTheSenderItsAgentWasInterrupted) {
  ASSERT_NO_FATAL_FAILURE(start_desk_and_beta());
  // Out of auto mode: commands are asked for.
  auto doc = document();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(enter(*doc, beta_));
  x_->key(XK_Tab, {XK_Shift_L});
  ASSERT_TRUE(test_support::wait_until([&] { return screen(beta_).find("auto mode on") == std::string::npos; }, 60s))
      << "still in auto mode";
  x_->key(XK_Escape, {XK_Shift_L});
  const fs::path made = project() / "denied.txt";
  ASSERT_NO_FATAL_FAILURE(
      from_desk(fmt::format("korvale ask Beta 'run: touch {}'; echo \"ASK-EXIT-$?\"", made.string())));

  ASSERT_TRUE(wait_attention(beta_, {hwa::State::NeedsApproval}, 120s)) << "not flagged:\n" << history(beta_);
  bool denied = false;
  for (int press = 0; press < 6 && !denied; ++press) {
    x_->key(XK_n, {XK_Control_L, XK_Shift_L});
    denied = test_support::wait_until(
        [&] {
          const auto now = attention(beta_);
          return now && now->state != hwa::State::NeedsApproval;
        },
        10s);
  }
  ASSERT_TRUE(denied) << "the question was not answered:\n" << screen(beta_);
  const auto denied_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(says(desk_, "Beta was interrupted (a question it asked was denied", 60s))
      << "the sender was not told:\n" << screen(desk_) << "\nBeta:\n" << history(beta_);
  std::fprintf(stderr, "the sender heard it %lld ms after the answer\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - denied_at)
                                          .count()));
  EXPECT_EQ(screen(desk_).find("is working on task"), std::string::npos) << screen(desk_);
  EXPECT_TRUE(says(desk_, "stays open", 10s) && says(desk_, "ASK-EXIT-3", 10s))
      << "the ask did not end with the task open:\n" << screen(desk_);
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "denied.ppm");
  EXPECT_FALSE(fs::exists(made)) << "the denied command ran";
}

// Beta's program ended (the user quit it): the ask of a task sent to it
// meanwhile ends at once, saying so, and the task, still open, goes in once
// Beta is restarted from its sheet; its result is there for the sender's wait.
TEST_F(RealClaudeAsked, ATaskForAStoppedAgentGoesInOnceItIsRestarted) {
  ASSERT_NO_FATAL_FAILURE(start_desk_and_beta());
  const std::uint64_t before = host_terminal(peer(beta_.id))->terminal_id;
  ASSERT_NO_FATAL_FAILURE(type_into(beta_, "/exit"));
  ASSERT_TRUE(shows(beta_, "/exit", 30s));
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return !host_runs(peer(beta_.id)); }, 60s)) << "Claude Code did not end";
  x_->key(XK_Escape, {XK_Shift_L});

  ASSERT_NO_FATAL_FAILURE(from_desk("korvale ask Beta 'run: korvale result {task} back-{task}'"));
  EXPECT_TRUE(says(desk_, "Beta's program exited (0)", 60s) && says(desk_, "stays open", 10s))
      << "the ask did not end with the task open:\n" << screen(desk_);
  // Said once, as it is: never first that the task goes out once a hold clears.
  EXPECT_EQ(screen(desk_).find("goes out when that clears"), std::string::npos) << screen(desk_);

  ASSERT_NO_FATAL_FAILURE(configure_agent(beta_, "Beta", kAccount));
  ASSERT_NE(restarted_terminal(beta_, before), 0u) << "Beta was not restarted";
  const auto answered = answered_with("back-");
  ASSERT_TRUE(answered) << "the task was not answered:\n" << tasks_text() << "\nBeta:\n" << screen(beta_);
  ASSERT_NO_FATAL_FAILURE(from_desk("korvale wait " + answered->delivery.id));
  EXPECT_TRUE(says(desk_, "back-" + answered->delivery.id, 60s))
      << "the wait did not print the answer:\n" << screen(desk_);
}

TEST_F(RealClaude, OnTheLoginPathOnlyTheAgentStartsAndRunsACommand) {
  // A stock home whose ~/.profile puts the programs' folder on PATH; the
  // desktop's own PATH lacks it, and korvaled reads the login shell's.
  test_support::stock_home(home());
  {
    std::ofstream profile(home() / ".profile", std::ios::app);
    profile << "PATH=\"" << agent_programs::bin_folder().string() << ":$PATH\"\n";
  }
  claude_environment(false);
  extra_env_.push_back("SHELL=/bin/bash");
  dropped_env_ = {"KORVALE_NO_LOGIN_ENV"};
  test_support::ScopedEnv login_env("KORVALE_NO_LOGIN_ENV", nullptr);

  auto doc = first_run();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(endpoint_account_in_store(kAccount, "Stand-in endpoint", kToken));
  auto agent = agent_node(next_id(*doc, 0), "Alpha", preset::ClaudeCode{}, 20, 20);
  agent.agent_account_id = kAccount;
  write_canvas(*doc, {agent}, {});

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  EXPECT_NE(running_terminal(agent), 0u) << "the agent does not run";
  EXPECT_FALSE(logged("can't start")) << "the node was refused";
  EXPECT_FALSE(logged("is not installed")) << "the program was not found";
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(ready(agent)) << "the agent is not ready for a prompt";
  ASSERT_NO_FATAL_FAILURE(type_into(agent, "run: echo found-on-the-login-path\n"));
  EXPECT_TRUE(shows(agent, "The command finished", 120s)) << "the command did not run";
  EXPECT_FALSE(logged("can't start")) << "the node was refused";
}

// The stored calls of Claude Code: (call number, input, output, cached,
// cache writes), read from the statistics store.
struct StoredCall {
  int64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
};

TEST_F(RealClaude, UsageIsCountedOncePerCallInTheChipThePanelAndTheStatisticsSheetFromTheFirstSession) {
  claude_environment(true);
  auto doc = first_run();
  ASSERT_TRUE(doc);
  std::ofstream(state() / "settings.json") << R"({"usage_stats": {"enabled": true}})";
  ASSERT_NO_FATAL_FAILURE(endpoint_account_in_store(kAccount, "Stand-in endpoint", kToken));
  auto agent = agent_node(next_id(*doc, 0), "Alpha", preset::ClaudeCode{}, 20, 20);
  agent.agent_account_id = kAccount;
  write_canvas(*doc, {agent}, {});
  // No Claude Code transcripts yet: the folder appears with the first run.
  ASSERT_FALSE(fs::exists(home() / ".claude" / "projects"));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(agent), 0u);
  ASSERT_TRUE(ready(agent));
  const e2e::Shot before = settled();
  const float area_height = static_cast<float>(before.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
  const ScreenPoint chip = area_point(60, area_height - 16 - 14);
  // The chip's band: from the canvas's left edge to a third of its width.
  auto chip_pixels = [&](const e2e::Shot& s) {
    const ScreenPoint c = in_window(chip);
    std::vector<uint32_t> band;
    for (int y = c.y - 10; y < c.y + 10; ++y) {
      for (int x = c.x - 50; x < c.x + 260; ++x) band.push_back(s.at(x, y));
    }
    return band;
  };
  const auto chip_before = chip_pixels(before);

  ASSERT_NO_FATAL_FAILURE(type_into(agent, "run: echo counted-once\n"));
  ASSERT_TRUE(shows(agent, "The command finished", 120s));
  x_->key(XK_Escape, {XK_Shift_L});

  // Every call of the transcripts, by message id.
  auto transcript_calls = [&] {
    std::set<std::string> ids;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home() / ".claude" / "projects", ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().extension() != ".jsonl") continue;
      std::ifstream in(it->path());
      for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || j.value("type", "") != "assistant" || !j.contains("message")) continue;
        if (j["message"].contains("id")) ids.insert(j["message"]["id"].get<std::string>());
      }
    }
    return ids;
  };
  const fs::path store = state() / "usage-stats" / "stats.sqlite";
  auto stored = [&] {
    std::vector<StoredCall> calls;
    std::error_code ec;
    if (!fs::exists(store, ec)) return calls;
    auto conn = usage_db::sqlite::Connection::open(store);
    if (!conn) return calls;
    auto st = conn->prepare(
        "SELECT input, output, cache_read, cache_write_short + cache_write_long + cache_write_unknown FROM calls "
        "WHERE agent = 'claude-code' ORDER BY input");
    if (!st) return calls;
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      calls.push_back({st->int64(0), st->int64(1), st->int64(2), st->int64(3)});
    }
    return calls;
  };
  std::set<std::string> ids;
  ASSERT_TRUE(test_support::wait_until([&] { return (ids = transcript_calls()).size() >= 2; }, 60s))
      << "the transcript holds " << ids.size() << " calls";
  std::vector<StoredCall> calls;
  EXPECT_TRUE(test_support::wait_until([&] { return (calls = stored()).size() >= ids.size(); }, 120s))
      << calls.size() << " calls stored for " << ids.size() << " in the transcript";
  // A little longer: a call counted twice would show now.
  std::this_thread::sleep_for(2s);
  calls = stored();
  EXPECT_EQ(calls.size(), ids.size()) << "calls counted more or less than once";
  std::set<int64_t> numbers;
  for (const auto& c : calls) {
    const int64_t n = (c.input - 1) / 100;
    const auto want = model_standin::usage_for_call(static_cast<int>(n));
    numbers.insert(n);
    EXPECT_EQ(c.input, want.input) << "call " << n;
    EXPECT_EQ(c.output, want.output) << "call " << n;
    EXPECT_EQ(c.cache_read, want.cached) << "call " << n;
    EXPECT_EQ(c.cache_write, want.cache_write) << "call " << n;
  }
  EXPECT_EQ(numbers.size(), calls.size()) << "one call stored twice";
  // The calls that ran the command and quoted it are among them.
  for (const auto& call : standin_->calls_running("echo counted-once")) {
    EXPECT_TRUE(numbers.contains(call.call)) << "call " << call.call << " is not counted";
  }

  // The chip reads more than before the first call.
  EXPECT_TRUE(test_support::wait_until([&] { return chip_pixels(x_->shot(window_)) != chip_before; }, 60s))
      << "the usage chip did not change with the first session's calls";
  // The panel opens from the chip with its token sections.
  const e2e::Shot closed = settled();
  x_->click(chip.x, chip.y);
  EXPECT_TRUE(test_support::wait_until([&] { return taller_than(changed(closed, x_->shot(window_)), 120); }, 60s))
      << "no usage panel";
  const e2e::Shot panel = settled();
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(panel, fs::path(keep) / "usage-panel.ppm");
  x_->key(XK_Escape);
  settled();

  // The statistics sheet from the palette draws its report.
  const e2e::Shot plain = settled();
  const ScreenPoint empty = area_point(900, 520);
  x_->click(empty.x, empty.y);
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("Usage statistics");
  settled();
  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until([&] { return taller_than(changed(plain, settled()), 200); }, 60s))
      << "no statistics report";
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "usage-sheet.ppm");
}

}  // namespace
