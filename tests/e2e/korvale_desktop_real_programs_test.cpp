// Copilot CLI and Gemini CLI on the canvas against the stand-in model
// service, each taking a task from a shell terminal wired to it (`korvale
// ask` typed there) and reporting it with `korvale result`; every
// program's first start, its first questions flagged as needing the user.
#include <fmt/ranges.h>

#include <span>

#include "real_agents.h"

namespace {

using namespace real_agents;

// How a program is put on a node, and what its screen shows once it waits
// for a prompt.
struct Program {
  const char* name;
  model::node::AgentPreset preset;
  const char* ready;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program kCodex{"codex", preset::Codex{}, "Ask Codex to do anything"};
const Program kCopilot{"copilot", preset::CopilotCli{}, "/ commands"};
const Program kGemini{"gemini", preset::GeminiCli{}, "Type your message"};

// A first question of a program, the keys a user answers it with, and
// whether it asks the user to choose (a notice to read is only answered).
struct Question {
  const char* shows;
  std::vector<KeySym> answer;
  bool asks = true;
};

class RealPrograms : public RealAgents {
 protected:
  // Answers the question standing on the node's screen with its keys, as a
  // user does, until it is gone. Every answer ends with Enter, which the
  // host's attention record notes once the host wrote it to the terminal:
  // keys that never got there fail the test. Keys the host wrote while
  // the program's screen then stays exactly as it was went to a question
  // the program had not drawn yet (Codex ends the checks of its start in
  // any order, and a loaded machine delays the drawing): the user, seeing
  // nothing happen, presses them again.
  void answer(const model::StoredNode& agent, const Question& q) {
    constexpr int kPresses = 3;
    for (int press = 1; press <= kPresses; ++press) {
      const std::string before = screen(agent);
      const size_t written = answers_written(agent);
      for (KeySym key : q.answer) x_->key(key);
      ASSERT_TRUE(test_support::wait_until([&] { return answers_written(agent) > written; }, 30s, 50ms))
          << "the keys answering \"" << q.shows << "\" did not reach the terminal on the host:\n"
          << screen(agent);
      if (test_support::wait_until([&] { return screen(agent) != before; }, 15s, 50ms)) {
        ASSERT_TRUE(test_support::wait_until([&] { return screen(agent).find(q.shows) == std::string::npos; }, 60s))
            << "\"" << q.shows << "\" was not answered:\n"
            << screen(agent);
        return;
      }
      std::fprintf(stderr, "\"%s\" stood unchanged after its keys reached the terminal (press %d)\n", q.shows, press);
    }
    FAIL() << "\"" << q.shows << "\" took none of " << kPresses << " answers that reached the terminal:\n"
           << screen(agent);
  }

  // Waits until the node's screen stays the same for a second: the
  // question drawn in full, ready for keys, as when a user reads it first.
  void screen_settles(const model::StoredNode& node) {
    std::string last = screen(node);
    test_support::wait_until(
        [&] {
          std::string now = screen(node);
          const bool same = now == last;
          last = std::move(now);
          return same;
        },
        30s, 1s);
  }

  static bool waits_on_the_user(const Seen& s) {
    return s.status.state == hwa::State::NeedsInput || s.status.state == hwa::State::NeedsApproval;
  }

  // The program's first questions answered in the terminal as a user
  // answers them, in whichever order it asks them (Codex asks about its
  // hooks and its new model as each check of its start ends, also once its
  // prompt is up), each checked to be flagged while it stands, until all
  // are answered and its prompt is up.
  void answer_first_questions(const model::StoredNode& agent, std::span<const Question> questions,
                              std::string_view ready) {
    auto doc = document();
    ASSERT_TRUE(doc);
    ASSERT_NO_FATAL_FAILURE(enter(*doc, agent));
    std::vector<bool> answered(questions.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string now = screen(agent);
      const auto asked = std::ranges::find_if(questions, [&](const Question& q) {
        return !answered[&q - questions.data()] && now.find(q.shows) != std::string::npos;
      });
      if (asked == questions.end()) {
        if (std::ranges::all_of(answered, std::identity{}) && now.find(ready) != std::string::npos) break;
        std::this_thread::sleep_for(200ms);
        continue;
      }
      const auto shown_at = std::chrono::steady_clock::now();
      if (auto said = complaint(now)) ADD_FAILURE() << "the program complains: " << *said;
      if (asked->asks) {
        // Flagged while it asks: a status of waiting on the user seen since
        // the question came, or the status it has now.
        const bool flagged = test_support::wait_until(
            [&] {
              const auto all = statuses(agent);
              return std::ranges::any_of(
                         all, [&](const Seen& s) { return s.at >= shown_at - 1s && waits_on_the_user(s); }) ||
                     (!all.empty() && waits_on_the_user(all.back()));
            },
            30s, 100ms);
        EXPECT_TRUE(flagged) << "\"" << asked->shows << "\" was not flagged as needing the user:\n" << history(agent);
      }
      screen_settles(agent);
      ASSERT_NO_FATAL_FAILURE(answer(agent, *asked));
      answered[asked - questions.begin()] = true;
    }
    for (std::size_t i = 0; i < questions.size(); ++i) {
      EXPECT_TRUE(answered[i]) << "\"" << questions[i].shows << "\" was never asked:\n" << screen(agent);
    }
    ASSERT_TRUE(shows(agent, ready, 10s)) << "the program did not come to its prompt:\n" << screen(agent);
  }

