// The merge test on a real project with real worktree layers: what passes,
// what fails and who is named, the refusals, conflicts, the trust step, a
// stop, and that no checkout but the scratch one ever moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "layer_review/merge_test/live_runner.h"
#include "layer_review/merge_test/merge_test.h"
#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layer_review::merge_test {
namespace {

namespace fs = std::filesystem;
using layers::manifest::LayerLifecycle;
using layers::manifest::LayerRecord;
using layers::testing::TestRepository;
using Refusal = merge::MergeError::Refused::Kind;

// Passes while state.txt contains "ok". grep -q prints nothing, so a failing run has no output to
// show.
const std::string kConfig = "test = \"sh -c 'grep -q ok state.txt'\"\n";

void commit_in(const fs::path& folder, const std::string& message) {
  // -A stages new, changed and deleted files alike.
  TestRepository::must_in(folder, {"add", "-A"});
  // Name and address are given on the command line so that the commit works on a machine without a
  // git identity.
  TestRepository::must_in(folder, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", message});
}

// HEAD and the status of one checkout: what a merge test must leave alone.
std::string checkout_state(const fs::path& folder) {
  // HEAD shows a commit or a checkout, and the status shows changed files. Listing untracked files
  // one by one also reveals a stray file inside a folder that was already untracked.
  return TestRepository::must_in(folder, {"rev-parse", "HEAD"}) + "\n" +
         TestRepository::must_in(folder, {"status", "--porcelain", "--untracked-files=all"});
}

// A project whose Base passes its own tests, with helpers that add layers of known behaviour. Each
// test makes its own, so layers and logs are not shared between tests.
struct Project {
  TestRepository repo;
  // Built from the repository's paths, so repo must stay declared before it: members are
  // initialised in the order of declaration.
  layers::Layers layers{repo.state, "w1", "c1", repo.project};
  std::atomic<bool> stop{false};

  explicit Project(const std::string& config = kConfig) {
    repo.write(".korvale/layers.toml", config);
    repo.write("state.txt", "ok\n");
    // Both files are committed because the merge starts from Base's HEAD. A later write without a
    // commit changes what load_config reads but not what is merged.
    commit_in(repo.project, "layers config");
  }

  LayerRecord layer(const std::string& name) { return layers::testing::ready_layer(layers, name); }
  // A layer whose work is one file not committed.
  LayerRecord good(const std::string& name = "Good") {
    LayerRecord record = layer(name);
    // Left uncommitted on purpose: the merge has to pick up work from the layer's folder as well
    // as its commits.
    test_support::write_file(fs::path(record.working_directory) / "good.txt", "good\n");
    return record;
  }
  // A layer that committed a state.txt the test command refuses.
  LayerRecord breaking(const std::string& name = "Breaks", const std::string& text = "bad\n") {
    // The text matters in two ways. "bad" lacks the "ok" that the test command looks for, and two
    // layers with different texts conflict in state.txt.
    LayerRecord record = layer(name);
    test_support::write_file(fs::path(record.working_directory) / "state.txt", text);
    commit_in(record.working_directory, "break it");
    return record;
  }

  // The empty values mean no working layers, no approval callback and no extra environment.
  MergeTestInput input(const std::string& id) const { return {layers, repo.project, id, {}, {}, {}}; }
  std::expected<MergeTestReport, merge::MergeError> test(const std::string& id) {
    return test_the_merge(input(id), stop);
  }

  fs::path logs() const { return layers.root / "merge-test-logs"; }
  // One string for all checkouts, so a single comparison before and after a test shows whether any
  // of them moved. Base is skipped in the loop because the project folder already stands first.
  std::string states() const {
    std::string all = checkout_state(repo.project);
    const auto manifest = layers.manifest();
    for (const LayerRecord& record : manifest->layers) {
      if (record.id != "base") all += "|" + checkout_state(record.working_directory);
    }
    return all;
  }
};

// Reads the labels back out of the note, in the order of the runs, so tests can check the path of
// the search without the times, which vary.
std::vector<std::string> run_labels(const std::string& note) {
  std::vector<std::string> out;
  const std::size_t runs = note.find("## Runs\n\n");
  if (runs == std::string::npos) return out;
  // The heading is seven characters and two line breaks long, so 9 leads to the first "- ".
  std::size_t at = runs + 9;
  // The list ends at the first line that is not an item, which is the blank line before the next
  // section.
  while (note.compare(at, 2, "- ") == 0) {
    const std::size_t colon = note.find(": ", at);
    // For "- Together: test" at position 0 the colon is at 10, so 8 characters from position 2
    // give "Together". A label must therefore not contain ": " itself.
    out.push_back(note.substr(at + 2, colon - at - 2));
    at = note.find('\n', at) + 1;
  }
  return out;
}

// Three tests on one project: a good layer alone, the same layer beside a breaking one, and the
// breaking one itself. Sharing the project also shows that logs are cleared and the scratch
// checkout is reused.
TEST(TestTheMerge, PassesWithAGoodLayerAndNamesTheLayerThatBreaksTheTests) {
  Project p;
  const LayerRecord good = p.good();
  const std::string base = p.repo.must({"rev-parse", "HEAD"});

  auto passed = p.test(good.id);
  ASSERT_TRUE(passed) << passed.error().text();
  EXPECT_TRUE(passed->passed);
  EXPECT_FALSE(passed->conflict);
  EXPECT_EQ(passed->layer, good.id);
  EXPECT_EQ(passed->title, "Merge test: Good");
  EXPECT_EQ(passed->headline, "✓ Passes together: Good merged with the others builds and passes.");
  // The note is checked in pieces, because the layer's short id and the running time differ from
  // run to run.
  const std::string merged_start = "# Merge test: Good\n\n" + passed->headline + "\n\nMerged: Base " +
                                   base.substr(0, 7) + " (committed work only), Good ";
  EXPECT_TRUE(passed->note.starts_with(merged_start)) << passed->note;
  EXPECT_NE(passed->note.find(" (1 file not committed).\nCommands (from .korvale/layers.toml): test `sh -c 'grep -q ok "
                              "state.txt'`.\n\n## Runs\n\n- Together: test ✓ "),
            std::string::npos)
      << passed->note;
  EXPECT_TRUE(passed->note.ends_with("\nLogs: " + p.logs().string() + "\n")) << passed->note;
  // The first merge passed, so there was no cause to search for and no second run.
  EXPECT_EQ(run_labels(passed->note), std::vector<std::string>{"Together"});

  // A second ready layer breaks state.txt: testing Good names it.
  const LayerRecord breaks = p.breaking();
  // Taken after the breaking layer was made, so that its checkout is compared as well.
  const std::string before = p.states();
  auto others = p.test(good.id);
  ASSERT_TRUE(others) << others.error().text();
  EXPECT_FALSE(others->passed);
  EXPECT_EQ(others->headline, "✗ Breaks fails on its own, without Good.");
  // The order shows the search: everything together fails, the tested layer passes alone, the rest
  // fails without it, and then the others are tried one by one.
  EXPECT_EQ(run_labels(others->note),
            (std::vector<std::string>{"Together", "Base + Good", "Base + Breaks (without Good)", "Base + Breaks"}));
  EXPECT_NE(others->note.find("- Together: test ✗ "), std::string::npos) << others->note;
  EXPECT_NE(others->note.find("- Base + Good: test ✓ "), std::string::npos) << others->note;
  // With one other layer, it alone on Base is the merge just run without Good.
  EXPECT_NE(others->note.find("- Base + Breaks: same merge as Base + Breaks (without Good)\n"), std::string::npos)
      << others->note;
  // grep -q prints nothing: no output section.
  EXPECT_EQ(others->note.find("## Output of"), std::string::npos) << others->note;
  // Four lines in the note but three log files: the reused merge started no job. Each name holds
  // the run's number, its label and the stage.
  EXPECT_EQ(test_support::names_in(p.logs()), (std::vector<std::string>{"01-together-test.log", "02-base-good-test.log",
                                                                        "03-base-breaks-without-good-test.log"}));

  // Testing the breaking layer itself: it fails on its own.
  auto alone = p.test(breaks.id);
  ASSERT_TRUE(alone) << alone.error().text();
  EXPECT_EQ(alone->headline, "✗ Breaks fails on its own, merged with Base.");
  // When the tested layer fails alone on Base, Base is run by itself as well, to tell a broken
  // layer from a broken Base.
  EXPECT_EQ(run_labels(alone->note), (std::vector<std::string>{"Together", "Base + Breaks", "Base alone"}));
  // Each test starts its logs afresh.
  EXPECT_FALSE(fs::exists(p.logs() / "02-base-good-test.log"));

  // Only the scratch checkout moved, and it is still ours: one worktree
  // for it beside the project and the two layers, reused by every test.
  EXPECT_EQ(p.states(), before);
  auto scratch = p.layers.scratch_path();
  ASSERT_TRUE(scratch);
  EXPECT_TRUE(p.layers.is_our_scratch(*scratch));
  // The project, two layers and one scratch checkout make 4.
  EXPECT_EQ(p.repo.worktrees().size(), 4u);
}

// Each layer shows another part of the description: the count of uncommitted files, working
// agents, a layer made from another, and one without changes.
TEST(TestTheMerge, TheMergedLineDescribesEachLayer) {
  Project p;
  const LayerRecord good = p.good();
  LayerRecord two = p.layer("Two");
  test_support::write_file(fs::path(two.working_directory) / "a.txt", "a\n");
  test_support::write_file(fs::path(two.working_directory) / "b.txt", "b\n");
  (void)p.layer("Idle");  // changed nothing: left out
  const LayerRecord child = p.layer("Child");
  test_support::write_file(fs::path(child.working_directory) / "c.txt", "c\n");
  // Works on a copy of the manifest, which has no effect until it is saved.
  auto manifest = *p.layers.manifest();
  // Only the link to Two is set. Child's folder holds one new file of its own, hence "1 file" in
  // its description.
  manifest.layer(child.id)->source_layer_id = two.id;
  ASSERT_TRUE(p.layers.save(manifest));
  MergeTestInput input = p.input(good.id);
  // Marks Two as having agents at work, which adds the second bracket to its description.
  input.working = {two.id};
  auto report = test_the_merge(input, p.stop);
  ASSERT_TRUE(report) << report.error().text();
  const std::size_t two_at = report->note.find(", Two ");
  ASSERT_NE(two_at, std::string::npos) << report->note;
  const std::size_t child_at = report->note.find(", Child ");
  ASSERT_NE(child_at, std::string::npos) << report->note;
  // ", Two " is 6 characters and the short id 7, so the description starts at 13. It ends where
  // the next layer's part begins.
  EXPECT_EQ(report->note.substr(two_at + 13, child_at - two_at - 13),
            " (2 files not committed) (its agents were working, so it was taken as it was)")
      << report->note;
  // Here the name part is 8 characters and the id 7, so 15. The rest of the note is taken from the
  // note itself, so what is really checked is the text up to "Commands (from".
  EXPECT_EQ(report->note.substr(child_at + 15),
            " (1 file not committed) (made from Two, so it carries its earlier work).\n" +
                report->note.substr(report->note.find("Commands (from")))
      << report->note;
  EXPECT_EQ(report->note.find("Idle"), std::string::npos);
}

// Goes through the refusals in turn on one project and undoes each cause before the next, because
// an earlier check would otherwise answer for a later one.
TEST(TestTheMerge, RefusesWhatItCannotTest) {
  Project p;
  const LayerRecord good = p.good();
  EXPECT_EQ(p.test("base").error(), merge::MergeError::refused(Refusal::NotReady));
  EXPECT_EQ(p.test("base").error().text(), "only a task layer that is ready can be tested");
  // No record has this id, so the lookup finds nothing; the answer is the same as for a layer that
  // is not ready.
  EXPECT_EQ(p.test("0123456789abcdef0123456789abcdef").error(), merge::MergeError::refused(Refusal::NotReady));
  for (LayerLifecycle lifecycle : {LayerLifecycle::Provisioning, LayerLifecycle::Archived, LayerLifecycle::Failed}) {
    auto manifest = *p.layers.manifest();
    manifest.layer(good.id)->lifecycle = lifecycle;
    ASSERT_TRUE(p.layers.save(manifest));
    EXPECT_EQ(p.test(good.id).error(), merge::MergeError::refused(Refusal::NotReady));
  }
  // Makes the layer ready again; otherwise the checks below would all stop at NotReady.
  auto manifest = *p.layers.manifest();
  manifest.layer(good.id)->lifecycle = LayerLifecycle::Available;
  ASSERT_TRUE(p.layers.save(manifest));

  // Writing the file is enough, without a commit, because Base's configuration is loaded from the
  // project folder.
  p.repo.write(".korvale/layers.toml", kConfig + "[sandbox]\nimage = \"img\"\n");
  EXPECT_EQ(p.test(good.id).error(), merge::MergeError::refused(Refusal::BaseSandbox));
  EXPECT_EQ(p.test(good.id).error().text(),
            "Test the merge doesn't run in a sandbox yet, and this project's agents run in one");
  p.repo.write(".korvale/layers.toml", kConfig + "[database]\ncreate = \"true\"\n");
  EXPECT_EQ(p.test(good.id).error(), merge::MergeError::refused(Refusal::Database));
  EXPECT_EQ(p.test(good.id).error().text(),
            "Test the merge doesn't make database branches yet, and this project's layers.toml has a [database] "
            "section");
  // A list stands where a command string belongs. The loader's error passes through as the Layers
  // kind, and its text is compared up to the point where the parser's own message begins.
  p.repo.write(".korvale/layers.toml", "test = [1]\n");
  ASSERT_TRUE(p.test(good.id).error().as<merge::MergeError::Layers>());
  EXPECT_TRUE(p.test(good.id).error().text().starts_with(".korvale/layers.toml is invalid: "))
      << p.test(good.id).error().text();
  // Base gets a plain configuration back, so the refusal below can come only from the merged tree.
  p.repo.write(".korvale/layers.toml", kConfig);

  // A layer that brings a sandbox in with its work.
  const LayerRecord boxed = p.layer("Boxed");
  // Not committed in the layer, yet still refused: the sandbox check sees the layer's snapshot
  // with its uncommitted files.
  test_support::write_file(fs::path(boxed.working_directory) / ".korvale/layers.toml", kConfig + "[sandbox]\n");
  EXPECT_EQ(p.test(good.id).error(), merge::MergeError::refused(Refusal::MergedSandbox));
  EXPECT_EQ(p.test(good.id).error().text(),
            "Test the merge doesn't run in a sandbox yet, and a layer adds one to .korvale/layers.toml");
  // None of the refusals got as far as the runs.
  EXPECT_FALSE(fs::exists(p.logs()));
}

// Both layers commit another text to state.txt, so the merge itself fails. That is a report with
// the conflict flag, not an error, and the commands are not run.
TEST(TestTheMerge, LayersThatDoNotMergeAreReportedAsConflictingPairs) {
  Project p;
  const LayerRecord one = p.breaking("One", "one\n");
  (void)p.breaking("Two", "two\n");
  const std::string before = p.states();
  auto report = p.test(one.id);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_TRUE(report->conflict);
  EXPECT_FALSE(report->passed);
  EXPECT_EQ(report->headline, "✗ The layers don't merge: 1 pair conflicts.");
  // The merged line ends with ".\n" and the body adds its own line break, which makes the blank
  // line before the heading.
  EXPECT_TRUE(report->note.ends_with(".\n\n## Conflicts\n\n- **One** and **Two**: `state.txt`\n")) << report->note;
  EXPECT_FALSE(fs::exists(p.logs()));
  EXPECT_EQ(p.states(), before);
  // The project and the two layers make 3.
  EXPECT_EQ(p.repo.worktrees().size(), 3u);  // no scratch checkout was made

  (void)p.breaking("Three", "three\n");
  auto three = p.test(one.id);
  ASSERT_TRUE(three) << three.error().text();
  // Three layers that change the same file give three pairs: One with Two, One with Three, and Two
  // with Three. The tested layer comes first.
  EXPECT_EQ(three->headline, "✗ The layers don't merge: 3 pairs conflict.");
  EXPECT_TRUE(
      three->note.ends_with("- **One** and **Two**: `state.txt`\n- **One** and **Three**: `state.txt`\n"
                            "- **Two** and **Three**: `state.txt`\n"))
      << three->note;
}

TEST(TestTheMerge, WithoutTestsNothingRuns) {
  // An empty configuration and a lone state.txt leave nothing to find commands from.
  Project p("");
  const LayerRecord good = p.good();
  auto report = p.test(good.id);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->headline, "Merged cleanly, but Korvale found no tests to run.");
  EXPECT_TRUE(
      report->note.ends_with(" (1 file not committed).\n\nAdd `check` and `test` to `.korvale/layers.toml` in "
                             "Base, for example `test = \"npm test\"`.\n"))
      << report->note;
  // A clean merge without tests proves nothing about passing, so passed stays false.
  EXPECT_FALSE(report->passed);
  EXPECT_FALSE(fs::exists(p.logs()));
}

// A Python project with a test file and no pytest configuration: the merge
// test runs pytest rather than saying it found no tests (whether pytest is
// installed here decides only how the run ends).
TEST(TestTheMerge, APythonProjectsTestFileIsRun) {
  Project p("");
  p.repo.write("calc.py", "def add(a, b):\n    return a + b\n");
  p.repo.write("test_calc.py", "from calc import add\n\ndef test_add():\n    assert add(2, 3) == 5\n");
  // The test file must be committed, since commands are looked up in the tree of Base's commit.
  commit_in(p.repo.project, "calc");
  const LayerRecord good = p.good();
  auto report = p.test(good.id);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_NE(report->headline, "Merged cleanly, but Korvale found no tests to run.");
  // With no command in the configuration, the source named is the file that led to pytest.
  EXPECT_NE(report->note.find("Commands (from test_calc.py): test `python3 -m pytest`."), std::string::npos)
      << report->note;
  EXPECT_TRUE(fs::exists(p.logs()));
}

// Base's own uncommitted edits are not in the test, and the note says so
// (the review counts them; without a word a clean merge reads as covering
// them).
TEST(TestTheMerge, BasesUncommittedWorkIsSaidToBeLeftOut) {
  Project p;
  const LayerRecord good = p.good();
  const std::string said = "Base has uncommitted changes to ";
  // A run with a clean Base comes first, to show that the sentence is absent when the count is
  // zero.
  auto clean = p.test(good.id);
  ASSERT_TRUE(clean) << clean.error().text();
  EXPECT_EQ(clean->note.find(said), std::string::npos) << clean->note;

  // One changed and one untracked file: both kinds count, which makes the 2 in the expected text.
  p.repo.write("state.txt", "ok, edited in Base\n");
  p.repo.write("notes.txt", "new in Base\n");
  auto report = p.test(good.id);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_NE(report->note.find(" (1 file not committed).\nBase has uncommitted changes to 2 files: they are not part of "
                              "this test. Commit them in Base to test them too.\n"),
            std::string::npos)
      << report->note;
}

TEST(TestTheMerge, UntrustedCommandsNeverRun) {
  Project p;
  const LayerRecord good = p.good();
  MergeTestInput input = p.input(good.id);
  std::optional<layers::setup::TestCommands> asked;
  // Keeps what it was asked about and then says no, so the test can check both the question and
  // the effect of the answer.
  input.approve = [&](const Planned& planned) -> std::expected<void, merge::MergeError> {
    asked = planned.commands;
    return std::unexpected(merge::MergeError::unapproved("The merge test's commands were not trusted"));
  };
  auto report = test_the_merge(input, p.stop);
  ASSERT_FALSE(report);
  ASSERT_TRUE(report.error().as<merge::MergeError::Unapproved>());
  EXPECT_EQ(report.error().text(), "The merge test's commands were not trusted");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->test, "sh -c 'grep -q ok state.txt'");
  // The refusal came before the log folder and the scratch checkout were made: the worktrees are
  // the project and Good.
  EXPECT_FALSE(fs::exists(p.logs()));
  EXPECT_EQ(p.repo.worktrees().size(), 2u);
}

