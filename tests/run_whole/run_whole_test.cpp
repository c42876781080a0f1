// run-whole run as CTest runs it, on a GoogleTest program of its own
// (fixture_program.cpp) whose tests pass, lean on each other, leave a daemon
// running, hang or crash as they are told.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "gtest_output.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace {

struct Ran {
  sys::ExitStatus status;
  std::string report;
  std::string log;
};

// Runs the runner on the fixture and waits for it. The words that tell the fixture how to behave
// travel in its environment, not in its arguments. If the runner cannot be started the result is
// an empty Ran, in which the callers' searches for an expected line fail.
Ran run_whole(const std::string& fixture_words, std::vector<std::string> options,
              std::vector<std::string> program_args = {}) {
  test_support::TempDir dir;
  sys::Command command{.program = RUN_WHOLE_PROGRAM, .args = std::move(options)};
  // The runner's own options come first, then the fixture, then what is meant for the fixture.
  command.args.insert(command.args.end(), {"--log", (dir / "whole.log").string(), RUN_WHOLE_FIXTURE});
  command.args.insert(command.args.end(), program_args.begin(), program_args.end());
  command.env = {{"RUN_WHOLE_FIXTURE", fixture_words}};
  // A seed set around the test suite must not reach the runner here; the callers pass --seed
  // themselves.
  command.env_remove = {"KORVALE_TEST_SEED"};
  auto output = sys::run(command);
  if (!output) return {};
  // The log has to be read before `dir` goes out of scope and takes the file with it.
  return {output->status, output->stdout_data + output->stderr_data, test_support::read_text(dir / "whole.log")};
}

// The tests in the order the seed gives them.
std::vector<std::string> order_of(unsigned seed) {
  sys::Command command{.program = RUN_WHOLE_FIXTURE,
                       .args = {"--gtest_shuffle", "--gtest_random_seed=" + std::to_string(seed)}};
  // Without its words the fixture is not told to crash or hang, which would cut the order short.
  command.env_remove = {"RUN_WHOLE_FIXTURE"};
  std::vector<std::string> order;
  const auto output = sys::run(command);
  if (!output) return order;
  size_t start = 0;
  // Steps through the complete lines; text after the last newline is not looked at.
  for (size_t newline; (newline = output->stdout_data.find('\n', start)) != std::string::npos; start = newline + 1) {
    const auto event = run_whole::event_in(std::string_view(output->stdout_data).substr(start, newline - start));
    if (event && event->mark == run_whole::Mark::Run) order.push_back(event->test);
  }
  return order;
}

// Moves on by one character after a match, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Signal 0 sends nothing and only checks the pid. An error other than ESRCH, such as EPERM, still
// means that the process exists. A zombie counts as running too, so a test that expects false
// needs the process reaped as well as killed.
bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

const std::string kName = "run-whole: run_whole_fixture: ";

TEST(RunWhole, AProgramThatPassesRunsInOneProcessAndSaysSoInOneLine) {
  const Ran ran = run_whole("", {"--seed", "7"});
  EXPECT_TRUE(ran.status.success()) << ran.report;
  EXPECT_NE(ran.report.find(kName + "7 tests in one process, shuffled with seed 7: passed\n"), std::string::npos)
      << ran.report;
  EXPECT_EQ(count(ran.log, "[ RUN      ] "), 7u) << ran.log;
  // The runner writes the command line of each launch to the log, so one seed argument there means
  // one launch.
  EXPECT_EQ(count(ran.log, "--gtest_random_seed=7"), 1u) << "one process: " << ran.log;
}

TEST(RunWhole, ATestThatLeansOnAnEarlierOneIsNamedWithTheSeedAndPassesAlone) {
  // The fixture's test fails only when another ran before it, so a seed is searched for that does
  // not put it first. GoogleTest decides the order, which is why it is observed rather than
  // assumed.
  unsigned seed = 1;
  while (seed < 50 && order_of(seed).front() == "Fixture.FirstInItsProcess") ++seed;
  // The search also ends at seed 50; this tells a seed that fits from one that merely ran out.
  ASSERT_NE(order_of(seed).front(), "Fixture.FirstInItsProcess");
  const std::string s = std::to_string(seed);

  const Ran ran = run_whole("first", {"--seed", s});
  EXPECT_EQ(ran.status.code, 1) << ran.report;
  EXPECT_NE(ran.report.find(kName + "7 tests in one process, shuffled with seed " + s + ": FAILED\n"),
            std::string::npos)
      << ran.report;
  EXPECT_NE(ran.report.find(kName + "FAILED Fixture.FirstInItsProcess (seed " + s +
                            "); alone it passes: it leans on what a test before it left or changed\n"),
            std::string::npos)
      << ran.report;
  EXPECT_NE(ran.report.find("a test ran before this one"), std::string::npos) << "its own output: " << ran.report;
  EXPECT_NE(ran.report.find(kName + "the same order again: " + std::string(RUN_WHOLE_FIXTURE) +
                            " --gtest_shuffle --gtest_random_seed=" + s + "\n"),
            std::string::npos)
      << ran.report;
}