  // The program's home prepared, a shell ("Desk") wired to an agent of the
  // program ("Agent"), the desktop started, both running and the agent
  // ready for a prompt.
  std::pair<model::StoredNode, model::StoredNode> ready_shell_and_agent(const Program& program) {
    agent_environment(true, prepared(program.name));
    auto nodes = shell_and_agent(program);
    if (nodes.first.id.value == 0) return {};
    start_desktop();
    if (HasFatalFailure()) return {};
    EXPECT_NE(running_terminal(nodes.first), 0u) << "the shell does not run";
    EXPECT_NE(running_terminal(nodes.second), 0u) << program.name << " does not run";
    EXPECT_TRUE(shows(nodes.second, program.ready, 180s)) << program.name << " is not ready for a prompt";
    if (HasFailure()) return {};
    return nodes;
  }

  // A shell terminal ("Desk") wired to an agent of the program ("Agent").
  std::pair<model::StoredNode, model::StoredNode> shell_and_agent(const Program& program) {
    auto doc = first_run();
    if (!doc) return {};
    auto shell = agent_node(next_id(*doc, 0), "Desk", std::nullopt, 20, 20);
    auto agent = agent_node(next_id(*doc, 1), "Agent", program.preset, 780, 20);
    write_canvas(*doc, {shell, agent}, {{shell.id, agent.id}});
    return {shell, agent};
  }

