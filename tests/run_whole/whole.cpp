/*
 * Runs a test program in rounds and puts the outcome into words. run_whole() lists the tests, runs
 * them shuffled in one process, starts filtered processes for those that never began, then runs
 * suspects alone up to a limit. It gathers all this in a Whole, which passed() and report() only
 * read. A stop request is looked for between launches, so a Whole may be partial and still be
 * reported.
 */
#include "whole.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "gtest_output.h"
#include "platform/sys/pipe.h"
#include "platform/sys/process.h"

namespace run_whole {
namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    // An empty word is quoted too, or it would vanish from the line. A filter such as A.* gets
    // quotes, so that a shell would not expand its star.
    const bool plain = !word.empty() && word.find_first_of(" \t\n'\"\\$*?;&|<>()") == std::string::npos;
    text += plain ? word : "'" + word + "'";
  }
  return text;
}

RunResult logged_run(const WholePlan& plan, std::vector<std::string> extra) {
  RunPlan run{.argv = plan.argv, .test_timeout = plan.test_timeout, .grace = plan.grace, .log_fd = plan.log_fd};
  run.argv.insert(run.argv.end(), extra.begin(), extra.end());
  // Written before the launch, so the command is in the log even when the program crashes at once.
  // A failed write is ignored: the log does not decide the result.
  if (plan.log_fd >= 0) (void)sys::write_all(plan.log_fd, fmt::format("\n[run-whole] {}\n", joined(run.argv)));
  return run_once(run);
}

// The colour flag has to stay last: report() cuts off the final element when it prints the command
// to repeat.
std::vector<std::string> shuffled(const WholePlan& plan) {
  return {"--gtest_shuffle", fmt::format("--gtest_random_seed={}", plan.seed), "--gtest_color=no"};
}

}  // namespace

Whole run_whole(const WholePlan& plan) {
  Whole whole;
  // plan.argv must hold at least the program, as front() and begin() + 1 rely on it. The plan's
  // own arguments are passed on, so a filter among them narrows the list as well.
  sys::Command list{.program = plan.argv.front(), .args = {plan.argv.begin() + 1, plan.argv.end()}};
  list.args.push_back("--gtest_list_tests");
  list.timeout = std::chrono::minutes(2);
  const auto listing = sys::run(list);
  if (!listing) {
    whole.list_error = listing.error().text();
    return whole;
  }
  if (!listing->status.success()) {
    whole.list_error = fmt::format("--gtest_list_tests ended with {}: {}{}", status_text(listing->status),
                                   listing->stdout_data, listing->stderr_data);
    return whole;
  }
  // Matched as a prefix, so the form with "=1" counts too.
  const bool with_disabled = std::ranges::any_of(
      plan.argv, [](const std::string& arg) { return arg.starts_with("--gtest_also_run_disabled_tests"); });
  std::vector<std::string> tests;
  for (std::string& test : listed_tests(listing->stdout_data)) {
    if (with_disabled || !disabled(test)) tests.push_back(std::move(test));
  }
  whole.listed = tests.size();

  // The names of tests begun in any round so far; what is listed but not in here still has to run.
  std::set<std::string> started;
  // Each inner vector holds the extra arguments of one launch, and the outer one the launches of
  // the current round.
  std::vector<std::vector<std::string>> rounds = {{}};  // the first: no filter of ours
  while (!rounds.empty() && !stop_requested()) {
    bool cut_short = false;
    for (const std::vector<std::string>& extra : rounds) {
      std::vector<std::string> args = shuffled(plan);
      args.insert(args.end(), extra.begin(), extra.end());
      RunResult run = logged_run(plan, std::move(args));
      started.insert(run.started.begin(), run.started.end());
      cut_short = cut_short || run.unfinished.has_value();
      whole.runs.push_back(std::move(run));
      if (stop_requested()) break;
    }
    rounds.clear();
    if (!cut_short) break;
    // The tests a crash or a hang kept from running run in a further process.
    std::vector<std::string> rest;
    // The test that crashed or hung has begun, so it is not tried again here. With 7 tests and a
    // crash in the third, the 4 after it remain.
    for (const std::string& test : tests) {
      if (!started.contains(test)) rest.push_back(test);
    }
    // Several filters mean several launches in the next round. GoogleTest lets the last
    // --gtest_filter win, so this one replaces a filter in plan.argv.
    for (std::string& filter : filters_for(rest)) rounds.push_back({"--gtest_filter=" + filter});
  }

  std::vector<std::string> suspects;
  for (const RunResult& run : whole.runs) {
    suspects.insert(suspects.end(), run.failed.begin(), run.failed.end());
    if (run.unfinished) suspects.push_back(*run.unfinished);
  }
  for (const std::string& test : suspects) {
    if (stop_requested()) break;
    // Checked before the limit, so a test that already ran alone does not add to not_run_alone.
    // With a limit of 10 and 12 different suspects, 10 run and 2 are counted.
    if (std::ranges::any_of(whole.alone, [&](const Alone& a) { return a.test == test; })) continue;
    if (whole.alone.size() == plan.alone_limit) {
      ++whole.not_run_alone;
      continue;
    }
    // A single test needs no shuffle, so only its filter is passed.
    whole.alone.push_back({test, logged_run(plan, {"--gtest_filter=" + test, "--gtest_color=no"})});
  }
  return whole;
}

