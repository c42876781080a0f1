// The merge-test note's texts, compared whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_review/merge_test/cause.h"
#include "layer_review/merge_test/merge_test.h"

namespace layer_review::merge_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace end = layers::job::end;

// Builds one run line the way the tests need it: a report with the given steps, outcome and
// output, and no reference to another run.
RunLine line(std::string label, std::vector<Step> steps, RunOutcome outcome, std::vector<std::string> tail = {}) {
  RunReport report;
  // The times are summed before the steps are moved into the report; afterwards the parameter
  // can't be relied on to hold them.
  for (const Step& step : steps) report.elapsed += step.elapsed;
  report.steps = std::move(steps);
  report.outcome = std::move(outcome);
  report.tail = std::move(tail);
  return {std::move(label), std::move(report), std::nullopt};
}

// One finding holds each kind of step end that the text knows, and the whole section is compared,
// so order, separators and blank lines are pinned too.
TEST(MergeTestReport, TheRunsSectionWritesEveryStepAndTheFirstFailure) {
  Finding finding;
  // The runs section does not read the verdict, so this value leaves no trace in the expected
  // text.
  finding.verdict = verdict::Inconclusive{"stopped"};
  // 75 seconds are 60 + 15, hence "1m 15s". This is the first failure with output, so its two
  // lines fill the output section.
  finding.runs.push_back(line("Together",
                              {{end::Exited{0}, seconds(75), Stage::Check}, {end::Exited{2}, seconds(4), Stage::Test}},
                              outcome::Failed{Stage::Test}, {"FAIL one", "  at two"}));
  // 59,999 ms lies just under a minute and must read "59s". The missing exit code stands for a
  // signal, and the tail must stay out of the note because an earlier failure was already shown.
  finding.runs.push_back(line("Base + Fix", {{end::Exited{std::nullopt}, milliseconds(59999), Stage::Check}},
                              outcome::Failed{Stage::Check}, {"later failures show no output"}));
  // The copy keeps the failed outcome and the tail of the first run, which shows that the
  // reference wins over both.
  RunLine same = finding.runs[0];
  same.label = "Base + Fix + O1";
  same.same_as = "Together";
  finding.runs.push_back(same);
  finding.runs.push_back(line("Base alone", {{end::NotFound{}, seconds(0), Stage::Check}},
                              outcome::Errored{"`make check` was not found"}));
  // 600 seconds divide evenly into ten minutes, and the zero seconds are still written: "10m 0s".
  finding.runs.push_back(line("Base + O1", {{end::TimedOut{}, seconds(600), Stage::Check}},
                              outcome::Errored{"`make check` timed out; with agents working, the computer may just "
                                               "be busy"}));
  // "stopped" appears twice in the expected line: once from the step's end and once, in brackets,
  // from the outcome.
  finding.runs.push_back(line("Base + O2",
                              {{end::Exited{0}, seconds(1), Stage::Check}, {end::Stopped{}, seconds(3), Stage::Test}},
                              outcome::Errored{"stopped"}));
  finding.runs.push_back(line("Base + O3", {{end::NotStarted{"no log"}, seconds(0), Stage::Check}},
                              outcome::Errored{"`x` didn't start: no log"}));
  // With no steps the outcome's message is the whole text, without brackets.
  finding.runs.push_back(line("Together again", {}, outcome::Errored{"stopped"}));
  finding.skipped = {"O6", "O7"};

  EXPECT_EQ(runs_markdown(finding, "/state/merge-test-logs"),
            "## Runs\n\n"
            "- Together: check ✓ 1m 15s · test ✗ 4s (exit 2)\n"
            "- Base + Fix: check ✗ 59s (ended by a signal)\n"
            "- Base + Fix + O1: same merge as Together\n"
            "- Base alone: check: command not found (`make check` was not found)\n"
            "- Base + O1: check: timed out after 10m 0s (`make check` timed out; with agents working, the computer "
            "may just be busy)\n"
            "- Base + O2: check ✓ 1s · test: stopped (stopped)\n"
            "- Base + O3: check: didn't start (no log) (`x` didn't start: no log)\n"
            "- Together again: stopped\n"
            "\nOnly the first 5 other layers were tried one by one; not tried: O6, O7.\n"
            "\n## Output of the first failure (Together, its last 2 lines)\n\n"
            "    FAIL one\n"
            "      at two\n"
            "\nLogs: /state/merge-test-logs\n");
}

// The passing run is given a tail on purpose: its output must not be shown.
TEST(MergeTestReport, APassingRunHasNoOutputSection) {
  Finding finding;
  finding.runs.push_back(line("Together", {{end::Exited{0}, seconds(3), Stage::Test}}, outcome::Passed{}, {"ok"}));
  EXPECT_EQ(runs_markdown(finding, "/l"), "## Runs\n\n- Together: test ✓ 3s\n\nLogs: /l\n");
  // No verdict was set here, so this also relies on a new Finding starting out as passing
  // together.
  EXPECT_EQ(headline(finding, "Fix login"), "✓ Passes together: Fix login merged with the others builds and passes.");
}

// Lists of three, two and one label go through the joining. With two labels the tested layer's
// name is put in front of the finished list, which gives "Fix and A and B".
TEST(MergeTestReport, HeadlinesJoinNames) {
  Finding finding;
  finding.verdict = verdict::OthersFail{{"A", "B", "C"}};
  EXPECT_EQ(headline(finding, "Fix"), "✗ A, B and C fail on their own, without Fix.");
  finding.verdict = verdict::BreaksWith{{"A", "B"}};
  EXPECT_EQ(headline(finding, "Fix"), "✗ Fix and A and B break each other.");
  finding.verdict = verdict::BreaksWith{{"A"}};
  EXPECT_EQ(headline(finding, "Fix"), "✗ Fix and A break each other.");
  finding.verdict = verdict::BaseFails{};
  EXPECT_EQ(headline(finding, "Fix"), "✗ Base already fails, without any layer.");
}

TEST(MergeTestReport, TheConflictsSection) {
  // The lockfile sits in the first pair, yet the advice comes once, after the last pair.
  EXPECT_EQ(conflicts_markdown({{"A", "B", {"src/x.c", "web/package-lock.json"}}, {"A", "C", {"README.md"}}}),
            "## Conflicts\n\n"
            "- **A** and **B**: `src/x.c`, `web/package-lock.json`\n"
            "- **A** and **C**: `README.md`\n"
            "\nA lockfile conflict usually means two layers added dependencies. Merge one layer, then ask the "
            "other's agent to rebase and update its lockfile.\n");
  // No pairs still gives a section, with the sentence for a conflict that needs more than two
  // layers.
  EXPECT_EQ(conflicts_markdown({}),
            "## Conflicts\n\nMerging all the layers together conflicts, but no two of them conflict on their own.\n");
}

// Letters are lowercased, a run of other characters becomes one hyphen, and none is left at either
// end. In "Café, O2" the é, the comma and the space together become one hyphen: "caf-o2".
TEST(MergeTestReport, FileLabels) {
  const std::pair<std::string, std::string> cases[] = {
      {"Base + My layer (without x)", "base-my-layer-without-x"},
      {"Together", "together"},
      {"Base + Café, O2", "base-caf-o2"},
      {"--", ""},
      {"A1b2", "a1b2"},
  };
  // The label is streamed so that a failure inside the loop tells which case it was.
  for (const auto& [label, expected] : cases) EXPECT_EQ(file_label(label), expected) << label;
}

}  // namespace
}  // namespace layer_review::merge_test