  // Asks the agent from the shell for a task that runs a command in the
  // project and reports what it made; the answer comes back to the shell
  // and into the bridge's task. A question for approval on the way is
  // answered from the canvas with the key the Needs-you card shows.
  void ask_from_the_shell(const model::StoredNode& shell, const model::StoredNode& agent, const std::string& marker) {
    ASSERT_NE(running_terminal(shell), 0u) << "the shell does not run";
    const std::string file = marker + ".txt";
    ASSERT_NO_FATAL_FAILURE(type_into(shell, fmt::format("korvale ask {} 'run: expr 40 + 2 > {} && korvale result "
                                                         "{{task}} {}-$(cat {})'\n",
                                                         agent.title, file, marker, file)));
    const std::string answer = marker + "-42";
    bool left = false;
    const bool answered = test_support::wait_until(
        [&] {
          for (const auto& t : tasks()) {
            if (t.result && t.result->content.find(answer) != std::string::npos) return true;
          }
          const auto now = attention(agent);
          if (now && now->state == hwa::State::NeedsApproval) {
            if (!left) x_->key(XK_Escape, {XK_Shift_L});
            left = true;
            x_->key(XK_y, {XK_Control_L, XK_Shift_L});
          }
          return false;
        },
        180s, 1s);
    EXPECT_TRUE(answered) << "no answered task in the bridge:\n" << tasks_text() << "agent:\n" << history(agent);
    EXPECT_EQ(test_support::read_text(project() / file), "42\n") << "the command did not run in the project";
    EXPECT_TRUE(shows(shell, answer, 60s)) << "the shell's ask did not print the answer";
  }
};

class TaskFromAShell : public RealPrograms, public ::testing::WithParamInterface<Program> {};

TEST_P(TaskFromAShell, TheAgentTakesATaskFromAShellNodeAndReportsIt) {
  const Program& program = GetParam();
  need(program.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  agent_environment(true, prepared(program.name));
  const auto [shell, agent] = shell_and_agent(program);
  ASSERT_TRUE(shell.id.value != 0);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(agent), 0u) << program.name << " does not run";
  ASSERT_TRUE(shows(agent, program.ready, 180s)) << program.name << " is not ready for a prompt";
  ASSERT_NO_FATAL_FAILURE(ask_from_the_shell(shell, agent, std::string(program.name) + "-made"));
}

// Korvale's own tool runs without the program asking: a task its model
// reports with `korvale result` alone is answered without the agent ever
// waiting for approval, and its sender hears no stop on the way (the first
// task of a session starts the session, which is no turn's end).
TEST_P(TaskFromAShell, TheAgentReportsItsTaskWithoutAskingAboutKorvale) {
  const Program& program = GetParam();
  need(program.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  const auto [shell, agent] = ready_shell_and_agent(program);
  ASSERT_TRUE(shell.id.value != 0);

  ASSERT_NO_FATAL_FAILURE(type_into(shell, "korvale ask Agent 'run: korvale result {task} reported-{task}'\n"));
  const auto answered = answered_with("reported-");
  ASSERT_TRUE(answered) << "no answered task in the bridge:\n"
                        << tasks_text() << "agent:\n"
                        << history(agent) << screen(agent);
  EXPECT_TRUE(says(shell, "reported-" + answered->delivery.id, 60s)) << "the shell's ask did not print the answer";
  for (const auto& s : statuses(agent)) {
    EXPECT_NE(s.status.state, hwa::State::NeedsApproval) << program.name << " asked: " << describe(s.status);
  }
  EXPECT_EQ(screen(shell).find("stopped working"), std::string::npos) << screen(shell);
}

INSTANTIATE_TEST_SUITE_P(CopilotAndGemini, TaskFromAShell, testing::Values(kCopilot, kGemini),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

class RestartOf : public RealPrograms, public ::testing::WithParamInterface<Program> {
 protected:
  // Restart from the node's menu, whose first rows are Paste, Rename,
  // Configure…, Send prompt… and Restart; the question a running program
  // asks first (when it comes) answered with Enter.
  void restart_from_menu(const model::StoredNode& node) {
    auto doc = document();
    ASSERT_TRUE(doc);
    const uint32_t corner = empty_corner();
    // Its box from a second opening, once the node is selected, so that
    // only the menu changes the shot.
    const ScreenPoint inside = at(*doc, node.x + 40, node.y + 48);
    ASSERT_TRUE(open_menu(inside)) << "no menu on the node";
    x_->key(XK_Escape);
    const auto box = open_menu(inside);
    ASSERT_TRUE(box) << "no menu on the node";
    const auto [wx, wy] = x_->origin(window_);
    constexpr int kRestartFromTop = 4;
    x_->click(wx + box->left + 40, wy + box->top + 5 + 28 * kRestartFromTop + 14);
    if (test_support::wait_until([&] { return asking(corner); }, 10s)) x_->key(XK_Return);
  }
};

// Restarted from its menu, a program that speaks only through its hooks
// shows starting, not the end of the program it replaces, until its first
// hook: the host's next word for the node after that end is the new start.
TEST_P(RestartOf, TheAgentShowsStartingNotTheOldProgramsEnd) {
  const Program& program = GetParam();
  need(program.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  const auto [shell, agent] = ready_shell_and_agent(program);
  ASSERT_TRUE(agent.id.value != 0);
  const std::uint64_t before = host_terminal(peer(agent.id))->terminal_id;
  const size_t earlier = statuses(agent).size();

  ASSERT_NO_FATAL_FAILURE(restart_from_menu(agent));
  ASSERT_NE(restarted_terminal(agent, before), 0u) << program.name << " was not restarted";
  ASSERT_TRUE(shows(agent, program.ready, 180s)) << program.name << " is not ready again:\n" << screen(agent);
  const auto all = statuses(agent);
  const std::vector<Seen> since(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
  const auto ended =
      std::find_if(since.rbegin(), since.rend(), [](const Seen& s) { return s.status.state == hwa::State::Exited; });
  ASSERT_NE(ended, since.rend()) << "the old program's end was never told:\n" << history(agent);
  ASSERT_NE(ended, since.rbegin()) << "nothing was told after the old program's end:\n" << history(agent);
  const Seen& next = *std::prev(ended);
  EXPECT_EQ(next.status.state, hwa::State::Starting) << history(agent);
  EXPECT_EQ(next.status.source, hwa::Source::Process) << history(agent);
}

INSTANTIATE_TEST_SUITE_P(CopilotAndGemini, RestartOf, testing::Values(kCopilot, kGemini),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// Codex reaches its usage limit on a task: its notice, which the node's 59
// columns wrap above its composer, holds the task, and the sender's ask
// says so and ends with the task open.
TEST_F(RealPrograms, CodexAtAUsageLimitTellsTheSenderWhyItsTaskWaits) {
  need(kCodex.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  const auto [shell, agent] = ready_shell_and_agent(kCodex);
  ASSERT_TRUE(shell.id.value != 0);
  // The launch's lifecycle hooks, trusted once, as a user does.
  const Question questions[] = {{"Hooks need review", {XK_Down, XK_Return}}};
  ASSERT_NO_FATAL_FAILURE(answer_first_questions(agent, questions, kCodex.ready));
  x_->key(XK_Escape, {XK_Shift_L});
  const auto grid = host_terminal(peer(agent.id));
  ASSERT_TRUE(grid);
  std::fprintf(stderr, "codex's terminal: %u x %u\n", static_cast<unsigned>(grid->columns),
               static_cast<unsigned>(grid->rows));

  ASSERT_NO_FATAL_FAILURE(type_into(shell, "korvale ask Agent 'usage limit'; echo \"ASK-EXIT-$?\"\n"));
  ASSERT_TRUE(says(agent, "usage limit", 180s)) << "codex shows no limit:\n" << screen(agent);
  EXPECT_TRUE(says(shell, "Agent can't go on with task", 60s) && says(shell, "it is at a usage limit", 10s))
      << "the sender was not told:\n"
      << screen(shell) << "\nCodex:\n"
      << screen(agent);
  // The ask ends there, with the task open: the agent that asked reads it now.
  EXPECT_TRUE(says(shell, "stays open", 10s) && says(shell, "ASK-EXIT-3", 10s))
      << "the ask did not end with the task open:\n"
      << screen(shell);
}

struct FirstStart {
  Program program;
  std::vector<Question> questions;
};

void PrintTo(const FirstStart& c, std::ostream* os) { *os << c.program.name; }

class FreshHomes : public RealPrograms {
 protected:
  // The program's home as after an install and a key set, but never run:
  // what points it at the stand-in stays, what answers its first questions
  // goes.
  std::map<std::string, std::string> fresh_home(const std::string& program) {
    auto env = prepared(program);
    if (program == "claude") {
      fs::remove(home() / ".claude.json");
      env.erase("ANTHROPIC_API_KEY");
      env["ANTHROPIC_AUTH_TOKEN"] = "standin-token";
    } else if (program == "codex") {
      // The provider only: no trusted folder, no model notice seen.
      const std::string config = test_support::read_text(home() / ".codex" / "config.toml");
      test_support::write_file(home() / ".codex" / "config.toml", config.substr(0, config.find("[projects.")));
      // Codex asks about a folder that is a git repository.
      EXPECT_EQ(std::system(fmt::format("git init -q '{}'", project().string()).c_str()), 0);
    } else if (program == "copilot") {
      fs::remove(home() / ".copilot" / "config.json");
    } else if (program == "gemini") {
      env.erase("GEMINI_CLI_TRUST_WORKSPACE");
    }
    return env;
  }
};
class FirstStartOf : public FreshHomes, public ::testing::WithParamInterface<FirstStart> {};

TEST_P(FirstStartOf, TheProgramStartsWithoutAComplaintAndItsFirstQuestionsAreFlagged) {
  const FirstStart& c = GetParam();
  need(c.program.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  agent_environment(true, fresh_home(c.program.name));
  auto doc = first_run();
  ASSERT_TRUE(doc);
  const auto agent = agent_node(next_id(*doc, 0), "Agent", c.program.preset, 20, 20);
  write_canvas(*doc, {agent}, {});

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(agent), 0u) << c.program.name << " does not run";
  ASSERT_NO_FATAL_FAILURE(answer_first_questions(agent, c.questions, c.program.ready));
  // Settled at its prompt: nothing it printed on the way complains.
  std::this_thread::sleep_for(2s);
  if (auto said = complaint(screen(agent))) ADD_FAILURE() << "the program complains: " << *said;
  EXPECT_TRUE(host_runs(peer(agent.id)));
}

// A new user's very first Codex in a folder it was never told about, on the
// desktop: the user answers its first questions in the terminal, and the
// same session takes a task from a shell node and reports it with
// `korvale result` from inside its sandbox. The desktop starts it at once:
// its launch waits for the versions probe, whose answer decides the
// lifecycle hooks and the bridge's way into Codex's sandbox.
TEST_F(FirstStartOf, CodexReportsATaskOnItsFirstLaunchInANewFolder) {
  need(kCodex.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  agent_environment(true, fresh_home(kCodex.name));
  const auto [shell, agent] = shell_and_agent(kCodex);
  ASSERT_TRUE(shell.id.value != 0);
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(agent), 0u) << "codex does not run";
  const Question questions[] = {{"Trust this folder?", {XK_Return}},
                                {"Hooks need review", {XK_Down, XK_Return}},
                                {"Meet GPT-6 Sol", {XK_Down, XK_Return}}};
  ASSERT_NO_FATAL_FAILURE(answer_first_questions(agent, questions, kCodex.ready));
  ASSERT_NO_FATAL_FAILURE(ask_from_the_shell(shell, agent, "codex-first-made"));
  // The launch carried its lifecycle hooks: Codex reported its turn by them.
  EXPECT_FALSE(hooks_fed(agent).empty()) << "no hook of Codex's reached the host";
}

// A node's grid: a new agent node's and the smallest (40 columns of the
// bundled font in 330 units, 9 rows).
struct Grid {
  const char* name;
  float width;
  float height;
};
constexpr Grid kNewNode{"59x22", 480, 456};
constexpr Grid kSmallest{"40x9", 330, 216};
void PrintTo(const Grid& g, std::ostream* os) { *os << g.name; }

struct FirstQuestions {
  Program program;
  Grid grid;
  // Texts each first question shows at both sizes, the keys that answer it.
  std::vector<Question> questions;
  // What its screen shows at its prompt at both sizes.
  const char* ready;
};
void PrintTo(const FirstQuestions& c, std::ostream* os) { *os << c.program.name << " " << c.grid.name; }

class FirstQuestionsAt : public FreshHomes, public ::testing::WithParamInterface<FirstQuestions> {
 protected:
  // The programs' folder on the login shell's PATH alone, as for a desktop
  // started from a menu: korvaled reads the login shell's, the desktop's own
  // lacks it.
  void on_the_login_path_only(const std::map<std::string, std::string>& env) {
    test_support::stock_home(home());
    {
      std::ofstream profile(home() / ".profile", std::ios::app);
      profile << "PATH=\"" << agent_programs::bin_folder().string() << ":$PATH\"\n";
    }
    agent_environment(false, env);
    extra_env_.push_back("SHELL=/bin/bash");
    dropped_env_ = {"KORVALE_NO_LOGIN_ENV"};
  }
};

// A new user's first agent of the program, started with the canvas from the
// login shell's PATH alone, at a new node's size and at the smallest: its
// first question is flagged, and a task sent meanwhile is held, the sender
// told why, never typed into the question (which stays unanswered until the
// user answers it). Once the user has answered them all the task goes in,
// and its report comes back (Codex reports from inside its sandbox, its
// lifecycle hooks on: its launch waited for the login PATH's version).
TEST_P(FirstQuestionsAt, ATaskSentAtAFirstQuestionWaitsForTheUsersAnswer) {
  const FirstQuestions& c = GetParam();
  need(c.program.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  const auto env = fresh_home(c.program.name);
  on_the_login_path_only(env);
  test_support::ScopedEnv login_env("KORVALE_NO_LOGIN_ENV", nullptr);
  auto doc = first_run();
  ASSERT_TRUE(doc);
  const auto shell = agent_node(next_id(*doc, 0), "Desk", std::nullopt, 20, 20);
  auto agent = agent_node(next_id(*doc, 1), "Agent", c.program.preset, 780, 20);
  agent.width = c.grid.width;
  agent.height = c.grid.height;
  write_canvas(*doc, {shell, agent}, {{shell.id, agent.id}});
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(shell), 0u) << "the shell does not run";
  ASSERT_NE(running_terminal(agent), 0u) << c.program.name << " does not run";

  // Whichever of its first questions it asks first.
  const Question* first = nullptr;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const std::string now = screen(agent);
        for (const auto& q : c.questions) {
          if (now.find(q.shows) != std::string::npos) first = &q;
        }
        return first != nullptr;
      },
      180s, 100ms))
      << c.program.name << " asked none of its first questions:\n"
      << screen(agent);
  std::optional<Seen> flag;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& s : statuses(agent)) {
          if (waits_on_the_user(s)) flag = s;
        }
        return flag.has_value();
      },
      60s, 100ms))
      << "its first question was not flagged:\n"
      << history(agent) << screen(agent);

