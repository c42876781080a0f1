// The real agent programs against the stand-in model service: each one,
// run non-interactively in a home of its own, takes a prompt that names a
// command, runs it with its own shell tool, and prints the final answer with
// the command's output, every request it sent answered and every answer's
// usage as the stand-in reported it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "agent_programs.h"
#include "agents/manifest/manifest.h"
#include "bridge_core/contracts.h"
#include "platform/sys/process.h"
#include "standin.h"
#include "test_support/test_support.h"

namespace {

struct Case {
  const char* program;
  // The program's own non-interactive form for one prompt, with its shell
  // tool allowed.
  std::vector<std::string> (*args)(const std::string& prompt);
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.program; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.program; }

class AgentPrograms : public testing::TestWithParam<Case> {};

TEST_P(AgentPrograms, RunTheNamedCommandAndPrintTheFinalAnswer) {
  const auto& c = GetParam();
  const auto program = agent_programs::find(c.program);
  if (!program) GTEST_SKIP() << program.error();

  auto standin = model_standin::Server::start();
  ASSERT_TRUE(standin.has_value()) << standin.error();
  test_support::TempDir scratch;
  const auto home = scratch / "home";
  const auto project = home / "project";
  std::filesystem::create_directories(project);
  auto env = agent_programs::prepare_home(c.program, home, project, (*standin)->base_url());
  ASSERT_TRUE(env.has_value()) << env.error();

  const std::string marker = std::string("made-by-") + c.program;
  const std::string command = "echo " + marker + " > made.txt && cat made.txt";
  sys::Command run;
  run.program = program->string();
  run.args = c.args("Please make the marker file.\nrun: " + command);
  run.inherit_env = false;
  run.env = *env;
  run.env["HOME"] = home.string();
  run.env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  run.env["LANG"] = "C.UTF-8";
  run.env["TERM"] = "dumb";
  run.env["SHELL"] = "/bin/bash";
  run.env["USER"] = "ada";
  run.cwd = project.string();
  run.timeout = std::chrono::minutes(3);
  const auto output = sys::run(run);
  ASSERT_TRUE(output.has_value());
  ASSERT_FALSE(output->timed_out) << output->stdout_data << output->stderr_data;
  EXPECT_TRUE(output->status.success()) << output->stdout_data << output->stderr_data;

  EXPECT_EQ(test_support::read_text(project / "made.txt"), marker + "\n");
  EXPECT_NE(output->stdout_data.find("The command finished"), std::string::npos) << output->stdout_data;
  EXPECT_NE(output->stdout_data.find(marker), std::string::npos) << output->stdout_data;

  // One call asked for the command, and a later one quoted its output.
  const auto calls = (*standin)->calls();
  const auto asking = (*standin)->calls_running(command);
  ASSERT_EQ(asking.size(), 1u);
  bool quoted = false;
  for (const auto& call : calls) {
    if (call.call > asking.front().call && call.text.find(marker) != std::string::npos) quoted = true;
    ASSERT_TRUE(call.usage.has_value());
    EXPECT_EQ(call.usage->input, model_standin::usage_for_call(call.call).input);
  }
  EXPECT_TRUE(quoted);
  for (const auto& request : (*standin)->requests()) {
    EXPECT_NE(request.api, "unknown") << request.method << " " << request.path << " went unanswered";
  }
}

TEST(AgentProgramsFolder, SaysWhyAProgramIsMissing) {
  const auto missing = agent_programs::find("no-such-agent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("no-such-agent is not installed"), std::string::npos) << missing.error();
  EXPECT_FALSE(agent_programs::prepare_home("no-such-agent", "/nonexistent", "/nonexistent", "").has_value());
}

// The report as a task tells its agent to make it, with `summary` in place
// of its placeholder: "korvale result <id> "Done: <summary>"".
std::string report_as_the_task_words_it(const std::string& task_id, const std::string& summary) {
  bridge_wire::TaskDelivery task;
  task.id = task_id;
  task.prompt = "Look at the report.";
  const std::string text = bridge_core::contracts::format(task, "Desk", std::nullopt);
  const std::string lead = "report back with: ";
  const auto from = text.find(lead);
  if (from == std::string::npos) return {};
  std::string report = text.substr(from + lead.size(), text.find("   ", from) - from - lead.size());
  const std::string placeholder = "<summary>";
  if (const auto at = report.find(placeholder); at != std::string::npos) report.replace(at, placeholder.size(), summary);
  return report;
}

// Gemini CLI runs a command its policy rule allows only when no argument of
// it is a path an earlier command printed, bare or quoted alone (it takes
// that for a flag planted in its context, and asks; without a user to ask,
// it refuses). A report as the task words it runs without asking even when
// its summary names such a path, or is that path alone; the same report
// with the path a word of its own does not.
TEST(GeminiCli, RunsTheReportAsTheTaskWordsItWhenItNamesAPathACommandPrinted) {
  const auto program = agent_programs::find("gemini");
  if (!program) GTEST_SKIP() << program.error();
  auto manifests = agents::manifest::built_in();
  ASSERT_TRUE(manifests.has_value());
  const auto gemini = std::ranges::find(*manifests, std::string("gemini_cli"), &agents::manifest::Manifest::id);
  ASSERT_NE(gemini, manifests->end());
  ASSERT_TRUE(gemini->own_tool_policy.has_value());

  auto standin = model_standin::Server::start();
  ASSERT_TRUE(standin.has_value()) << standin.error();
  test_support::TempDir scratch;
  const auto home = scratch / "home";
  const auto project = home / "project";
  const auto outside = scratch / "outside" / "report.txt";
  std::filesystem::create_directories(project);
  std::filesystem::create_directories(outside.parent_path());
  std::ofstream(outside) << "all green\n";
  const auto policy = scratch / "policy.toml";
  std::ofstream(policy) << *gemini->own_tool_policy;
  // Korvale's tool, as far as the program can tell: it notes its arguments.
  const auto bin = scratch / "bin";
  std::filesystem::create_directories(bin);
  const auto reported = scratch / "reported.txt";
  std::ofstream(bin / "korvale") << "#!/bin/sh\necho \"$*\" >> '" << reported.string() << "'\necho '{}'\n";
  std::filesystem::permissions(bin / "korvale", std::filesystem::perms::owner_all);
  auto env = agent_programs::prepare_home("gemini", home, project, (*standin)->base_url());
  ASSERT_TRUE(env.has_value()) << env.error();

  const auto turn = [&](std::vector<std::string> args) {
    sys::Command run;
    run.program = program->string();
    run.args = std::move(args);
    run.inherit_env = false;
    run.env = *env;
    run.env["HOME"] = home.string();
    run.env["PATH"] = bin.string() + ":/usr/local/bin:/usr/bin:/bin";
    run.env["LANG"] = "C.UTF-8";
    run.env["TERM"] = "dumb";
    run.env["SHELL"] = "/bin/bash";
    run.cwd = project.string();
    run.timeout = std::chrono::minutes(3);
    const auto output = sys::run(run);
    EXPECT_TRUE(output.has_value() && !output->timed_out);
    return output ? output->stdout_data + output->stderr_data : std::string();
  };
  // A command prints the path outside the project into the conversation.
  const std::string listed = turn({"-p", "run: ls -d " + outside.string(), "--yolo"});
  ASSERT_NE(listed.find(outside.string()), std::string::npos) << listed;

  const std::string quoted = report_as_the_task_words_it("task-1a-1", "wrote " + outside.string());
  ASSERT_EQ(quoted, "korvale result task-1a-1 \"Done: wrote " + outside.string() + "\"");
  const std::string ran = turn({"--resume", "latest", "-p", "run: " + quoted, "--policy=" + policy.string()});
  EXPECT_EQ(test_support::read_text(reported), "result task-1a-1 Done: wrote " + outside.string() + "\n") << ran;

  // The summary the path alone.
  const std::string path_alone = report_as_the_task_words_it("task-1a-3", outside.string());
  const std::string ran_alone = turn({"--resume", "latest", "-p", "run: " + path_alone, "--policy=" + policy.string()});
  EXPECT_NE(test_support::read_text(reported).find("result task-1a-3 Done: " + outside.string() + "\n"),
            std::string::npos)
      << ran_alone;

  const std::string bare = "korvale result task-1a-2 wrote " + outside.string();
  const std::string refused = turn({"--resume", "latest", "-p", "run: " + bare, "--policy=" + policy.string()});
  EXPECT_EQ(test_support::read_text(reported).find("task-1a-2"), std::string::npos)
      << "the bare path ran too, so the quoted form proves nothing: " << refused;
  const std::string alone = "korvale result task-1a-4 \"" + outside.string() + "\"";
  const std::string refused_alone = turn({"--resume", "latest", "-p", "run: " + alone, "--policy=" + policy.string()});
  EXPECT_EQ(test_support::read_text(reported).find("task-1a-4"), std::string::npos)
      << "the path quoted alone ran too, so the first word proves nothing: " << refused_alone;
}

INSTANTIATE_TEST_SUITE_P(
    RealPrograms, AgentPrograms,
    testing::Values(
        Case{"claude",
             [](const std::string& prompt) { return std::vector<std::string>{"-p", prompt, "--allowedTools", "Bash"}; }},
        Case{"codex",
             [](const std::string& prompt) {
               return std::vector<std::string>{"exec", "--skip-git-repo-check", "--sandbox", "workspace-write", prompt};
             }},
        Case{"gemini", [](const std::string& prompt) { return std::vector<std::string>{"-p", prompt, "--yolo"}; }},
        Case{"copilot",
             [](const std::string& prompt) { return std::vector<std::string>{"-p", prompt, "--allow-all-tools"}; }}),
    case_name);

}  // namespace
