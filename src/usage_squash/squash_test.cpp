/*
 * Checks whether a layer that landed on a target branch as one squashed commit is found, and
 * whether doubtful cases stay undecided. Most tests build a World, a real repository with fixed
 * commit times, and search it through a Searcher, whose port hands calls on to the installed git
 * while logging them and running a pretend clock. Searches of one SquashCache share misses, trial
 * verdicts and the place to resume. The trial tests call confirm directly with recorded answers,
 * so they need no repository. Times are offsets in seconds from kT0, which makes each window and
 * tie exact.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "layer_review/merge/merge.h"
#include "test_support/test_support.h"
#include "usage_squash/squash.h"
#include "usage_squash/testing/layer_repo.h"
#include "usage_squash/testing/recorded_git.h"

namespace usage_squash {
namespace {

using testing::kT0;
using testing::LayerRepo;
using testing::layer_id;
using testing::RecordedGit;
using testing::said;
using testing::unhurried;

// Answers false also when git cannot be run, so the form that needs --merge-base is tried only on
// a git known to be 2.40 or later.
bool git_has_merge_base_option() {
  auto version = layers::git::Git(".").run({"version"});
  return version && layer_review::merge::version_at_least(*version, 2, 40).has_value();
}

// Base, then a layer branch "korvale/x" with two commits (the last at
// kT0 + 200) while main moves on in another file; optionally main gets the
// layer's change squashed into one commit.
struct World {
  // Main gets its own commit before the squash, so the squash's tree (b.txt with "more") differs
  // from the layer head's tree. A search that only compared the two trees would find nothing; the
  // layer has to be merged onto the squash's parent. With nullopt, main ends at "Main moves" and
  // squash stays empty.
  explicit World(std::optional<std::int64_t> squash_at = kT0 + 260, const std::string& folder = "project")
      : repo(folder) {
    base = repo.commit({{"a.txt", "one\ntwo\nthree\n"}, {"b.txt", "bee\n"}}, "Base", kT0);
    repo.branch_off("korvale/x", "main");
    repo.commit({{"a.txt", "one\nTWO\nthree\n"}}, "Layer one", kT0 + 100);
    head = repo.commit({{"c.txt", "sea\n"}}, "Layer two", kT0 + 200);
    repo.checkout("main");
    repo.commit({{"b.txt", "bee\nmore\n"}}, "Main moves", kT0 + 150);
    if (squash_at) squash = repo.squash("korvale/x", "main", *squash_at);
    repo.add_layer(layer_id('a'), "korvale/x", base);
  }

  // The record is a copy taken from the manifests at the time of the call, so a layer must be
  // added to the repo first. An id that no manifest holds leaves p.record at its defaults.
  Pending pending(const std::string& id = layer_id('a'), std::vector<std::string> targets = {"refs/heads/main"}) {
    Pending p;
    p.layer = LayerRow{.project_id = "p1", .layer_id = id, .kind = "sub", .name = "Layer", .created_ms = 5,
                       .outcome = "open"};
    // Goes through every canvas's manager, because a test may put its second layer on another
    // canvas.
    for (const auto& manager : repo.managers) {
      for (const auto& record : records_of(manager)) {
        if (record.id == id) p.record = record;
      }
    }
    p.targets = std::move(targets);
    return p;
  }
  // Built anew on each call, so managers that add_layer made after the World was constructed are
  // included.
  std::vector<Project> projects() { return {repo.project()}; }

  LayerRepo repo;
  std::string base;
  std::string head;
  std::string squash;
};

// The order of the members matters: run is constructed from trials and cache, so both must come
// before it. The run keeps a raw pointer to git, and its clock captures the same object, so a
// Searcher must stay where it was made.
struct Searcher {
  SquashCache cache;
  test_support::TempDir trials;
  SquashRun run{trials / "merge-tree", cache};
  RecordedGit git;
  Searcher() {
    git.fall_through = true;
    // With a step of zero the pretend clock stands still, so real git on a slow machine cannot use
    // up the budget.
    git.step = std::chrono::nanoseconds::zero();
    git.attach(run);
  }
};

TEST(SquashSearch, CreditsTheSquashCommitWithTheInstalledGit) {
  World w;
  Searcher r;
  std::vector<Claim> claims;
  std::vector<LayerRow> rows;
  r.run.pass({w.pending()}, w.projects(), claims, rows);
  ASSERT_EQ(rows.size(), 1u) << fmt::format("{}", fmt::join(r.run.notes, "; "));
  LayerRow want = w.pending().layer;
  want.outcome = "merged";
  want.merge_method = "squash";
  // Git gives commit times in seconds and the row holds milliseconds, hence the factor of 1000.
  want.merged_ms = (kT0 + 260) * 1000;
  // Added are "TWO" in a.txt and "sea" in c.txt; removed is "two". Main's own line in b.txt does
  // not count.
  want.lines_added = 2;
  want.lines_removed = 1;
  want.merge_commit = w.squash;
  EXPECT_EQ(rows[0], want);
  EXPECT_EQ(claims, (std::vector<Claim>{{"p1", layer_id('a'), w.squash}}));
  EXPECT_TRUE(r.run.notes.empty());
  // The trial wrote into a private folder of its own, gone afterwards.
  bool trial_seen = false;
  for (const auto& call : r.git.calls) {
    // The mode is recorded only for calls that carried GIT_OBJECT_DIRECTORY, so the calls outside
    // the trial are passed over.
    if (!call.object_dir_mode) continue;
    trial_seen = true;
    EXPECT_EQ(*call.object_dir_mode, 0700u);
  }
  // Without this check the loop would also pass when no trial had run at all.
  EXPECT_TRUE(trial_seen);
  EXPECT_TRUE(test_support::names_in(r.trials / "merge-tree").empty());
  EXPECT_EQ(w.repo.git({"status", "--porcelain"}), "");
}

TEST(SquashSearch, EveryTrialFormGivesTheSameAnswers) {
  std::vector<TrialForm> forms{TrialForm::OwnMergeBase, TrialForm::ScratchIndex};
  if (git_has_merge_base_option()) forms.push_back(TrialForm::MergeBaseOption);
  for (const TrialForm form : forms) {
    SCOPED_TRACE(static_cast<int>(form));
    {
      World merged;
      Searcher r;
      r.run.trial_form = form;
      // The counts cover loose and packed objects, so an object that a trial wrote into the
      // repository would change this text.
      const std::string objects_before = merged.repo.git({"count-objects", "-v"});
      const FindResult found = r.run.find(merged.projects(), merged.pending(), {});
      // Whatever the trial merge made went to its own folder only.
      EXPECT_EQ(merged.repo.git({"count-objects", "-v"}), objects_before);
      ASSERT_TRUE(std::holds_alternative<SquashMatch>(found)) << fmt::format("{}", fmt::join(r.run.notes, "; "));
      EXPECT_EQ(std::get<SquashMatch>(found).commit, merged.squash);
      EXPECT_EQ(std::get<SquashMatch>(found).committed_at, kT0 + 260);
    }
    {
      // The same lines changed on main, but next to a line main changed
      // too: the layer does not merge onto that parent cleanly.
      World open(std::nullopt);
      open.repo.commit({{"a.txt", "one\ntwo\nTHREE-main\n"}}, "Main edits a.txt", kT0 + 210);
      open.repo.commit({{"a.txt", "one\nTWO\nTHREE-main\n"}, {"c.txt", "sea\n"}}, "Looks like the layer", kT0 + 220);
      Searcher r;
      r.run.trial_form = form;
      EXPECT_EQ(r.run.find(open.projects(), open.pending(), {}), FindResult(NotFound{}));
      EXPECT_TRUE(r.run.notes.empty()) << fmt::format("{}", fmt::join(r.run.notes, "; "));
      // One entry holding false shows that the lookalike got as far as a trial and was refused
      // there. An undecided trial would have left the cache empty.
      ASSERT_EQ(r.cache.confirmed.size(), 1u);
      EXPECT_FALSE(r.cache.confirmed.begin()->second);
    }
  }
}

TEST(SquashSearch, NotMergedLayerIsAMissAndCostsNoDiffNextPass) {
  World w(std::nullopt);
  Searcher r;
  EXPECT_EQ(r.run.find(w.projects(), w.pending(), {}), FindResult(NotFound{}));
  const std::string tip = w.repo.git({"rev-parse", "main"});
  // The key holds both the layer's head and main's tip, so a new commit on either side makes a
  // different key and the search runs again.
  EXPECT_TRUE(r.cache.misses.contains(std::make_tuple("p1", layer_id('a'), w.head, tip)));
  r.git.calls.clear();
  // A second run stands for the next pass. It shares only the cache, so it has to ask for the git
  // version again, but the recorded miss spares it the diff.
  SquashRun again(r.trials / "merge-tree", r.cache);
  r.git.attach(again);
  EXPECT_EQ(again.find(w.projects(), w.pending(), {}), FindResult(NotFound{}));
  EXPECT_EQ(r.git.names(), (std::vector<std::string>{"version", "rev-parse", "rev-parse"}));
}

TEST(SquashSearch, SquashWithAnExtraFileIsNotFound) {
  World w;
  w.repo.commit({{"d.txt", "extra\n"}}, "Squashed korvale/x", kT0 + 260, {"Merger", "merger@example.invalid"});
  // Steps back over the d.txt commit and the squash while the index keeps both. The next commit
  // therefore puts a.txt, c.txt and d.txt into one commit on top of "Main moves", and w.squash is
  // no longer on main.
  w.repo.git({"reset", "-q", "--soft", "HEAD~2"});
  w.repo.git({"commit", "-q", "-m", "Squash with more"}, kT0 + 260);
  Searcher r;
  EXPECT_EQ(r.run.find(w.projects(), w.pending(), {}), FindResult(NotFound{}));
  EXPECT_EQ(r.cache.misses.size(), 1u);
  EXPECT_TRUE(r.cache.ids.size() <= 1u);  // the layer's own only: no candidate diff ran
}

TEST(SquashSearch, SquashMayComeUpToTwoMinutesBeforeTheLayersLastCommit) {
  struct Case {
    std::int64_t at;
    bool found;
  };
  // The layer's last commit is at kT0 + 200, so a squash at kT0 + 80 is still accepted and one at
  // kT0 + 79 is not. Only the dates move: in both cases the squash sits on top of main's commit
  // dated kT0 + 150.
  for (const Case c : {Case{kT0 + 200 - 120, true}, Case{kT0 + 200 - 121, false}}) {
    World w(c.at);
    Searcher r;
    const FindResult found = r.run.find(w.projects(), w.pending(), {});
    EXPECT_EQ(std::holds_alternative<SquashMatch>(found), c.found) << c.at - kT0;
  }
}

// A commit the layer carries a copy of is the layer's own work, not a
// squash of it: by its authorship when the copy was committed as late or
// later, by a cherry-pick line whenever it was.
TEST(SquashSearch, CommitsTheLayerCopiedAreNotSquashes) {
  struct Case {
    std::int64_t copied_at;
    bool with_line;
    bool found;
  };
  // The commit on main is dated kT0 + 100. Copies made at 150 and 100 are as late or later, so it
  // is the layer's own work; a copy made at 50 predates it, so it counts as a squash unless the -x
  // line names it. Even the copy at 150 is only 50 seconds after main's commit, so the two-minute
  // limit does not decide any case.
  for (const Case c : {Case{kT0 + 150, false, false}, Case{kT0 + 100, false, false}, Case{kT0 + 50, false, true},
                       Case{kT0 + 50, true, false}}) {
    LayerRepo repo;
    const std::string base = repo.commit({{"a.txt", "one\ntwo\n"}}, "Base", kT0);
    const std::string on_main = repo.commit({{"a.txt", "one\nTWO\n"}}, "Fix", kT0 + 100, {"Ann", "ann@example.invalid"});
    repo.branch_off("korvale/x", base);
    std::vector<std::string> pick{"cherry-pick"};
    if (c.with_line) pick.emplace_back("-x");
    pick.push_back(on_main);
    // The committer here is the default identity and not Ann, so the copy gets an id of its own
    // even when both commits carry the same time.
    repo.commit_as(pick, c.copied_at);
    repo.checkout("main");
    repo.add_layer(layer_id('a'), "korvale/x", base);
    Pending p;
    p.layer = LayerRow{.project_id = "p1", .layer_id = layer_id('a'), .kind = "sub"};
    p.record = *repo.manager(0).manifest()->layer(layer_id('a'));
    p.targets = {"refs/heads/main"};
    SquashCache cache;
    SquashRun run(repo.temp / "merge-tree", cache);
    // This run uses real git on the real clock, without a RecordedGit, so it needs the long
    // budget.
    unhurried(run);
    const FindResult found = run.find({repo.project()}, p, {});
    EXPECT_EQ(std::holds_alternative<SquashMatch>(found), c.found)
        << c.copied_at - kT0 << (c.with_line ? " with line" : "") << fmt::format(" {}", fmt::join(run.notes, "; "));
    if (!c.found) {
      EXPECT_EQ(found, FindResult(NotFound{}));
    }
  }
}

TEST(SquashSearch, AnotherLayerWithTheSameChangeLeavesBothUndecided) {
  World w;
  w.repo.branch_off("korvale/y", w.base);
  // One commit where korvale/x has two, by another author and at another time, yet the change from
  // the base is the same. The squash could stand for either layer, so neither may be credited.
  w.repo.commit({{"a.txt", "one\nTWO\nthree\n"}, {"c.txt", "sea\n"}}, "Same work", kT0 + 230, {"Other", "o@x"});
  w.repo.checkout("main");
  w.repo.add_layer(layer_id('b'), "korvale/y", w.base, layers::manifest::LayerLifecycle::Available, 1);
  Searcher r;
  EXPECT_EQ(r.run.find(w.projects(), w.pending(layer_id('a')), {}), FindResult(Undecided{}));
  EXPECT_EQ(r.run.find(w.projects(), w.pending(layer_id('b')), {}), FindResult(Undecided{}));
}

TEST(SquashSearch, ChangeAlreadyCreditedElsewhereIsUndecided) {
  World w;
  Searcher r;
  // A claim names project, layer and commit. Here another layer of the same project already holds
  // the squash commit.
  const std::vector<Claim> claims{{"p1", layer_id('f'), w.squash}};
  EXPECT_EQ(r.run.find(w.projects(), w.pending(), claims), FindResult(Undecided{}));
  // Its own claim does not count against it.
  const std::vector<Claim> own{{"p1", layer_id('a'), w.squash}};
  EXPECT_TRUE(std::holds_alternative<SquashMatch>(r.run.find(w.projects(), w.pending(), own)));
}

TEST(SquashSearch, EarliestSquashAmongTargetsWins) {
  World w;
  w.repo.branch_off("release", w.base);
  const std::string later = w.repo.squash("korvale/x", "release", kT0 + 300);
  w.repo.checkout("main");
  Searcher r;
  // Release is listed first but its squash is at kT0 + 300, against kT0 + 260 on main, so the
  // commit time decides and not the order of the targets.
  const FindResult found =
      r.run.find(w.projects(), w.pending(layer_id('a'), {"refs/heads/release", "refs/heads/main"}), {});
  ASSERT_TRUE(std::holds_alternative<SquashMatch>(found));
  EXPECT_EQ(std::get<SquashMatch>(found).commit, w.squash);
  EXPECT_NE(later, w.squash);
}

TEST(SquashSearch, EmptyLayerChangeIsAMiss) {
  World w(std::nullopt);
  // The branch points at the base itself, so the change from base to head is empty and there is
  // nothing a squash could match.
  w.repo.git({"branch", "korvale/empty", w.base});
  w.repo.add_layer(layer_id('e'), "korvale/empty", w.base);
  Searcher r;
  EXPECT_EQ(r.run.find(w.projects(), w.pending(layer_id('e')), {}), FindResult(NotFound{}));
  EXPECT_EQ(r.cache.misses.size(), 1u);
}

TEST(SquashSearch, ObjectFolderWithAColonIsQuotedForGit) {
  // Git splits the alternates variable at colons, so an unquoted path through "pro:ject" would be
  // read as two folders and the trial would not find the repository's objects. A value that starts
  // with a double quote is read as one quoted path.
  World w(kT0 + 260, "pro:ject");
  Searcher r;
  const FindResult found = r.run.find(w.projects(), w.pending(), {});
  ASSERT_TRUE(std::holds_alternative<SquashMatch>(found)) << fmt::format("{}", fmt::join(r.run.notes, "; "));
  bool quoted = false;
  for (const auto& call : r.git.calls) {
    for (const auto& [name, value] : call.env) {
      if (name == "GIT_ALTERNATE_OBJECT_DIRECTORIES") {
        quoted = value.starts_with('"') && value.ends_with('"') && value.find("pro:ject") != std::string::npos;
      }
    }
  }
  EXPECT_TRUE(quoted);
}

TEST(SquashSearch, BadBranchNamesAreNeverAsked) {
  World w;
  Pending p = w.pending();
  // Git would read the first two as options and the third as a range. The answer is Undecided and
  // not NotFound, since nothing was searched.
  for (const char* bad : {"-x", "--output=/tmp/x", "a..b"}) {
    p.record.source_branch_name = bad;
    // A new Searcher for each name starts with an unknown git state and an empty call log, so
    // "version" is expected once every time.
    Searcher r;
    EXPECT_EQ(r.run.find(w.projects(), p, {}), FindResult(Undecided{}));
    EXPECT_EQ(r.git.names(), std::vector<std::string>{"version"});
  }
}

TEST(SquashSearch, OldGitLeavesEveryLayerUndecidedAfterOneNote) {
  World w;
  Searcher r;
  // A recorded answer takes precedence over fall_through, so the installed git's version plays no
  // part here.
  r.git.answer({"version"}, said("git version 2.37.1\n"));
  EXPECT_EQ(r.run.find(w.projects(), w.pending(), {}), FindResult(Undecided{}));
  EXPECT_EQ(r.run.find(w.projects(), w.pending(), {}), FindResult(Undecided{}));
  EXPECT_EQ(r.run.notes, std::vector<std::string>{"git too old for squash detection: git version 2.37.1"});
  // The second find asks nothing: the run remembers that git is too old, which also keeps the note
  // from being repeated.
  EXPECT_EQ(r.git.names(), std::vector<std::string>{"version"});
  EXPECT_EQ(r.run.git_ok, GitState::No);
}

TEST(SquashSearch, GitVersionChoosesTheTrialForm) {
  struct Case {
    const char* version;
    TrialForm form;
  };
  for (const Case c : {Case{"git version 2.40.0", TrialForm::MergeBaseOption},
                       Case{"git version 2.39.5", TrialForm::OwnMergeBase},
                       Case{"git version 2.38.1.windows.1", TrialForm::OwnMergeBase}}) {
    // Main holds nothing that looks like the layer, so the pretended version only has to choose
    // the form, whatever the installed git can do.
    World w(std::nullopt);
    Searcher r;
    r.git.answer({"version"}, said(std::string(c.version) + "\n"));
    r.run.find(w.projects(), w.pending(), {});
    EXPECT_EQ(r.run.trial_form, c.form) << c.version;
    EXPECT_EQ(r.run.git_ok, GitState::Yes);
  }
}

TEST(SquashPass, BudgetRunsOutAndTheNextPassGoesOn) {
  World w(std::nullopt);
  std::vector<Pending> pendings;
  // Added out of order on purpose: the expected sequence below follows the layer ids, not the
  // order of this list.
  for (const char d : {'c', 'a', 'b'}) {
    const std::string branch = std::string("korvale/") + d;
    w.repo.git({"branch", branch, w.head});
    w.repo.add_layer(layer_id(d), branch, w.base);
    pendings.push_back(w.pending(layer_id(d)));
  }
  SquashCache cache;
  test_support::TempDir trials;
  RecordedGit git;
  git.fall_through = true;
  git.step = std::chrono::seconds(1);  // four commands per pass
  std::vector<std::string> resumed;
  for (int pass = 0; pass < 4; ++pass) {
    // Each pass gets a new run with a full budget; only the cache carries the place from one pass
    // to the next.
    SquashRun run(trials / "merge-tree", cache);
    git.attach(run);
    std::vector<Claim> claims;
    std::vector<LayerRow> rows;
    run.pass(pendings, w.projects(), claims, rows);
    EXPECT_TRUE(rows.empty());
    ASSERT_TRUE(cache.resume);
    resumed.push_back(cache.resume->second);
  }
  // The passes stop at a, b and c in turn, and the fourth starts over at a, so a short budget does
  // not keep any layer waiting forever.
  EXPECT_EQ(resumed, (std::vector<std::string>{layer_id('a'), layer_id('b'), layer_id('c'), layer_id('a')}));
}

TEST(SquashPass, FullCacheIsEmptiedButKeepsItsPlace) {
  World w(std::nullopt);
  Searcher r;
  // Enough entries to go over the cache's limit before the pass begins.
  for (int i = 0; i < 20001; ++i) r.cache.misses.insert({"p", std::to_string(i), "h", "t"});
  std::vector<Claim> claims;
  std::vector<LayerRow> rows;
  r.run.pass({w.pending()}, w.projects(), claims, rows);
  // Not even this pass's own miss is left, so the emptying comes after the search. The resume
  // place is not counted as an entry and survives, or the next pass would begin at the first layer
  // again.
  EXPECT_EQ(r.cache.entries(), 0u);
  ASSERT_TRUE(r.cache.resume);
  EXPECT_EQ(r.cache.resume->second, layer_id('a'));
}

// The trial merge's verdicts from recorded merge-tree answers.
TEST(SquashTrial, Verdicts) {
  const std::string b(40, 'b'), h(40, 'h'), x(40, 'c'), p(40, 'd'), t(40, 'e');
  const Candidate c{.commit = x, .parent = p, .tree = t};
  // Answers are looked up by the whole argument list. Any difference, such as head before parent,
  // would find no answer and fail as a git that cannot be started.
  const std::vector<std::string> args{"merge-tree", "--write-tree", "--merge-base=" + b, "--end-of-options", p, h};
  struct Case {
    const char* label;
    testing::Recorded answer;
    Verdict verdict;
    std::vector<std::string> notes;
  };
  // The conflict case prints the candidate's own tree first and still has to give No, because exit
  // code 1 is judged before the output is read. Output that is not an id, other exit codes and a
  // failed start say nothing about the change, so they give Undecided and a note.
  const Case cases[] = {
      {"same tree", said(t + "\n"), Verdict::Yes, {}},
      {"another tree", said(std::string(40, 'f') + "\n"), Verdict::No, {}},
      {"conflicts", said(t + "\nconflict\n", 1), Verdict::No, {}},
      {"odd output", said("what\n"), Verdict::Undecided, {"git merge-tree gave \"what\""}},
      {"other exit", said("", 2, "usage: \n"), Verdict::Undecided, {"git merge-tree exited 2: usage:"}},
      {"no start", layers::git::GitError{"merge-tree", "gone"}, Verdict::Undecided, {"git merge-tree failed: gone"}},
  };
  for (const Case& k : cases) {
    SquashCache cache;
    test_support::TempDir trials;
    SquashRun run(trials / "merge-tree", cache);
    RecordedGit git;
    git.attach(run);
    run.trial_form = TrialForm::MergeBaseOption;
    // A relative answer is joined to the folder, which gives the /repo/.git/objects expected
    // below. The folder need not exist, since no real git runs.
    git.answer({"rev-parse", "--git-path", "objects"}, said(".git/objects\n"));
    git.answer(args, k.answer);
    EXPECT_EQ(run.confirm("/repo", b, c, h), k.verdict) << k.label;
    EXPECT_EQ(run.notes, k.notes) << k.label;
    // Only Yes and No are remembered; an undecided trial may be run again later.
    EXPECT_EQ(cache.confirmed.size(), k.verdict == Verdict::Undecided ? 0u : 1u) << k.label;
    ASSERT_EQ(git.calls.size(), 2u) << k.label;
    const auto& env = git.calls[1].env;
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env[0].first, "GIT_OBJECT_DIRECTORY");
    // The folder is named after the process id and the run's trial counter, which is 1 for the
    // first trial.
    EXPECT_EQ(env[0].second, (trials / "merge-tree" / fmt::format("{}-1", ::getpid())).string());
    EXPECT_EQ(env[1], (std::pair<std::string, std::string>{"GIT_ALTERNATE_OBJECT_DIRECTORIES", "/repo/.git/objects"}));
    // The mode was noted while the call was being made; by now the trial folder is gone.
    EXPECT_EQ(git.calls[1].object_dir_mode, 0700u);
    EXPECT_TRUE(test_support::names_in(trials / "merge-tree").empty());
    // The folder of all trials stays behind after the trial, so its own mode can still be checked.
    struct stat st {};
    ASSERT_EQ(::stat((trials / "merge-tree").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(SquashTrial, FreshRunStartsWithAnEmptyTrialFolder) {
  test_support::TempDir worker;
  // Has the shape of a trial folder that an earlier process left behind: process id, dash, trial
  // number.
  test_support::write_file(worker / "merge-tree" / "123-4" / "objects" / "ab", "left over");
  test_support::write_file(worker / "stats.sqlite", "kept");
  SquashCache cache;
  cache.resume = Pair{"p", "l"};
  SquashRun run = SquashRun::fresh(worker.path(), cache);
  EXPECT_EQ(run.trial_root, worker / "merge-tree");
  // The folder is removed and not made again here; confirm creates it when the first trial needs
  // it.
  EXPECT_FALSE(std::filesystem::exists(worker / "merge-tree"));
  EXPECT_EQ(test_support::names_in(worker.path()), std::vector<std::string>{"stats.sqlite"});
  EXPECT_EQ(run.budget, std::chrono::seconds(4));
  EXPECT_EQ(run.per_git, std::chrono::seconds(5));
  EXPECT_EQ(run.git_ok, GitState::Unknown);
  EXPECT_EQ(&run.cache, &cache);
}

TEST(SquashTrial, ZeroBudgetStillRemovesTheTrialFolder) {
  SquashCache cache;
  test_support::TempDir trials;
  SquashRun run(trials / "merge-tree", cache);
  RecordedGit git;
  git.attach(run);
  git.answer({"rev-parse", "--git-path", "objects"}, said("/repo/.git/objects\n"));
  // Finding the object folder is the one call made, and its 5 seconds are more than the 4 second
  // budget. Confirm checks the budget only after creating the trial folder, so merge-tree is
  // skipped while the removal still runs.
  git.step = std::chrono::seconds(5);
  const Candidate c{.commit = std::string(40, 'c'), .parent = std::string(40, 'd'), .tree = std::string(40, 'e')};
  EXPECT_EQ(run.confirm("/repo", std::string(40, 'b'), c, std::string(40, 'h')), Verdict::Undecided);
  EXPECT_EQ(run.notes, std::vector<std::string>{"out of time before git merge-tree"});
  // The trial is counted before the budget check, so a trial that ran out of time still uses up
  // its number.
  EXPECT_EQ(run.trials, 1u);
  EXPECT_TRUE(test_support::names_in(trials / "merge-tree").empty());
}

}  // namespace
}  // namespace usage_squash