TEST(TestTheMerge, AStopBeforeTheFirstRunStillGivesAReport) {
  Project p;
  const LayerRecord good = p.good();
  // Set before the call, so the run ends before its first step. The note then shows the bare
  // message, and the result is still a report rather than an error.
  p.stop = true;
  auto report = p.test(good.id);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->headline, "? Inconclusive: stopped.");
  EXPECT_NE(report->note.find("## Runs\n\n- Together: stopped\n\nLogs: "), std::string::npos) << report->note;
  EXPECT_EQ(p.repo.worktrees().size(), 2u);  // nothing was checked out
}

// A command that can't run says nothing about the layers. The search must stop with the reason as
// its headline and not go on to blame a layer or Base.
TEST(TestTheMerge, CommandsThatCannotRunEndTheSearchWithTheirReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"check = \"no-such-command-here\"\ntest = \"true\"\n", "? Inconclusive: `no-such-command-here` was not found."},
      {"setup = \"exit 3\"\ntest = \"true\"\n", "? Inconclusive: the setup command failed (Exited(Some(3)))."},
      // The interpreter runs but the test runner is not installed: not a
      // failure of Base.
      {"test = \"python3 -m korvale_no_such_runner\"\n",
       "? Inconclusive: `python3 -m korvale_no_such_runner` can't run: korvale_no_such_runner is not installed; "
       "install it, or set the commands in .korvale/layers.toml."},
  };
  // Each case needs a project of its own, because the constructor commits the configuration.
  for (const auto& [config, expected] : cases) {
    Project p(config);
    const LayerRecord good = p.good();
    auto report = p.test(good.id);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->headline, expected);
  }
}