bool passed(const Whole& whole) {
  // all_of is true for an empty range, so a stop before the first run has to be caught here. The
  // runs alone are not consulted: a test that passes alone still fails the whole.
  if (whole.list_error || whole.runs.empty()) return false;
  return std::ranges::all_of(whole.runs, [](const RunResult& run) {
    return !run.start_error && !run.hung_outside && run.status.success() && run.failed.empty() && !run.unfinished &&
           run.left.empty();
  });
}

std::string report(const WholePlan& plan, const Whole& whole) {
  const std::string name = std::filesystem::path(plan.argv.front()).filename().string();
  const std::string p = fmt::format("run-whole: {}: ", name);
  if (whole.list_error) return fmt::format("{}its tests could not be listed: {}\n", p, *whole.list_error);

  std::string out;
  for (const RunResult& run : whole.runs) {
    for (const auto& [test, text] : run.output_of) {
      out += fmt::format("---- {}, run with the others in one process (seed {}) ----\n{}", test, plan.seed, text);
    }
  }
  // Gives the end of a suspect's line from its run alone. A bad exit status counts as failing even
  // when no test is named in it.
  const auto alone = [&](const std::string& test) -> std::string {
    const auto it = std::ranges::find_if(whole.alone, [&](const Alone& a) { return a.test == test; });
    if (it == whole.alone.end()) return fmt::format("; not run alone (only the first {} are)", plan.alone_limit);
    if (it->passed()) return "; alone it passes: it leans on what a test before it left or changed";
    if (!it->run.failed.empty() || it->run.unfinished || !it->run.status.success()) return "; alone it fails too";
    return "; alone it passes but leaves processes running";
  };

  out += p + fmt::format("{} tests in one process, shuffled with seed {}", whole.listed, plan.seed);
  if (whole.runs.size() > 1) {
    out += fmt::format(" (in {} processes: what the first could not reach ran in further ones)", whole.runs.size());
  }
  out += passed(whole) ? ": passed\n" : ": FAILED\n";
  for (const RunResult& run : whole.runs) {
    if (run.start_error) out += fmt::format("{}did not start: {}\n", p, *run.start_error);
    for (const std::string& test : run.failed) out += fmt::format("{}FAILED {} (seed {}){}\n", p, test, plan.seed, alone(test));
    // At most one of these four findings is written per run. An unfinished test means a hang if
    // the time ran out and a crash otherwise. A bad exit status gets its own line only when no
    // failed test accounts for it.
    if (run.unfinished && run.timed_out) {
      out += fmt::format("{}{} did not end within {} s and was stopped (seed {}){}\n", p, *run.unfinished,
                         plan.test_timeout.count(), plan.seed, alone(*run.unfinished));
    } else if (run.unfinished) {
      out += fmt::format("{}the program ended with {} while {} ran (seed {}){}\n", p, status_text(run.status),
                         *run.unfinished, plan.seed, alone(*run.unfinished));
    } else if (run.hung_outside) {
      // No test is unfinished in this branch, so the last one begun has also ended.
      const std::string after = run.started.empty() ? "before any test began" : "after " + run.started.back() + " ended";
      out += fmt::format("{}the program was silent for {} s outside its tests, {}, and was stopped (seed {})\n", p,
                         plan.test_timeout.count(), after, plan.seed);
    } else if (!run.start_error && !run.status.success() && run.failed.empty()) {
      out += fmt::format("{}the program ended with {} outside its tests (seed {}); its last lines:\n{}", p,
                         status_text(run.status), plan.seed, run.tail);
    }
    for (const Leftover& left : run.left) {
      out += fmt::format("{}left running when the program had ended: pid {} `{}`, started {} (seed {})\n", p,
                         left.process.pid, left.process.command, left.started, plan.seed);
    }
  }
  for (const Alone& a : whole.alone) {
    // Here only one test ran, so the line can name it outright instead of the tests around a start
    // time.
    for (const Leftover& left : a.run.left) {
      out += fmt::format("{}left running by {} alone: pid {} `{}`\n", p, a.test, left.process.pid,
                         left.process.command);
    }
  }
  if (whole.not_run_alone > 0) out += fmt::format("{}{} more failed tests were not run alone\n", p, whole.not_run_alone);
  if (!passed(whole)) {
    std::vector<std::string> again = plan.argv;
    const auto order = shuffled(plan);
    // The filters of further rounds are left out: the command repeats the first process, where the
    // order began.
    again.insert(again.end(), order.begin(), order.end() - 1);
    out += fmt::format("{}the same order again: {}\n", p, joined(again));
  }
  return out;
}

}  // namespace run_whole