  ASSERT_NO_FATAL_FAILURE(type_into(shell, "korvale ask Agent 'run: korvale result {task} held-{task}'\n"));
  EXPECT_TRUE(says(shell, "cannot take task", 60s) && says(shell, "It is queued", 10s))
      << "the sender was not told why its task waits:\n"
      << screen(shell);
  std::optional<bridge_core::tasks::TaskRecord> held;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& t : tasks()) {
          if (t.delivery.prompt.find("held-") != std::string::npos) held = t;
        }
        return held.has_value();
      },
      60s))
      << tasks_text();
  EXPECT_EQ(held->delivery.state, bridge_wire::TaskState::Pending) << tasks_text();
  EXPECT_TRUE(held->delivery.held) << tasks_text();
  // Nothing answered it meanwhile: the question stands, and no key or task
  // reached the terminal.
  std::this_thread::sleep_for(3s);
  EXPECT_NE(screen(agent).find(first->shows), std::string::npos) << "the question went without the user:\n"
                                                                 << screen(agent);
  EXPECT_EQ(answers_written(agent), 0u) << "something was typed into the question";

  ASSERT_NO_FATAL_FAILURE(answer_first_questions(agent, c.questions, c.ready));
  const auto answered = answered_with("held-");
  ASSERT_TRUE(answered) << "the held task was never reported:\n" << tasks_text() << history(agent) << screen(agent);
  EXPECT_TRUE(says(shell, "held-" + answered->delivery.id, 60s)) << "the ask did not print the answer:\n"
                                                                 << screen(shell);
  if (std::string_view(c.program.name) == "codex") {
    EXPECT_FALSE(hooks_fed(agent).empty()) << "Codex started without its lifecycle hooks";
  }
}