// The command spoils a tracked file, leaves two untracked ones and then sleeps, so that the stop
// arrives while the scratch checkout is dirty.
TEST(TestTheMerge, AStopHalfWayLeavesTheScratchCheckoutOursAndReusable) {
  Project p("test = \"sh -c 'echo bad > state.txt; touch stray.txt started; sleep 60'\"\n");
  const LayerRecord good = p.good();
  // The path is known before the checkout exists, which lets the other thread watch for a file in
  // it.
  auto scratch = p.layers.scratch_path();
  ASSERT_TRUE(scratch);
  // touch creates "started" after "stray.txt", so once it is seen the damage is done and the
  // command is still asleep. If it doesn't appear within 60 seconds, the stop is set all the same
  // and the test can end.
  std::thread stopper([&] {
    (void)test_support::wait_until([&] { return fs::exists(*scratch / "started"); }, std::chrono::seconds(60));
    p.stop = true;
  });
  auto stopped = p.test(good.id);
  // Joined before the first ASSERT: that macro returns on failure, and destroying a thread that is
  // still joinable ends the whole program.
  stopper.join();
  ASSERT_TRUE(stopped) << stopped.error().text();
  EXPECT_EQ(stopped->headline, "? Inconclusive: stopped.");
  EXPECT_NE(stopped->note.find("- Together: test: stopped (stopped)\n"), std::string::npos) << stopped->note;
  EXPECT_TRUE(p.layers.is_our_scratch(*scratch));

  // The next test gets the merge as committed, nothing the stopped one left.
  p.stop = false;
  // Passes only if state.txt has its committed text again and stray.txt is gone, so a leftover of
  // either kind would fail the test.
  p.repo.write(".korvale/layers.toml", "test = \"sh -c 'grep -q ok state.txt && test ! -e stray.txt'\"\n");
  auto again = p.test(good.id);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(again->passed) << again->note;
  // The project, Good and the scratch checkout: the stopped one was used again, not added to.
  EXPECT_EQ(p.repo.worktrees().size(), 3u);
}

