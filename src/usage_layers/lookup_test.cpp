/*
 * Checks the lookup in two ways. Project1 builds a real repository with layers in different
 * states, runs the lookup with live git and a fake forge, and compares whole rows; its store
 * outlives a single look, so tests can write the rows back, edit one and look again. Recorded
 * replaces git with prepared answers, which makes failing or odd output easy to produce and shows
 * which commands were asked for. The last tests call work and the number readers directly.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>

#include "test_support/test_support.h"
#include "usage_db/testing/store.h"
#include "usage_layers/lookup.h"
#include "usage_squash/testing/layer_repo.h"
#include "usage_squash/testing/recorded_git.h"

namespace usage_layers {
namespace {

using layers::manifest::LayerLifecycle;
using usage_squash::testing::kT0;
using usage_squash::testing::LayerRepo;
using usage_squash::testing::layer_id;
using usage_squash::testing::RecordedGit;
using usage_squash::testing::said;
using usage_squash::testing::unhurried;

// Milliseconds, as now_ms expects, while the commit times built on kT0 are seconds. Expected merge
// times are therefore multiplied by 1000.
constexpr std::int64_t kNow = 1'800'000'000'000;

// The statistics store the worker hands the lookup, in a temporary folder.
struct Store {
  usage_db::testing::TempStore temp;
  // Refers into temp, so temp has to be declared first.
  usage_db::Db& db = temp.db;

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper only, not
  // the test that called it.
  void write(const std::vector<Layer>& changed) {
    for (const Layer& row : changed) {
      auto done = db.upsert_layer(row);
      ASSERT_TRUE(done) << done.error().text();
    }
  }
  // Changes one stored row as a later look or a manual mark would have.
  template <typename Change>
  void edit(const std::string& project_id, const std::string& layer_id, Change change) {
    auto stored = db.layer(project_id, layer_id);
    ASSERT_TRUE(stored && *stored) << project_id << "/" << layer_id;
    // The first star opens the read result, the second the optional row inside it; both were
    // checked just above.
    Layer row = **stored;
    change(row);
    write({row});
  }
};
// Forge answers by branch, and the branches asked.
struct FakeForge {
  std::map<std::string, PrState> states;
  std::vector<std::string> asked;
  Forge function() {
    // The function captures this, so the FakeForge must stay in place for as long as the function
    // is used.
    return [this](std::string_view, const std::filesystem::path&, std::string_view branch) -> std::optional<PrState> {
      // Noted before the search, so branches without a prepared answer are listed as well.
      asked.emplace_back(branch);
      auto it = states.find(std::string(branch));
      if (it == states.end()) return std::nullopt;
      return it->second;
    };
  }
};

// A project whose main branch moves while layers work, with one layer of
// each outcome.
struct Project1 {
  // The layers made through layer() all start from the same base commit, so main has moved on for
  // them by the time of the lookup. The order matters, because the merge and the squash each add a
  // commit to main.
  Project1() {
    base = repo.commit({{"a.txt", "one\ntwo\nthree\n"}}, "Base", kT0);
    repo.add_layer("base", "main", std::nullopt, LayerLifecycle::Available, 0, "");
    layer("m", "korvale/merged", {{"m.txt", "merged\n"}}, kT0 + 100);
    repo.checkout("main");
    // --no-ff forces a merge commit at +500, which sets the merge time apart from the work
    // commit's time at +100.
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge", "korvale/merged"}, kT0 + 500);
    layer("r", "korvale/released", {{"r.txt", "r\nr\n"}}, kT0 + 110);
    // The release branch points straight at the layer's tip, so no commit lies between them and
    // the merge time has to come from the tip itself, +110.
    repo.git({"branch", "release", "korvale/released"});
    // Records the same layer again, now with "release" as its base branch, which makes that branch
    // a target.
    repo.add_layer(layer_id('r'), "korvale/released", base, LayerLifecycle::Available, 0, "release");
    layer("o", "korvale/open", {{"o.txt", "open\n"}}, kT0 + 120);
    layer("d", "korvale/dropped", {{"d.txt", "dropped\n"}}, kT0 + 130, LayerLifecycle::Archived);
    layer("c", "korvale/conflict", {{"c.txt", "conflict\n"}}, kT0 + 140);
    // Points at the base commit, which main contains. Ancestry alone would call this layer merged;
    // its lack of commits keeps it open.
    repo.git({"branch", "korvale/empty", base});
    repo.add_layer(layer_id('e'), "korvale/empty", base);
    // Changes one line in place, which git counts as one added and one removed.
    layer("s", "korvale/squashed", {{"a.txt", "one\nTWO\nthree\n"}}, kT0 + 150);
    squash = repo.squash("korvale/squashed", "main", kT0 + 600);
    layer("p", "korvale/pr", {{"p.txt", "p\n"}}, kT0 + 160);
    layer("q", "korvale/pr-open", {{"q.txt", "q\n"}}, kT0 + 170);
    repo.checkout("main");
    forge.states["korvale/pr"] = layer_review::pr::state::Merged{kNow - 5000};
    // An open request keeps its layer out of the squash pass, whereas the NoRequest answer below
    // lets its layer go on to it.
    forge.states["korvale/pr-open"] = layer_review::pr::state::Open{};
    forge.states["korvale/open"] = layer_review::pr::state::NoRequest{};
  }

  void layer(const std::string& tag, const std::string& branch,
             const std::map<std::string, std::optional<std::string>>& files, std::int64_t when,
             LayerLifecycle lifecycle = LayerLifecycle::Available) {
    repo.branch_off(branch, base);
    repo.commit(files, "Work on " + tag, when);
    // Tag "m" is stored under layer_id('a'), so tests look for the merged layer as 'a'. Other tags
    // use their first letter.
    repo.add_layer(layer_id(tag == "m" ? 'a' : tag[0]), branch, base, lifecycle);
  }

  std::vector<Layer> look(std::int64_t now = kNow) {
    // The cache and the run are new for every look, so only the store and the repository carry
    // anything from one look to the next.
    usage_squash::SquashCache cache;
    usage_squash::SquashRun run(repo.temp / "merge-tree", cache);
    unhurried(run);
    const std::vector<Project> projects{repo.project()};
    const Forge f = forge.function();
    auto rows = look_all(projects, {"p1"}, store.db, conflicts, f, now, run);
    // Copied out because the run ends with this call; a test can then see whether the squash pass
    // ran any command.
    commands = run.commands;
    return rows;
  }

  // The pointer leads into rows and is valid only while that vector is unchanged. Null means the
  // layer has no row.
  const Layer* row(const std::vector<Layer>& rows, const std::string& id) {
    for (const Layer& r : rows) {
      if (r.layer_id == id) return &r;
    }
    return nullptr;
  }

  LayerRepo repo;
  std::string base;
  std::string squash;
  Store store;
  // Layer 'd' is archived as well as in conflict, which tests that "discarded" wins.
  Conflicts conflicts{{"p1", layer_id('c')}, {"p1", layer_id('d')}};
  FakeForge forge;
  std::vector<std::string> commands;
};

// The rows of task layers only (every manifest has its base layer too).
std::vector<Layer> without_base(std::vector<Layer> rows) {
  std::erase_if(rows, [](const Layer& r) { return r.kind == "base"; });
  return rows;
}

// Builds the expected row of a task layer. Giving lines also sets lines_removed to 0, since most
// fixtures only add a file; the name stays empty for the caller to fill in.
Layer want(const std::string& id, const char* outcome, std::optional<std::string> method = {},
           std::optional<std::int64_t> merged_ms = {}, std::optional<std::uint64_t> lines = {}) {
  Layer l;
  l.project_id = "p1";
  l.layer_id = id;
  l.kind = "sub";
  l.created_ms = kNow;
  l.outcome = outcome;
  l.merge_method = std::move(method);
  l.merged_ms = merged_ms;
  l.lines_added = lines;
  if (lines) l.lines_removed = 0;
  return l;
}

TEST(LayerOutcomes, OneOfEachOnRealGit) {
  Project1 p;
  const std::vector<Layer> rows = p.look();
  struct Case {
    const char* label;
    std::string id;
    Layer row;
  };
  Layer base;
  base.project_id = "p1";
  base.layer_id = "base";
  base.kind = "base";
  base.created_ms = kNow;
  Layer dropped = want(layer_id('d'), "discarded");
  dropped.archived_ms = kNow;
  // The squash commit was made at +600, and the pass is expected to report that time along with
  // the commit's id.
  Layer squashed = want(layer_id('s'), "merged", "squash", (kT0 + 600) * 1000, 1);
  squashed.lines_removed = 1;
  squashed.merge_commit = p.squash;
  const Case cases[] = {
      {"base", "base", base},
      {"merged into main", layer_id('a'), want(layer_id('a'), "merged", "ancestor", (kT0 + 500) * 1000, 1)},
      {"tip of its target", layer_id('r'), want(layer_id('r'), "merged", "ancestor", (kT0 + 110) * 1000, 2)},
      {"open", layer_id('o'), want(layer_id('o'), "open")},
      {"abandoned, also in conflict", layer_id('d'), dropped},
      {"conflict", layer_id('c'), want(layer_id('c'), "conflict")},
      {"no commits", layer_id('e'), want(layer_id('e'), "open")},
      {"squash merged", layer_id('s'), squashed},
      {"merged request", layer_id('p'), want(layer_id('p'), "merged", "pr", kNow - 5000, 1)},
      {"open request", layer_id('q'), want(layer_id('q'), "open")},
  };
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const Case& c : cases) {
    const Layer* got = p.row(rows, c.id);
    ASSERT_NE(got, nullptr) << c.label;
    Layer expected = c.row;
    // The name is taken over so that the comparison covers the other fields; it is checked by
    // itself two lines down.
    expected.name = got->name;
    EXPECT_EQ(*got, expected) << c.label;
    EXPECT_EQ(got->name, c.id == "base" ? "Layer base" : "Layer " + c.id.substr(0, 4)) << c.label;
  }
  // Only layers that git could not settle reach the forge.
  std::sort(p.forge.asked.begin(), p.forge.asked.end());
  // The merged and released layers are missing because git settled them, and the empty one because
  // it has no work. The archived and the conflicting layer are asked about, since a merged request
  // would outrank both states.
  EXPECT_EQ(p.forge.asked, (std::vector<std::string>{"korvale/conflict", "korvale/dropped", "korvale/open",
                                                     "korvale/pr", "korvale/pr-open", "korvale/squashed"}));
}

TEST(LayerOutcomes, LaterLookupsWriteOnlyWhatChanged) {
  Project1 p;
  p.store.write(p.look());
  // A later clock alone changes nothing: created_ms and archived_ms keep the times of the first
  // look.
  EXPECT_TRUE(p.look(kNow + 1000).empty());
  // Restoring the abandoned layer: back to conflict, archive time cleared.
  p.repo.add_layer(layer_id('d'), "korvale/dropped", p.base);
  // The conflict entry for 'd' was there all along and shows only now that the layer is no longer
  // archived.
  const auto rows = p.look(kNow + 2000);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].layer_id, layer_id('d'));
  EXPECT_EQ(rows[0].outcome, "conflict");
  EXPECT_EQ(rows[0].archived_ms, std::nullopt);
  EXPECT_EQ(rows[0].created_ms, kNow);
}

TEST(LayerOutcomes, MergedIsFinalAndMissingLinesAreFilledIn) {
  Project1 p;
  p.store.write(p.look());
  p.store.edit("p1", layer_id('a'), [](Layer& merged) {
    merged.lines_added = std::nullopt;
    merged.lines_removed = std::nullopt;
    // No real commit here has this time, so finding 7 afterwards proves that the merge time was
    // not worked out again.
    merged.merged_ms = 7;
  });
  const auto rows = p.look();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].merged_ms, 7);
  // merged.lines came from the branch once more: m.txt adds one line and removes none.
  EXPECT_EQ(rows[0].lines_added, 1u);
  EXPECT_EQ(rows[0].lines_removed, 0u);
}

TEST(LayerOutcomes, UserMarksStayAndAreNotAskedAbout) {
  Project1 p;
  p.store.write(p.look());
  p.store.edit("p1", layer_id('o'), [](Layer& marked) { marked.merge_method = "user"; });
  // The first look did ask about this branch, so the list has to be emptied before counting.
  p.forge.asked.clear();
  // Nothing is returned because the marked layer's outcome is still "open", the same as in its
  // stored row.
  EXPECT_TRUE(p.look().empty());
  EXPECT_EQ(std::count(p.forge.asked.begin(), p.forge.asked.end(), "korvale/open"), 0);
}

TEST(LayerOutcomes, ProjectsWithoutStatisticsAreSkipped) {
  Project1 p;
  usage_squash::SquashCache cache;
  usage_squash::SquashRun run(p.repo.temp / "merge-tree", cache);
  unhurried(run);
  const Forge f = p.forge.function();
  // Tried with a set that names another project and then with an empty one.
  EXPECT_TRUE(look_all({p.repo.project()}, {"other"}, p.store.db, p.conflicts, f, kNow, run).empty());
  EXPECT_TRUE(look_all({p.repo.project()}, {}, p.store.db, p.conflicts, f, kNow, run).empty());
  EXPECT_TRUE(p.forge.asked.empty());
}

TEST(LayerOutcomes, SameLayerInTwoCanvasesGivesOneRowFromTheFirst) {
  Project1 p;
  // The second copy is archived, so a lookup that preferred it would answer "discarded".
  auto record = p.repo.add_layer(layer_id('o'), "korvale/open", p.base, LayerLifecycle::Archived, 1);
  const auto rows = p.look();
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const Layer& r) { return r.layer_id == layer_id('o'); }), 1);
  EXPECT_EQ(p.row(rows, layer_id('o'))->outcome, "open");
}

TEST(LayerOutcomes, ClaimsThatDoNotReadSkipOnlyTheSquashPass) {
  Project1 p;
  // A claim whose commit was stored as bytes does not read.
  ASSERT_TRUE(p.store.db.connection().exec(
      "INSERT INTO layers (project_id, layer_id, kind, merge_commit) VALUES ('p9', 'x', 'sub', x'00ff')"));
  const auto rows = p.look();
  // This layer was squash merged, so "open" shows that the pass did not decide it, while the
  // ancestor merge below is still found.
  EXPECT_EQ(p.row(rows, layer_id('s'))->outcome, "open");
  EXPECT_EQ(p.row(rows, layer_id('a'))->outcome, "merged");
  EXPECT_TRUE(p.commands.empty());
}

TEST(LayerOutcomes, EarlierOfLocalAndRemoteDefaultBranch) {
  LayerRepo repo;
  const std::string base = repo.commit({{"a.txt", "a\n"}}, "Base", kT0);
  repo.branch_off("korvale/x", base);
  repo.commit({{"x.txt", "x\n"}}, "Work", kT0 + 100);
  repo.branch_off("side", base);
  repo.git({"merge", "-q", "--no-ff", "-m", "Merge on side", "korvale/x"}, kT0 + 400);
  repo.checkout("main");
  repo.git({"merge", "-q", "--no-ff", "-m", "Merge on main", "korvale/x"}, kT0 + 500);
  // There is no remote; the two refs that a clone would have are written by hand, with origin/main
  // pointing at the side branch.
  repo.git({"update-ref", "refs/remotes/origin/main", "side"});
  repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  repo.add_layer(layer_id('a'), "korvale/x", base);
  Store store;
  FakeForge forge;
  usage_squash::SquashCache cache;
  usage_squash::SquashRun run(repo.temp / "merge-tree", cache);
  unhurried(run);
  const Forge f = forge.function();
  const auto rows = without_base(look_all({repo.project()}, {"p1"}, store.db, {}, f, kNow, run));
  ASSERT_EQ(rows.size(), 1u);
  // The branch reached side at +400 and main at +500. The smaller time must win whichever target
  // is looked at first.
  EXPECT_EQ(rows[0].merged_ms, (kT0 + 400) * 1000);
  EXPECT_EQ(rows[0].merge_method, "ancestor");
}

// The layer's git questions answered from records: what reaches git, and
// what a failing or odd answer does.
struct Recorded {
  // Prepares a layer with two commits, three added lines and one removed line. The count uses two
  // dots, commits since the base, and the diff three dots, changes since the common ancestor.
  // Tests add or replace answers before looking.
  Recorded() {
    repo.add_layer(layer_id('a'), "korvale/x", kBase, LayerLifecycle::Available, 0, "");
    git.answer({"rev-list", "--count", "--end-of-options", kBase + "..refs/heads/korvale/x"}, said("2\n"));
    git.answer({"diff", "--numstat", "-M", "--end-of-options", kBase + "...refs/heads/korvale/x"},
               said("3\t1\tf.txt\n"));
  }
  std::vector<Layer> look() {
    usage_squash::SquashCache cache;
    usage_squash::SquashRun run(repo.temp / "merge-tree", cache);
    // The squash pass gets its own recorder, so git.calls holds only what the lookup itself asked.
    RecordedGit squash_git;
    squash_git.attach(run);
    const std::vector<Project> projects{repo.project()};
    const Forge f = forge.function();
    // The set and the empty conflicts are temporaries bound to references in Lookup. They live
    // until the end of this full expression, which covers the whole call.
    return without_base(look_all(Lookup{projects, {"p1"}, store.db, {}, f, kNow, run, git}));
  }
  // Static so that tests can name it without an instance.
  inline static const std::string kBase = std::string(40, 'b');
  LayerRepo repo;
  RecordedGit git;
  Store store;
  FakeForge forge;
  std::set<std::string> with{"p1"};
};

TEST(LayerOutcomesRecorded, RemoteDefaultWithoutANameAddsNoTarget) {
  Recorded r;
  // The answer is the bare prefix with no branch after it, which must not turn into a target with
  // an empty name.
  r.git.answer({"symbolic-ref", "--quiet", "refs/remotes/origin/HEAD"}, said("refs/remotes/origin/\n"));
  const auto rows = r.look();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, "open");
  for (const auto& call : r.git.calls) {
    EXPECT_NE(call.args.front(), "merge-base") << fmt::format("{}", fmt::join(call.args, " "));
  }
}

TEST(LayerOutcomesRecorded, FailedMergeTimeLeavesTheLayerUndecided) {
  Recorded r;
  r.git.answer({"symbolic-ref", "--quiet", "refs/remotes/origin/HEAD"}, said("refs/remotes/origin/main\n"));
  for (const char* ref : {"refs/remotes/origin/main", "refs/heads/main"}) {
    r.git.answer({"rev-parse", "--verify", "--quiet", "--end-of-options", std::string(ref) + "^{commit}"},
                 said(std::string(40, 'c') + "\n"));
    // Success with empty output is how git says yes here, so the branch counts as contained in
    // both targets.
    r.git.answer({"merge-base", "--is-ancestor", "--end-of-options", "refs/heads/korvale/x", ref}, said(""));
  }
  // The merge time: git fails for one target, prints no number for the other.
  r.git.answer({"log", "--ancestry-path", "--reverse", "--format=%ct", "--end-of-options",
                "refs/heads/korvale/x..refs/remotes/origin/main"},
               said("", 128, "fatal: bad object"));
  r.git.answer({"log", "--ancestry-path", "--reverse", "--format=%ct", "--end-of-options",
                "refs/heads/korvale/x..refs/heads/main"},
               said("soon\n"));
  auto rows = r.look();
  ASSERT_EQ(rows.size(), 1u);
  // A new layer still gets its row, with a kind but no outcome.
  EXPECT_EQ(rows[0].outcome, std::nullopt);
  EXPECT_EQ(rows[0].kind, "sub");
  EXPECT_EQ(rows[0].merged_ms, std::nullopt);
  // A stored open row stays open.
  r.store.write(rows);
  r.store.edit("p1", layer_id('a'), [](Layer& row) { row.outcome = "open"; });
  // The stored "open" is kept, so the row equals the stored one and is not returned.
  EXPECT_TRUE(r.look().empty());
  // Git has already found the layer in a target, so the forge is not asked even though the time is
  // unknown.
  EXPECT_TRUE(r.forge.asked.empty());
}

TEST(LayerOutcomesRecorded, BranchNamesThatCouldPassForOptionsNeverReachGit) {
  // The first two begin with a dash like an option; "a..b" and "x.lock" break git's rules for ref
  // names. The base branch "--all" is just as unusable.
  for (const char* bad : {"-x", "--output=/tmp/owned", "a..b", "x.lock"}) {
    Recorded r;
    r.repo.add_layer(layer_id('a'), bad, Recorded::kBase, LayerLifecycle::Available, 0, "--all");
    const auto rows = r.look();
    ASSERT_EQ(rows.size(), 1u) << bad;
    EXPECT_EQ(rows[0].outcome, "open") << bad;
    // No call at all, not even for the remote's default branch, because the lookup stops before it
    // gathers targets.
    EXPECT_TRUE(r.git.calls.empty()) << bad;
    EXPECT_TRUE(r.forge.asked.empty()) << bad;
  }
}

TEST(LayerWork, CountsAndLines) {
  Recorded r;
  layers::manifest::LayerRecord record;
  record.id = layer_id('a');
  record.source_branch_name = "korvale/x";
  EXPECT_EQ(work(r.repo.root, record, r.git), std::nullopt);  // no base commit
  record.base_commit_oid = Recorded::kBase;
  EXPECT_EQ(work(r.repo.root, record, r.git), (Work{2, 3, 1}));
  // A sign without digits, trailing text, a number beyond 64 bits and an empty answer: one bad
  // count voids the whole result, although the diff would still read.
  for (const char* count : {"+", "12x", "99999999999999999999999", ""}) {
    r.git.answer({"rev-list", "--count", "--end-of-options", Recorded::kBase + "..refs/heads/korvale/x"},
                 said(std::string(count) + "\n"));
    EXPECT_EQ(work(r.repo.root, record, r.git), std::nullopt) << count;
  }
  r.git.answer({"rev-list", "--count", "--end-of-options", Recorded::kBase + "..refs/heads/korvale/x"}, said("+4\n"));
  // Only the commit count changes, from 2 to 4; the lines come from the same diff answer as
  // before.
  EXPECT_EQ(work(r.repo.root, record, r.git), (Work{4, 3, 1}));
}

}  // namespace
}  // namespace usage_layers

namespace usage_layers {
namespace {

TEST(LayerGitReaders, CountsAndTimes) {
  EXPECT_EQ(read_commit_count("12"), 12u);
  EXPECT_EQ(read_commit_count("+12"), 12u);
  // The largest 64-bit value still reads, and the one just above it, in the list below, does not.
  EXPECT_EQ(read_commit_count("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "1 2", "18446744073709551616", "0x1"}) {
    EXPECT_EQ(read_commit_count(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(read_commit_time_ms("1700000500\n1700000600\n"), 1'700'000'500'000);
  // Blanks, a plus sign and a carriage return around the number are accepted, and the second line
  // is ignored.
  EXPECT_EQ(read_commit_time_ms(" +7 \r\nx"), 7000);
  // These seconds times 1000 would overflow, so they are first held at -(INT64_MAX / 1000), giving
  // -9223372036854775000.
  EXPECT_EQ(read_commit_time_ms("-9223372036854775808"), -(INT64_MAX / 1000) * 1000);
  EXPECT_EQ(read_commit_time_ms("soon"), std::nullopt);
  EXPECT_EQ(read_commit_time_ms(""), std::nullopt);
}

}  // namespace
}  // namespace usage_layers