TEST(RunWhole, ADaemonATestLeavesIsNamedWithTheTestAndEnded) {
  // Alone in its process, so that nothing else could have started it.
  const Ran ran = run_whole("leave", {"--seed", "3", "--grace", "1"}, {"--gtest_filter=Fixture.LeavesADaemon"});
  EXPECT_EQ(ran.status.code, 1) << ran.report;
  std::smatch found;
  // Group 1 is the daemon's pid, needed below to check that it is gone. The parentheses around the
  // seed are escaped, as they stand in the report as text.
  const std::regex line(kName + "left running when the program had ended: pid ([0-9]+) `sleep 1000`, started in "
                                "Fixture.LeavesADaemon \\(seed 3\\)\n");
  ASSERT_TRUE(std::regex_search(ran.report, found, line)) << ran.report;
  EXPECT_FALSE(running(std::stoi(found[1].str()))) << "the runner ends what it finds";

  // Among the others it is named with the tests that ran about when it
  // started, the one that started it among them.
  const Ran all = run_whole("leave", {"--seed", "3", "--grace", "1"});
  EXPECT_EQ(all.status.code, 1) << all.report;
  // Group 2 takes all up to the parenthesis before the seed, so it may hold several test names.
  const std::regex any(kName + "left running when the program had ended: pid ([0-9]+) `sleep 1000`, started in "
                               "([^(]+) \\(seed 3\\)\n");
  ASSERT_TRUE(std::regex_search(all.report, found, any)) << all.report;
  EXPECT_FALSE(running(std::stoi(found[1].str())));
  EXPECT_NE(found[2].str().find("Fixture.LeavesADaemon"), std::string::npos) << found[2].str();
}

TEST(RunWhole, AHungTestIsStoppedAndTheTestsItKeptFromRunningRunAfterIt) {
  // A hang in the last test would keep nothing from running, and no second process would be
  // needed; the seed must leave at least one test after it.
  unsigned seed = 1;
  while (seed < 50 && order_of(seed).back() == "Fixture.Hangs") ++seed;
  const std::string s = std::to_string(seed);
  const Ran ran = run_whole("hang", {"--seed", s, "--test-timeout", "2"});
  EXPECT_EQ(ran.status.code, 1) << ran.report;
  EXPECT_NE(ran.report.find(kName + "Fixture.Hangs did not end within 2 s and was stopped (seed " + s +
                            "); alone it fails too\n"),
            std::string::npos)
      << ran.report;
  // The process that runs the hung test alone is not in this number, which covers the whole run
  // and its continuations.
  EXPECT_NE(ran.report.find("(in 2 processes: what the first could not reach ran in further ones)"),
            std::string::npos)
      << ran.report;
  // Every test ran: the hung one twice (with the others and alone).
  for (const std::string& test : order_of(seed)) {
    // The continuation leaves the hung test out because it had already begun, so its second RUN
    // line can only come from the run alone.
    EXPECT_EQ(count(ran.log, "[ RUN      ] " + test + "\n"), test == "Fixture.Hangs" ? 2u : 1u) << test;
  }
  EXPECT_EQ(ran.report.find("left running"), std::string::npos) << "what a stopped test had is its own: "
                                                                  << ran.report;
}

TEST(RunWhole, ACrashIsNamedWithTheTestThatRanAndTheRestStillRun) {
  // As with the hang, the crash must not come last, or there would be no rest to run.
  unsigned seed = 1;
  while (seed < 50 && order_of(seed).back() == "Fixture.Crashes") ++seed;
  const std::string s = std::to_string(seed);
  const Ran ran = run_whole("crash", {"--seed", s});
  EXPECT_EQ(ran.status.code, 1) << ran.report;
  // Signal 6 is SIGABRT, what abort() raises. The ending "alone it fails too" shows that the crash
  // came again in a process of its own.
  EXPECT_NE(ran.report.find(kName + "the program ended with signal 6 (Aborted) while Fixture.Crashes ran (seed " +
                            s + "); alone it fails too\n"),
            std::string::npos)
      << ran.report;
  for (const std::string& test : order_of(seed)) {
    EXPECT_EQ(count(ran.log, "[ RUN      ] " + test + "\n"), test == "Fixture.Crashes" ? 2u : 1u) << test;
  }
}

TEST(RunWhole, AProgramThatHangsAfterItsTestsIsStopped) {
  // The report names the test that ended last, so the order for the same seed is taken first.
  const std::string last = order_of(5).back();
  const Ran ran = run_whole("hang-at-end", {"--seed", "5", "--test-timeout", "2"});
  EXPECT_EQ(ran.status.code, 1) << ran.report;
  EXPECT_NE(ran.report.find(kName + "the program was silent for 2 s outside its tests, after " + last +
                            " ended, and was stopped (seed 5)\n"),
            std::string::npos)
      << ran.report;
  // No test was left unfinished, so neither a continuation nor a run alone follows, and the count
  // stays at seven.
  EXPECT_EQ(count(ran.log, "[ RUN      ] "), 7u) << "every test ran once: " << ran.log;
}

TEST(RunWhole, TheSeedComesFromTheEnvironmentWhenNotGiven) {
  // Set in this process and inherited by the runner. The command is built here because the helper
  // above removes this very variable from the environment.
  test_support::ScopedEnv seed("KORVALE_TEST_SEED", "4242");
  sys::Command command{.program = RUN_WHOLE_PROGRAM, .args = {RUN_WHOLE_FIXTURE}};
  const auto output = sys::run(command);
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->status.success()) << output->stdout_data;
  EXPECT_NE(output->stdout_data.find("shuffled with seed 4242: passed"), std::string::npos) << output->stdout_data;
}

}  // namespace