// What every job was handed, each still run for real.
struct Recorder {
  // In the order the jobs were started, copied before each one runs.
  std::vector<layers::job::Job> jobs;
  RunJob job() {
    // The function keeps a pointer to this recorder, so the recorder must outlive the test that
    // uses it and stay where it is.
    return [this](const layers::job::Job& given, const std::atomic<bool>& stop) {
      jobs.push_back(given);
      return layers::job::run(given, stop);
    };
  }
};

// Looks at the jobs themselves instead of the note: the folder, the command, the log, the limit
// and the environment that each run was given.
TEST(TestTheMerge, CommandsRunInTheScratchCheckoutWithTheirLimitAndEnvironment) {
  Project p(kConfig + "test_timeout = 5\n");
  (void)p.good();
  const LayerRecord breaks = p.breaking();
  MergeTestInput input = p.input(breaks.id);
  // Sets CI a second time, to show where the caller's values land beside the built-in ones.
  input.env = {{"PATH", std::getenv("PATH")}, {"CI", "0"}};
  Recorder first;
  auto report = test_the_merge(input, p.stop, first.job());
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->headline, "✗ Breaks fails on its own, merged with Base.");
  auto scratch = p.layers.scratch_path();
  ASSERT_TRUE(scratch);
  // One stage is configured, so each run is one job: Together, Base + Breaks and Base alone.
  ASSERT_EQ(first.jobs.size(), 3u);
  // Twice the limit while the scratch checkout is new.
  const std::vector<std::chrono::nanoseconds> limits = {first.jobs[0].limit, first.jobs[1].limit, first.jobs[2].limit};
  // The configured 5 counts as minutes, so 300 seconds. The first job gets 600 because it starts
  // in a checkout that was not there yet.
  EXPECT_EQ(limits, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(600), std::chrono::seconds(300),
                                                           std::chrono::seconds(300)}));
  EXPECT_EQ(first.jobs[0].log, p.logs() / "01-together-test.log");
  EXPECT_EQ(first.jobs[1].log, p.logs() / "02-base-breaks-test.log");
  EXPECT_EQ(first.jobs[2].log, p.logs() / "03-base-alone-test.log");
  for (const layers::job::Job& job : first.jobs) {
    EXPECT_EQ(job.dir, *scratch);
    EXPECT_EQ(job.command, "sh -c 'grep -q ok state.txt'");
  }
  const layers::setup::EnvList& env = first.jobs[0].env;
  // One entry is checked at the front and four are counted from the back; the size is asserted
  // first so that those positions exist.
  ASSERT_GE(env.size(), 5u);
  EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"KORVALE_LAYER", "merge-test"}));
  // From the back the order is CI=0, PATH, CI=1 and then this one. Counting from the end keeps the
  // check independent of how many entries the layer's own environment has.
  EXPECT_EQ(env[env.size() - 4], (std::pair<std::string, std::string>{"KORVALE_MERGE_TEST", "1"}));
  EXPECT_EQ(env[env.size() - 3], (std::pair<std::string, std::string>{"CI", "1"}));
  EXPECT_EQ(env.back(), (std::pair<std::string, std::string>{"CI", "0"}));

  // The next test finds the scratch checkout made: no doubled limit.
  Recorder second;
  ASSERT_TRUE(test_the_merge(input, p.stop, second.job()));
  ASSERT_FALSE(second.jobs.empty());
  // The same input as before; what differs is that the scratch checkout now exists.
  EXPECT_EQ(second.jobs[0].limit, std::chrono::seconds(300));
  // Without a configured limit a command gets 1200 seconds, which is 20 minutes.
  EXPECT_EQ(command_limit(layers::setup::LayerConfig{}), std::chrono::seconds(1200));
}

}  // namespace
}  // namespace layer_review::merge_test
