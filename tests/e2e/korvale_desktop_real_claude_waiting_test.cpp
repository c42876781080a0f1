// Not built yet (see korvale_desktop_real_agents.cmake): Claude Code
// scenarios the desktop does not pass today. Two agents on an account made
// in the accounts sheet (the form scrolls in a short window and its fields
// are not reached reliably by pointer yet) handing a task to each other;
// the program found on the login PATH only (its nodes are refused); the
// agents adopted after a desktop restart and asked again (the first task
// between two Claude Code agents was never delivered). Each joins the
// build's source list once the desktop does what it checks.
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

  // A asks B (a prompt typed into A's terminal) to run a command whose
  // output only running it gives, and B's model reports it with `korvale
  // result`; the answer is on A's screen and in the bridge's task.
  void ask_and_expect_the_answer(const model::StoredNode& a, const model::StoredNode& b, int round) {
    const std::string answer = fmt::format("build-number-{}", 40 + round);
    const fs::path task = script(fmt::format("task-{}.txt", round),
                                 fmt::format("Please report the build number.\nrun: korvale result {{task}} "
                                             "build-number-$(expr 40 + {})\n",
                                             round));
    const fs::path ask =
        script(fmt::format("ask-{}.sh", round), fmt::format("korvale ask {} \"$(cat '{}')\"\n", b.title, task.string()));
    ASSERT_NO_FATAL_FAILURE(type_into(a, "run: sh " + ask.string() + "\n"));

    ASSERT_TRUE(test_support::wait_until(
        [&] {
          for (const auto& t : tasks()) {
            if (t.result && t.result->content.find(answer) != std::string::npos) return true;
          }
          return false;
        },
        180s))
        << "no answered task in the bridge:\n"
        << tasks_text();
    EXPECT_TRUE(shows(a, answer, 120s)) << "A did not print the answer";
    // B's model ran the command with the task's own id.
    bool ran = false;
    for (const auto& call : standin_->calls()) {
      if (call.command && call.command->starts_with("korvale result task-") &&
          call.command->find(fmt::format("$(expr 40 + {})", round)) != std::string::npos) {
        ran = true;
      }
    }
    EXPECT_TRUE(ran) << "B's model was never asked to report";
  }

  void expect_every_request_answered() {
    for (const auto& request : standin_->requests()) {
      EXPECT_NE(request.api, "unknown") << request.method << " " << request.path << " went unanswered";
    }
  }
};

// ---- the accounts sheet, driven as a user drives it

// The middle rows of the accounts sheet's text fields, top to bottom,
// found in a shot by their frames: rows of one colour across the right
// half of the sheet's column that differ from the card around them. A
// field's frame and the box inside it make one field.
std::vector<int> field_rows(const e2e::Shot& s) {
  // The sheet stands in the middle of the window.
  const int middle = s.width / 2;
  const int from = middle + 10, to = middle + 180;
  auto uniform = [&](int y) {
    const uint32_t first = s.at(from, y);
    for (int x = from; x < to; ++x) {
      if (s.at(x, y) != first) return false;
    }
    return true;
  };
  const uint32_t card = s.at(middle + 190, s.height / 2);
  std::vector<int> edges;
  for (int y = 1; y + 1 < s.height; ++y) {
    if (uniform(y) && s.at(from, y) != card && s.at(from, y - 1) != s.at(from, y)) edges.push_back(y);
  }
  std::vector<int> rows;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int height = edges[i + 1] - edges[i];
    if (height < 14 || height > 48) continue;
    const int row = (edges[i] + edges[i + 1]) / 2;
    if (rows.empty() || row - rows.back() > 16) rows.push_back(row);
    ++i;
  }
  return rows;
}