// What Gemini CLI keeps of the key the user entered: its own file store
// (there is no keychain here), opened as Gemini CLI opens it.
constexpr const char* kGeminiStoredKeys = R"js(
const crypto = require('crypto'), fs = require('fs'), os = require('os');
const key = crypto.scryptSync('gemini-cli-oauth', `${os.hostname()}-${os.userInfo().username}-gemini-cli`, 32);
const [iv, tag, data] = fs.readFileSync(process.argv[2], 'utf8').split(':');
const d = crypto.createDecipheriv('aes-256-gcm', key, Buffer.from(iv, 'hex'), {authTagLength: 16});
d.setAuthTag(Buffer.from(tag, 'hex'));
process.stdout.write(d.update(data, 'hex', 'utf8') + d.final('utf8'));
)js";

class GeminiWithoutAKeyAt : public FreshHomes, public ::testing::WithParamInterface<Grid> {
 protected:
  // Whether the camera the canvas file holds centres the node, as entering
  // a terminal does (it fits the node to the canvas area): the sign that
  // the desktop entered it and gave it the keys.
  bool centred(const model::StoredNode& node) {
    const auto doc = document();
    if (!doc) return false;
    const e2e::Shot s = x_->shot(window_);
    const float area_width = static_cast<float>(s.width) - wb::kSidebarWidth;
    const float area_height = static_cast<float>(s.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
    const ScreenPoint middle = at(*doc, node.x + node.width / 2, node.y + node.height / 2);
    const ScreenPoint centre = area_point(area_width / 2, area_height / 2);
    constexpr int kNear = 100;  // pixels; the other node is 340 or more away
    return std::abs(middle.x - centre.x) <= kNear && std::abs(middle.y - centre.y) <= kNear;
  }

  // Enters the node by the keyboard, as the guide tells a user: Shift+Escape
  // leaves the terminal that has the keys (it stays selected, in view),
  // Tab selects the next node when another is in view, Enter enters the
  // selected one and brings the camera onto it. Nothing is clicked: the
  // camera moves with each entry, and a click on Gemini CLI's body would
  // reach Gemini CLI, which takes the mouse.
  void enter_by_keys(const model::StoredNode& node) {
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      x_->key(XK_Escape, {XK_Shift_L});
      settled();
      if (!centred(node)) {
        x_->key(XK_Tab);
        settled();
      }
      x_->key(XK_Return);
      if (test_support::wait_until([&] { return centred(node); }, 10s, 100ms)) {
        if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) {
          write_ppm(settled(), fs::path(keep) / fmt::format("entered-{}.ppm", node.title));
        }
        return;
      }
      std::fprintf(stderr, "the keyboard did not enter %s (try %d)\n", node.title.c_str(), attempt);
    }
    FAIL() << "the keyboard did not enter " << node.title;
  }

  // Types a command into the shell as a user does: its node entered by the
  // keyboard, the command typed and seen on its line, then Enter. Keys that
  // never showed are typed again, as a user who sees nothing would.
  void command_in(const model::StoredNode& shell, const std::string& command, std::string_view shown) {
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(enter_by_keys(shell));
      x_->type(command);
      if (says(shell, shown, 30s)) {
        x_->key(XK_Return);
        return;
      }
      std::fprintf(stderr, "the command typed into the shell did not show (try %d):\n%s\n", attempt,
                   screen(shell).c_str());
      x_->key(XK_Escape, {XK_Shift_L});
      settled();
    }
    FAIL() << "what was typed never reached the shell:\n" << screen(shell);
  }
};

