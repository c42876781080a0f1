// The cause search driven by a scripted runner: what it runs, in which
// order, what it concludes, and how its time budget ends it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "layer_review/merge_test/cause.h"

namespace layer_review::merge_test {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The defaults describe a pass that took 10 seconds, so a case scripts just the runs that should
// end differently or take another time.
struct Scripted {
  RunOutcome outcome = outcome::Passed{};
  nanoseconds elapsed = seconds(10);
};

Scripted pass(nanoseconds elapsed = seconds(10)) { return {outcome::Passed{}, elapsed}; }
Scripted fail(Stage stage = Stage::Test, nanoseconds elapsed = seconds(10)) {
  return {outcome::Failed{stage}, elapsed};
}
// Takes no time, and run() gives such an answer neither a step nor a tail; the message is what the
// headline repeats after "Inconclusive".
Scripted error(std::string message) { return {outcome::Errored{std::move(message)}, nanoseconds(0)}; }

// Runs answer by label (an unscripted label passes); a merge's tree is the
// set of commits merged, so equal sets are the same merge.
class ScriptedRunner : public Runner {
 public:
  std::map<std::string, Scripted> script;
  // A merge conflicts when its whole set equals one of these, not when it contains one: {"b",
  // "o1"} stops Base + O1 but lets Base + Fix + O1 merge.
  std::set<std::set<std::string>> conflicting;  // sets of commits whose merge conflicts
  std::vector<std::string> ran;                 // labels, in order
  // Parallel to ran: entry k tells whether run k was asked to go on to the test command.
  std::vector<bool> through_test;

  RunReport run(std::string_view label, std::string_view, bool through) override {
    ran.emplace_back(label);
    through_test.push_back(through);
    const auto found = script.find(std::string(label));
    const Scripted s = found == script.end() ? pass() : found->second;
    RunReport report;
    report.outcome = s.outcome;
    report.elapsed = s.elapsed;
    // A pass or a failure is reported as a single step carrying all of the elapsed time. A pass
    // names the test stage even when through is false, so which stages were asked for has to be
    // read from through_test, not from the steps.
    if (!std::holds_alternative<outcome::Errored>(s.outcome)) {
      const auto* failed = std::get_if<outcome::Failed>(&s.outcome);
      const Stage stage = failed ? failed->stage : Stage::Test;
      report.steps.push_back({layers::job::end::Exited{failed ? 1 : 0}, s.elapsed, stage});
      if (failed) report.tail = {"boom in " + std::string(label)};
    }
    return report;
  }

