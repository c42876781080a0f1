// Copilot CLI and Gemini CLI on the canvas against the stand-in model
// service, each taking a task from a shell terminal wired to it (`korvale
// ask` typed there) and reporting it with `korvale result`.
#include <fmt/ranges.h>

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

const Program kCopilot{"copilot", preset::CopilotCli{}, "/ commands"};
const Program kGemini{"gemini", preset::GeminiCli{}, "Type your message"};

class RealPrograms : public RealAgents {
 protected:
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

INSTANTIATE_TEST_SUITE_P(CopilotAndGemini, TaskFromAShell, testing::Values(kCopilot, kGemini),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