// A new user's first Gemini CLI with no key at all, at a new node's size
// and at the smallest: it asks to trust the folder, starts itself again,
// asks how to sign in, then for the key. A task sent at each question is
// held, the sender told why, and stays held while the user reads it: none
// is typed into a question, across the program's own restart, and none
// into the key's field. Once the key is in, each goes in at the prompt and
// is reported, and what Gemini CLI stored as the key is what the user typed.
TEST_P(GeminiWithoutAKeyAt, ATaskHeldAtEachFirstQuestionGoesInOnlyAtItsPrompt) {
  const Grid& grid = GetParam();
  need(kGemini.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  auto env = fresh_home(kGemini.name);
  env.erase("GEMINI_API_KEY");
  test_support::write_file(home() / ".gemini" / "settings.json",
                           R"({"general": {"disableAutoUpdate": true, "disableUpdateNag": true},)"
                           R"( "privacy": {"usageStatisticsEnabled": false}})");
  agent_environment(true, env);
  auto doc = first_run();
  ASSERT_TRUE(doc);
  const auto shell = agent_node(next_id(*doc, 0), "Desk", std::nullopt, 20, 20);
  // Beside the shell, after it in reading order: Tab steps from one to the other.
  auto agent = agent_node(next_id(*doc, 1), "Agent", kGemini.preset, 520, 20);
  agent.width = grid.width;
  agent.height = grid.height;
  write_canvas(*doc, {shell, agent}, {{shell.id, agent.id}});
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(shell), 0u) << "the shell does not run";
  ASSERT_NE(running_terminal(agent), 0u) << "gemini does not run";

  const std::string key = "standin-key-the-user-typed";
  struct Step {
    Question question;
    // Typed before the question's keys (the key into its field).
    std::string text;
    // Pressed before them, each once the screen has settled: Gemini CLI
    // takes an Enter that comes with the move before it for no Enter.
    std::vector<KeySym> moves;
    // What shows once it is answered, where that is not its going: Gemini
    // CLI starts again after the sign-in's choice and after the key, and
    // may draw the question again first, the choice marked or the stored
    // key filled in; the user, seeing it, presses Enter again.
    const char* next = nullptr;
  };
  const Step steps[] = {{{"Trust folder (project)", {XK_Return}}, "", {}},
                        // Its terms notice is all the smallest node shows of it.
                        {{"Terms of Services and Privacy", {XK_Return}}, "", {XK_Down}, "Ctrl+C to clear"},
                        // The last line of its entry dialog stays on the smallest node.
                        {{"Ctrl+C to clear", {XK_Return}}, key, {}, kGemini.ready}};
  std::vector<std::string> held;
  for (const auto& step : steps) {
    const auto& q = step.question;
    ASSERT_TRUE(shows(agent, q.shows, 180s)) << "gemini did not ask \"" << q.shows << "\":\n" << screen(agent);
    const std::string marker = fmt::format("held{}-", held.size() + 1);
    ASSERT_NO_FATAL_FAILURE(
        command_in(shell, fmt::format("korvale send Agent 'run: korvale result {{task}} {}{{task}}'", marker), marker));
    std::optional<bridge_core::tasks::TaskRecord> task;
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          for (const auto& t : tasks()) {
            if (t.delivery.prompt.find(marker) != std::string::npos) task = t;
          }
          return task.has_value();
        },
        60s))
        << tasks_text();
    EXPECT_TRUE(task->delivery.held) << "sent at \"" << q.shows << "\":\n" << tasks_text();
    held.push_back(task->delivery.id);
    // The user reads the question first; meanwhile every task stays held.
    screen_settles(agent);
    for (const auto& t : tasks()) {
      if (std::ranges::find(held, t.delivery.id) == held.end()) continue;
      EXPECT_EQ(t.delivery.state, bridge_wire::TaskState::Pending)
          << "task " << t.delivery.id << " went in at \"" << q.shows << "\":\n"
          << screen(agent);
    }
    ASSERT_NE(screen(agent).find(q.shows), std::string::npos) << "the question went without the user:\n"
                                                              << screen(agent);
    // The user goes back to the agent's node to answer.
    ASSERT_NO_FATAL_FAILURE(enter_by_keys(agent));
    if (!step.text.empty()) {
      x_->type(step.text);
      ASSERT_TRUE(test_support::wait_until(
          [&] { return screen(agent).find("Paste your API key here") == std::string::npos; }, 30s))
          << "the key did not go into its field:\n"
          << screen(agent);
      // Enter once what was typed is shown: Gemini CLI takes an Enter right
      // after fast typing for a part of it.
      screen_settles(agent);
    }
    for (KeySym move : step.moves) {
      x_->key(move);
      screen_settles(agent);
    }
    if (step.next == nullptr) {
      ASSERT_NO_FATAL_FAILURE(answer(agent, q));
    } else {
      constexpr int kPresses = 3;
      bool next_shown = false;
      for (int press = 1; press <= kPresses && !next_shown; ++press) {
        const size_t written = answers_written(agent);
        for (KeySym key : q.answer) x_->key(key);
        ASSERT_TRUE(test_support::wait_until([&] { return answers_written(agent) > written; }, 30s, 50ms))
            << "the keys answering \"" << q.shows << "\" did not reach the terminal:\n"
            << screen(agent);
        next_shown = shows(agent, step.next, 60s);
        if (!next_shown) screen_settles(agent);
      }
      ASSERT_TRUE(next_shown) << "\"" << q.shows << "\" was not answered:\n" << screen(agent);
    }
    // Back to the canvas, for the shell's next task.
    x_->key(XK_Escape, {XK_Shift_L});
    settled();
  }
  EXPECT_TRUE(says(shell, "cannot take task", 10s)) << "the sender was not told why its tasks wait:\n" << screen(shell);
  ASSERT_TRUE(shows(agent, kGemini.ready, 180s)) << "gemini did not come to its prompt:\n" << screen(agent);
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_TRUE(answered_with(fmt::format("held{}-", i + 1))) << "held task " << held[i] << " was never reported:\n"
                                                              << tasks_text() << history(agent) << screen(agent);
  }

  const fs::path store = home() / ".gemini" / "gemini-credentials.json";
  ASSERT_TRUE(fs::exists(store)) << "gemini kept no key";
  const fs::path opened = scripts() / "stored-keys.txt";
  ASSERT_EQ(std::system(fmt::format("node '{}' '{}' > '{}'", script("stored-keys.js", kGeminiStoredKeys).string(),
                                    store.string(), opened.string())
                            .c_str()),
            0);
  const std::string stored = test_support::read_text(opened);
  EXPECT_NE(stored.find(key), std::string::npos) << stored;
  EXPECT_EQ(stored.find("held"), std::string::npos) << "a task's text went into the key:\n" << stored;
  EXPECT_EQ(stored.find("korvale"), std::string::npos) << "a task's text went into the key:\n" << stored;
}