  // The tree is spelled from the sorted set, so the order of the parts and repeated commits don't
  // matter: Base and Fix give "b,l," whichever comes first. Two labels with equal sets thus get an
  // identical Merged.
  std::expected<merge::Chain, merge::MergeError> merge(const std::vector<merge::Part>& parts) override {
    std::set<std::string> commits;
    for (const merge::Part& part : parts) {
      // Checked before the conflicts, so this commit turns any merge it is part of into an error.
      if (part.commit == "unmergeable") return std::unexpected(merge::MergeError{merge::MergeError::NoAnswer{"bad"}});
      commits.insert(part.commit);
    }
    if (conflicting.contains(commits)) return merge::Conflict{{"a.txt"}, 1};
    std::string tree;
    for (const std::string& commit : commits) tree += commit + ",";
    return merge::Merged{"head-of-" + tree, tree};
  }
};

// These commits must differ from each other and from the "o1", "o2" of others(): merge() keeps
// commits in a set, where equal ones would collapse and make different combinations look like one
// merge.
const merge::Part kBase{"Base", "b"};
const merge::Part kLayer{"Fix", "l"};

// Numbered from 1, as the labels in the scripts expect: others(2) gives O1 and O2 with commits
// "o1" and "o2", and others(0) gives none.
std::vector<merge::Part> others(int count) {
  std::vector<merge::Part> out;
  for (int k = 1; k <= count; ++k) out.push_back({"O" + std::to_string(k), "o" + std::to_string(k)});
  return out;
}

// Unlike ScriptedRunner::ran, this includes the runs that were answered by an earlier one with the
// same merge.
std::vector<std::string> labels(const Finding& finding) {
  std::vector<std::string> out;
  for (const RunLine& line : finding.runs) out.push_back(line.label);
  return out;
}

TEST(CauseSearch, VerdictsFollowFromTheRuns) {
  struct Case {
    std::string name;
    int others;
    std::map<std::string, Scripted> script;
    std::vector<std::string> runs;
    std::string headline;
  };
  // Each row can be read as a path through the search. In "one other fails", Together fails and
  // Base + Fix passes, so the others are merged without Fix; that fails too, so O1 and O2 are run
  // singly, and the failure of O2 names it. When the others pass without Fix, they are paired with
  // Fix one at a time instead. A script key that matches no label is ignored and its run passes,
  // so keys must be spelled exactly like the entries in the runs list.
  const Case cases[] = {
      {"everything passes", 2, {}, {"Together"}, "✓ Passes together: Fix merged with the others builds and passes."},
      {"the layer breaks it",
       1,
       {{"Together", fail()}, {"Base + Fix", fail()}},
       {"Together", "Base + Fix", "Base alone"},
       "✗ Fix fails on its own, merged with Base."},
      {"base fails",
       1,
       {{"Together", fail()}, {"Base + Fix", fail()}, {"Base alone", fail()}},
       {"Together", "Base + Fix", "Base alone"},
       "✗ Base already fails, without any layer."},
      {"one other fails",
       2,
       {{"Together", fail()}, {"Base + O1, O2 (without Fix)", fail()}, {"Base + O2", fail()}},
       {"Together", "Base + Fix", "Base + O1, O2 (without Fix)", "Base + O1", "Base + O2"},
       "✗ O2 fails on its own, without Fix."},
      {"others fail",
       3,
       {{"Together", fail()},
        {"Base + O1, O2, O3 (without Fix)", fail()},
        {"Base + O1", fail()},
        {"Base + O3", fail()}},
       {"Together", "Base + Fix", "Base + O1, O2, O3 (without Fix)", "Base + O1", "Base + O2", "Base + O3"},
       "✗ O1 and O3 fail on their own, without Fix."},
      {"the others break each other",
       2,
       {{"Together", fail()}, {"Base + O1, O2 (without Fix)", fail()}},
       {"Together", "Base + Fix", "Base + O1, O2 (without Fix)", "Base + O1", "Base + O2"},
       "✗ The other layers break each other, without Fix."},
      {"breaks with one",
       2,
       {{"Together", fail()}, {"Base + Fix + O2", fail()}},
       {"Together", "Base + Fix", "Base + O1, O2 (without Fix)", "Base + Fix + O1", "Base + Fix + O2"},
       "✗ Fix and O2 break each other."},
      {"needs several",
       2,
       {{"Together", fail()}, {"Together again", fail()}},
       {"Together", "Base + Fix", "Base + O1, O2 (without Fix)", "Base + Fix + O1", "Base + Fix + O2",
        "Together again"},
       "✗ Fails only when Fix is merged with two or more other layers at once."},
      {"flaky",
       2,
       {{"Together", fail()}},
       {"Together", "Base + Fix", "Base + O1, O2 (without Fix)", "Base + Fix + O1", "Base + Fix + O2",
        "Together again"},
       "? Failed once and passed on a second try: probably a flaky test."},
      {"another stage",
       1,
       {{"Together", fail(Stage::Test)}, {"Base + Fix", fail(Stage::Check)}},
       {"Together", "Base + Fix"},
       "? Inconclusive: Base + Fix fails at check, while together it failed at test: Korvale can't tell which "
       "layer is to blame."},
      {"another stage the second time",
       2,
       {{"Together", fail(Stage::Check)}, {"Together again", fail(Stage::Test)}},
       {"Together", "Base + Fix", "Base + O1, O2 (without Fix)", "Base + Fix + O1", "Base + Fix + O2",
        "Together again"},
       "? Inconclusive: together it failed at check the first time and at test the second."},
      {"stopped first", 1, {{"Together", error("stopped")}}, {"Together"}, "? Inconclusive: stopped."},
      {"stopped in the search",
       3,
       {{"Together", fail()}, {"Base + O1, O2, O3 (without Fix)", fail()}, {"Base + O2", error("stopped")}},
       {"Together", "Base + Fix", "Base + O1, O2, O3 (without Fix)", "Base + O1", "Base + O2"},
       "? Inconclusive: stopped."},
  };
  for (const Case& c : cases) {
    // A new runner for each case, since ran and through_test keep growing over the runner's life.
    ScriptedRunner runner;
    runner.script = c.script;
    const Finding finding = find_cause(runner, kBase, kLayer, others(c.others));
    EXPECT_EQ(labels(finding), c.runs) << c.name;
    // Equal to the finding's own list here because no case merges the same set twice: with at
    // least one other layer, Together and Base + Fix are different merges.
    EXPECT_EQ(runner.ran, c.runs) << c.name;
    EXPECT_EQ(headline(finding, "Fix"), c.headline) << c.name;
    // No case has more than three others, which stays below the five that are tried one by one.
    EXPECT_TRUE(finding.skipped.empty()) << c.name;
  }
}

TEST(CauseSearch, WithoutOtherLayersTheLayerOnBaseIsTheSameMergeAsTogether) {
  ScriptedRunner runner;
  // Both labels stand for the set {"b", "l"}, so the failure scripted for Together also answers
  // Base + Fix, which needs no script of its own.
  runner.script = {{"Together", fail()}};
  const Finding finding = find_cause(runner, kBase, kLayer, {});
  EXPECT_TRUE(std::holds_alternative<verdict::FailsAlone>(finding.verdict));
  EXPECT_EQ(labels(finding), (std::vector<std::string>{"Together", "Base + Fix", "Base alone"}));
  EXPECT_EQ(runner.ran, (std::vector<std::string>{"Together", "Base alone"}));
  // The reused run keeps its place in the finding, right after Together, although the runner never
  // saw its label.
  EXPECT_EQ(finding.runs[1].same_as, "Together");
  EXPECT_EQ(runs_markdown(finding, "/logs"),
            "## Runs\n\n"
            "- Together: test ✗ 10s (exit 1)\n"
            "- Base + Fix: same merge as Together\n"
            "- Base alone: test ✓ 10s\n"
            "\n## Output of the first failure (Together, its last line)\n\n    boom in Together\n"
            "\nLogs: /logs\n");
}

TEST(CauseSearch, OnlyTheFirstFiveOtherLayersAreTriedOneByOne) {
  ScriptedRunner runner;
  // The seven fail together while each one passes alone, so no early answer cuts the one-by-one
  // tries short and the limit of five becomes visible.
  runner.script = {{"Together", fail()}, {"Base + O1, O2, O3, O4, O5, O6, O7 (without Fix)", fail()}};
  const Finding finding = find_cause(runner, kBase, kLayer, others(7));
  EXPECT_TRUE(std::holds_alternative<verdict::OthersBreak>(finding.verdict));
  EXPECT_EQ(runner.ran,
            (std::vector<std::string>{"Together", "Base + Fix", "Base + O1, O2, O3, O4, O5, O6, O7 (without Fix)",
                                      "Base + O1", "Base + O2", "Base + O3", "Base + O4", "Base + O5"}));
  // The verdict stands although O6 and O7 were never run alone, so the finding has to name them
  // for the reader of the note.
  EXPECT_EQ(finding.skipped, (std::vector<std::string>{"O6", "O7"}));
  const std::string runs = runs_markdown(finding, "/logs");
  EXPECT_NE(runs.find("- Base + O5: test ✓ 10s\n\nOnly the first 5 other layers were tried one by one; not tried: "
                      "O6, O7.\n"),
            std::string::npos)
      << runs;
}

TEST(CauseSearch, AfterAFailedCheckOnlyTheCheckRunsExceptTogetherAgain) {
  ScriptedRunner runner;
  // Together again must fail at the same stage as Together for the verdict to be NeedsSeveral;
  // another stage would make it inconclusive.
  runner.script = {{"Together", fail(Stage::Check)}, {"Together again", fail(Stage::Check)}};
  const Finding finding = find_cause(runner, kBase, kLayer, others(2));
  EXPECT_TRUE(std::holds_alternative<verdict::NeedsSeveral>(finding.verdict));
  // The six entries are Together, Base + Fix, the others without Fix, Fix with O1, Fix with O2,
  // and Together again. The four in the middle stop after the check because that is where the
  // failure showed.
  EXPECT_EQ(runner.through_test, (std::vector<bool>{true, false, false, false, false, true}));
}

TEST(CauseSearch, CombinationsThatDoNotMergeEndItInconclusive) {
  ScriptedRunner conflict;
  conflict.script = {{"Together", fail()}};
  // Together merges "b", "l" and "o1", a different set, so it still runs and fails; the conflict
  // appears once Fix is left out.
  conflict.conflicting = {{"b", "o1"}};
  const Finding a = find_cause(conflict, kBase, kLayer, others(1));
  EXPECT_EQ(headline(a, "Fix"), "? Inconclusive: Base + O1 (without Fix) doesn't merge.");
  // The combination that didn't merge is named in the headline but isn't listed as a run.
  EXPECT_EQ(labels(a), (std::vector<std::string>{"Together", "Base + Fix"}));

  ScriptedRunner broken;
  // Together itself can't be merged, so the search ends before anything is run and both lists stay
  // empty.
  const Finding b = find_cause(broken, kBase, {"Fix", "unmergeable"}, {});
  EXPECT_EQ(headline(b, "Fix"), "? Inconclusive: Together couldn't be merged: git merge-tree gave no answer: bad.");
  EXPECT_TRUE(b.runs.empty());
  EXPECT_TRUE(broken.ran.empty());
}

TEST(CauseSearch, TheBudgetFollowsTheFirstRunAndEndsTheSearch) {
  struct Case {
    nanoseconds first;
    nanoseconds second;
    std::size_t runs;  // before the time ran out; 0: it did not
  };
  // The rows come in pairs a minute apart around the limit. After a first run of 10 minutes, a
  // second of 90 uses up the time and one of 89 doesn't, so reaching the limit exactly already
  // ends the search. With 50 minutes first, the cap of 180 leaves 130 rather than 150.
  const Case cases[] = {
      {minutes(50), minutes(130), 2},                                  // 50 + 150 capped at 3 hours
      {minutes(50), minutes(129), 0}, {minutes(10), minutes(90), 2},   // 10 + 90
      {minutes(10), minutes(89), 0},  {minutes(40), minutes(120), 2},  // 40 + 120
      {minutes(40), minutes(119), 0}, {minutes(200), seconds(1), 1},   // the first run alone passed the cap
  };
  for (const Case& c : cases) {
    ScriptedRunner runner;
    // Base + Fix passes, so the search would normally go on to the others; stopping after two runs
    // can then come from the time alone.
    runner.script = {{"Together", fail(Stage::Test, c.first)}, {"Base + Fix", pass(c.second)}};
    const Finding finding = find_cause(runner, kBase, kLayer, others(2));
    const std::string what = std::to_string(c.first.count()) + "/" + std::to_string(c.second.count());
    if (c.runs > 0) {
      EXPECT_EQ(runner.ran.size(), c.runs) << what;
      EXPECT_EQ(headline(finding, "Fix"), "? Inconclusive: the time for looking for the cause ran out.") << what;
    } else {
      // A third run shows that the search went on; how it ends is left to the other tests.
      EXPECT_GT(runner.ran.size(), 2u) << what;
    }
  }
}

TEST(CauseSearch, AReusedRunAddsNoTime) {
  // Together took 50 minutes and the layer on Base is the same merge: the
  // budget of 3 hours is still 130 minutes away.
  ScriptedRunner runner;
  // 50 + 129 is 179 minutes, just below the cap of 180. Were the reused Base + Fix counted with
  // its 50 minutes again, the total would be 229 and the verdict inconclusive.
  runner.script = {{"Together", fail(Stage::Test, minutes(50))}, {"Base alone", pass(minutes(129))}};
  const Finding finding = find_cause(runner, kBase, kLayer, {});
  EXPECT_EQ(runner.ran, (std::vector<std::string>{"Together", "Base alone"}));
  EXPECT_EQ(headline(finding, "Fix"), "✗ Fix fails on its own, merged with Base.");
}

}  // namespace
}  // namespace layer_review::merge_test