TEST_F(RealClaude, TwoAgentsOnAnEndpointAccountMadeInTheSheetHandATaskToEachOtherAndTheAnswerComesBack) {
  claude_environment(true);
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(add_terminal(60, 60)) << "the canvas file was not written";

  // The accounts sheet from the command palette; "Add account" opens the
  // form with its name field focused.
  const ScreenPoint empty = area_point(900, 500);
  x_->click(empty.x, empty.y);
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("Agent accounts");
  settled();
  x_->key(XK_Return);
  const e2e::Shot sheet = settled();
  for (int i = 0; i < 2; ++i) x_->key(XK_Tab);
  x_->key(XK_Return);
  settled();
  x_->type("Stand-in endpoint");
  // The kinds come before the name field: the last of them is "Another
  // endpoint".
  x_->key(XK_Tab, {XK_Shift_L});
  x_->key(XK_Return);
  settled();
  // A short window scrolls the form: its end, with the address and token
  // fields, is brought into view with the wheel.
  {
    const auto [ox, oy] = x_->origin(window_);
    for (int i = 0; i < 12; ++i) x_->click(ox + sheet.width / 2, oy + sheet.height / 2, 5);
  }
  const e2e::Shot form = settled();
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(form, fs::path(keep) / "accounts-form.ppm");
  // The name, address and token fields are the form's last three.
  const auto rows = field_rows(form);
  ASSERT_GE(rows.size(), 3u) << "the form does not show the name, address and token fields";
  const auto [wx, wy] = x_->origin(window_);
  auto into_field = [&](int row, const std::string& text) {
    x_->click(wx + form.width / 2, wy + row);
    x_->type(text);
  };
  into_field(rows[rows.size() - 2], standin_->base_url());
  into_field(rows[rows.size() - 1], kToken);
  x_->key(XK_Return);

  // The account is in the store, its token only in the keychain.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(state() / "agent-accounts.json").find(kAccount) != std::string::npos; },
      60s))
      << test_support::read_text(state() / "agent-accounts.json");
  const auto accounts = nlohmann::json::parse(test_support::read_text(state() / "agent-accounts.json"));
  EXPECT_EQ(accounts["accounts"][0]["label"], "Stand-in endpoint") << accounts.dump();
  EXPECT_EQ(accounts["accounts"][0]["credential"]["base_url"], standin_->base_url()) << accounts.dump();
  EXPECT_EQ(keychain_->lookup(std::string(kAccount) + ":token"), kToken);
  x_->key(XK_Escape);
  stop_desktop();

  auto doc = document();
  ASSERT_TRUE(doc);
  doc->nodes.clear();
  doc->connections.clear();
  doc->workspace.project_root = project().string();
  const auto [a, b] = pair_on_account(*doc);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(a), 0u) << "A does not run";
  ASSERT_NE(running_terminal(b), 0u) << "B does not run";
  ASSERT_TRUE(ready(a)) << "A is not ready for a prompt";
  ASSERT_TRUE(ready(b)) << "B is not ready for a prompt";
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(a, b, 1));
  expect_every_request_answered();
}

TEST_F(RealClaude, OnTheLoginPathOnlyBothAgentsStartAndHandATask) {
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
  const auto [a, b] = pair_on_account(*doc);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  EXPECT_NE(running_terminal(a), 0u) << "A does not run";
  EXPECT_NE(running_terminal(b), 0u) << "B does not run";
  EXPECT_FALSE(logged("can't start")) << "a node was refused";
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(ready(a)) << "A is not ready for a prompt";
  ASSERT_TRUE(ready(b)) << "B is not ready for a prompt";
  // The launch knew the version: Claude Code's hooks post to korvaled.
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(a, b, 1));
  expect_every_request_answered();
}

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
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // The same terminals, still running, and no node refused.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(host_terminal(peer(a.id))->terminal_id, a_id);
  EXPECT_EQ(host_terminal(peer(b.id))->terminal_id, b_id);
  EXPECT_TRUE(host_runs(peer(a.id)) && host_runs(peer(b.id)));
  EXPECT_FALSE(logged("can't start")) << "a running agent was refused after the restart";
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(a, b, 2));
  expect_every_request_answered();
}

}  // namespace