INSTANTIATE_TEST_SUITE_P(BothSizes, GeminiWithoutAKeyAt, testing::Values(kNewNode, kSmallest),
                         [](const testing::TestParamInfo<Grid>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    EveryProgramAtBothSizes, FirstQuestionsAt,
    testing::Values(FirstQuestions{kCodex,
                                   kNewNode,
                                   {{"Trust this folder?", {XK_Return}},
                                    {"Trust all and continue", {XK_Down, XK_Return}},
                                    {"Use existing model", {XK_Down, XK_Return}}},
                                   kCodex.ready},
                    FirstQuestions{kCodex,
                                   kSmallest,
                                   {{"Trust this folder?", {XK_Return}},
                                    {"Trust all and continue", {XK_Down, XK_Return}},
                                    {"Use existing model", {XK_Down, XK_Return}}},
                                   kCodex.ready},
                    FirstQuestions{kCopilot, kNewNode, {{"remember this folder", {XK_Return}}}, "Manual Approval"},
                    FirstQuestions{kCopilot, kSmallest, {{"remember this folder", {XK_Return}}}, "Manual Approval"},
                    FirstQuestions{kGemini, kNewNode, {{"Trust folder (project)", {XK_Return}}}, kGemini.ready},
                    FirstQuestions{kGemini, kSmallest, {{"Trust folder (project)", {XK_Return}}}, kGemini.ready}),
    [](const testing::TestParamInfo<FirstQuestions>& info) {
      return fmt::format("{}_{}", info.param.program.name, info.param.grid.name);
    });

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, FirstStartOf,
    // Codex's first launch in a new folder carries the bridge's settings and
    // its lifecycle hooks on its command line: it asks the user to trust the
    // hooks once ("Trust all and continue", the second option), before or
    // after its new model's notice.
    testing::Values(FirstStart{kCodex,
                               {{"Trust this folder?", {XK_Return}},
                                {"Hooks need review", {XK_Down, XK_Return}},
                                {"Meet GPT-6 Sol", {XK_Down, XK_Return}}}},
                    FirstStart{kCopilot, {{"Do you trust the files in this folder?", {XK_Return}}}},
                    FirstStart{kGemini, {{"Do you trust the files in this folder?", {XK_Return}}}}),
    [](const testing::TestParamInfo<FirstStart>& info) { return std::string(info.param.program.name); });

}  // namespace
