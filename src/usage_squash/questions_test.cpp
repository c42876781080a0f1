/*
 * Tests the single questions of a SquashRun, mostly against recorded git answers, so that
 * arguments, budget, notes and caching can be checked exactly. Each test builds its own Fixture,
 * records an answer for an exact argument list, asks the run and then looks at the calls that
 * reached the recorder. An argument list without a record acts like a git that cannot start. One
 * test uses a real repository, because linked worktrees need git itself.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"
#include "usage_squash/squash.h"
#include "usage_squash/testing/recorded_git.h"

namespace usage_squash {
namespace {

using testing::RecordedGit;
using testing::said;

// Forty hex digits, the length of a SHA-1 id, so these pass as object ids.
const std::string kA(40, 'a');
const std::string kB(40, 'b');
const std::filesystem::path kRepo = "/repo";

// The cache is declared before the run because members are built in that order and the run is
// given the cache. The recorder is attached last, when both exist.
struct Fixture {
  SquashCache cache;
  SquashRun run{"/nowhere/merge-tree", cache};
  RecordedGit git;
  Fixture() { git.attach(run); }
};

// Must match the argument list in SquashRun::rev word for word, or the recorded answer is not
// found.
std::vector<std::string> rev_args(const std::string& revision) {
  return {"rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"};
}

// With no time left the command must not even be listed: it shows up in the notes only, and the
// answer is open rather than a no.
TEST(SquashQuestions, ZeroBudgetRunsNothing) {
  Fixture f;
  f.run.budget = std::chrono::nanoseconds::zero();
  EXPECT_FALSE(f.run.rev(kRepo, "main").answered());
  EXPECT_TRUE(f.run.commands.empty());
  EXPECT_TRUE(f.git.calls.empty());
  EXPECT_EQ(f.run.notes, std::vector<std::string>{"out of time before git rev-parse"});
}

TEST(SquashQuestions, EveryCommandHasTheRunsLimitAndSpendsTheBudget) {
  Fixture f;
  // Each recorded call moves the run's clock by this much, so no real time passes.
  f.git.step = std::chrono::milliseconds(1500);
  f.git.answer(rev_args("main"), said(kA + "\n"));
  f.run.rev(kRepo, "main");
  // The same question again: rev does not cache, so each call reaches git. After two calls 3 s are
  // spent and some budget must remain, or the third would not run.
  f.run.rev(kRepo, "main");
  f.run.rev(kRepo, "main");  // 4.5 s spent: the budget is gone
  EXPECT_EQ(f.run.budget, std::chrono::nanoseconds::zero());
  EXPECT_FALSE(f.run.rev(kRepo, "main").answered());
  EXPECT_EQ(f.git.calls.size(), 3u);
  EXPECT_EQ(f.run.commands, (std::vector<std::string>{"rev-parse", "rev-parse", "rev-parse"}));
  for (const auto& call : f.git.calls) {
    EXPECT_EQ(call.timeout, std::chrono::seconds(5));
    EXPECT_EQ(call.dir, kRepo);
    EXPECT_TRUE(call.env.empty());
  }
}

// Of 21 notes the first twenty stay and the last is dropped, so the earliest causes are kept.
TEST(SquashQuestions, NotesStopAtTwenty) {
  Fixture f;
  for (int i = 0; i < 21; ++i) f.run.note("note " + std::to_string(i));
  ASSERT_EQ(f.run.notes.size(), 20u);
  EXPECT_EQ(f.run.notes.front(), "note 0");
  EXPECT_EQ(f.run.notes.back(), "note 19");
}

TEST(SquashQuestions, Revisions) {
  Fixture f;
  f.git.answer(rev_args("refs/heads/main"), said(kA + "\n"));
  f.git.answer(rev_args("refs/heads/gone"), said("", 1));
  // git reports success here, but the output is no object id; that is unexpected output, not proof
  // that the ref is missing.
  f.git.answer(rev_args("refs/heads/odd"), said("not an id\n"));
  EXPECT_EQ(f.run.rev(kRepo, "refs/heads/main"), Answer<Oid>::of(kA));
  EXPECT_EQ(f.run.rev(kRepo, "refs/heads/gone"), Answer<Oid>::none());
  EXPECT_EQ(f.run.rev(kRepo, "refs/heads/odd"), Answer<Oid>::unanswered());
  // Neither a missing ref nor odd output writes a note; the command that fails to start below
  // does.
  EXPECT_TRUE(f.run.notes.empty());
  // git that does not start: no answer, and its error as the note.
  EXPECT_EQ(f.run.rev(kRepo, "refs/heads/other"), Answer<Oid>::unanswered());
  EXPECT_EQ(f.run.notes, std::vector<std::string>{"git rev-parse failed: no such program"});
}

TEST(SquashQuestions, MergeBasesAreRemembered) {
  Fixture f;
  f.git.answer({"merge-base", "--end-of-options", kA, kB}, said("", 1));
  f.git.answer({"merge-base", "--end-of-options", kB, kA}, said(kA + "\n"));
  EXPECT_EQ(f.run.merge_base(kRepo, kA, kB), Answer<Oid>::none());
  EXPECT_EQ(f.run.merge_base(kRepo, kA, kB), Answer<Oid>::none());
  EXPECT_EQ(f.run.merge_base(kRepo, kB, kA), Answer<Oid>::of(kA));
  // Three questions but two calls: the repeated one came from the cache, so a definite no is
  // remembered too. The swapped order needed its own call.
  EXPECT_EQ(f.git.calls.size(), 2u);
  // Anything else is no answer and is asked again.
  f.git.answer({"merge-base", "--end-of-options", kA, kA}, said("", 128, "fatal"));
  EXPECT_FALSE(f.run.merge_base(kRepo, kA, kA).answered());
  EXPECT_FALSE(f.run.merge_base(kRepo, kA, kA).answered());
  // Two more calls on top of the two above, as exit code 128 left nothing in the cache.
  EXPECT_EQ(f.git.calls.size(), 4u);
}

TEST(SquashQuestions, CommonFolderOfALinkedWorktree) {
  layers::testing::TestRepository repo;
  const auto linked = repo.temp / "linked";
  repo.must({"worktree", "add", "-q", "-b", "side", linked.string()});
  SquashCache cache;
  SquashRun run(repo.temp / "trials", cache);
  const auto answer = run.common(linked);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::filesystem::canonical(repo.project / ".git"));
  // Asked from the main folder, git may give a relative path; the answers are equal only because
  // both are made canonical.
  EXPECT_EQ(run.common(repo.project), answer);
  EXPECT_EQ(run.commands.size(), 2u);
  EXPECT_EQ(run.common(linked), answer);
  // Still two commands: the repeated question for the linked folder was answered from memory.
  EXPECT_EQ(run.commands.size(), 2u);
}

TEST(SquashQuestions, RelativeCommonFolderIsJoinedOntoTheFolder) {
  test_support::TempDir temp;
  std::filesystem::create_directories(temp / "r" / ".git");
  Fixture f;
  f.git.answer({"rev-parse", "--git-common-dir"}, said(".git\n"));
  EXPECT_EQ(f.run.common(temp / "r"), Answer<std::filesystem::path>::of(std::filesystem::canonical(temp / "r" / ".git")));
  // Uses a second folder, since the answer for the first is already remembered and would hide this
  // one. A non-zero exit counts as a definite no here.
  f.git.answer({"rev-parse", "--git-common-dir"}, said("", 128));
  EXPECT_EQ(f.run.common(temp / "s"), Answer<std::filesystem::path>::none());
}

std::vector<std::string> candidate_args() {
  return {"-c", "core.quotePath=true", "-c", "diff.relative=false", "-c", "log.follow=false", "log", "--no-color",
          "--no-show-signature", "--encoding=UTF-8", "--format=%x01%H%x00%P%x00%T%x00%ct%x00%at%x00%ae%x00%an",
          "--name-only", "--no-renames", "--min-parents=1", "--max-parents=1", "--full-history", "--full-diff",
          "--max-count=500", "--end-of-options", kA + ".." + kB};
}

// Checks that the paths are passed unquoted after "--" when all limits hold, and that otherwise
// neither the separator nor any path is passed. No answers are recorded, because only the
// arguments of the one call matter.
TEST(SquashQuestions, CandidatePathLimit) {
  struct Case {
    std::string label;
    PathSet paths;
    bool limited;
    std::vector<std::string> passed;
  };
  PathSet at_limit;  // 200 paths of 8,192 bytes in all
  for (int i = 0; i < 200; ++i) {
    std::string name = fmt::format("p{:03}", i);
    // 192 names of 41 bytes and 8 of 40 make 7,872 + 320 = 8,192 bytes; the number in front keeps
    // the names distinct in the set.
    name.resize(i < 192 ? 41 : 40, 'x');
    at_limit.insert(name);
  }
  std::size_t bytes = 0;
  for (const auto& p : at_limit) bytes += p.size();
  ASSERT_EQ(bytes, 8192u);
  PathSet too_many = at_limit;
  too_many.insert("one-more");
  PathSet too_long = at_limit;
  // Swaps a 41-byte name for one of 42 bytes: still 200 paths, but 8,193 bytes, so the byte limit
  // alone is exceeded.
  too_long.erase(too_long.begin());
  too_long.insert(std::string(42, 'z'));
  const Case cases[] = {
      {"empty set", {}, true, {}},
      {"quoted tab", {"\"a\\tb\"", "plain"}, true, {"a\tb", "plain"}},
      {"bad escape", {"\"a\\xb\"", "plain"}, false, {}},
      {"at the limit", at_limit, true, {at_limit.begin(), at_limit.end()}},
      {"201 paths", too_many, false, {}},
      {"8,193 bytes", too_long, false, {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.run.candidates(kRepo, kA, kB, c.paths);
    ASSERT_EQ(f.git.calls.size(), 1u) << c.label;
    std::vector<std::string> want = candidate_args();
    if (c.limited) {
      want.emplace_back("--");
      want.insert(want.end(), c.passed.begin(), c.passed.end());
    }
    EXPECT_EQ(f.git.calls[0].args, want) << c.label;
  }
}

TEST(SquashQuestions, CandidatesThatDoNotReadAreNoAnswer) {
  Fixture f;
  // One record: commit, parent, tree, commit time 5, author time 4, mail and name, then a blank
  // line and the path. The NULs are added as single characters, because a string literal would end
  // at the first one.
  const std::string good = std::string("\x01") + kA + '\0' + kB + '\0' + kA + '\0' + "5" + '\0' + "4" + '\0' + "e" +
                           '\0' + "n" + "\n\nf.txt\n";
  auto args = candidate_args();
  args.emplace_back("--");
  args.emplace_back("f.txt");
  f.git.answer(args, said(good));
  const auto read = f.run.candidates(kRepo, kA, kB, {"f.txt"});
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].paths, PathSet{"f.txt"});
  // The first record is still good, but the second has "5x" as its commit time. One unreadable
  // record voids the whole answer, so a candidate cannot go missing unnoticed.
  f.git.answer(args, said(good + std::string("\x01") + kA + '\0' + kB + '\0' + kA + '\0' + "5x" + '\0' + "4" + '\0' +
                          "e" + '\0' + "n"));
  EXPECT_FALSE(f.run.candidates(kRepo, kA, kB, {"f.txt"}));
  f.git.answer(args, said("", 128));
  EXPECT_FALSE(f.run.candidates(kRepo, kA, kB, {"f.txt"}));
}

TEST(SquashQuestions, LayerLogArguments) {
  Fixture f;
  // 2001 is the layer log limit plus one.
  const std::vector<std::string> args{"log", "--no-color", "--no-show-signature", "--encoding=UTF-8", "-z",
                                      "--format=%H%x1f%an%x1f%ae%x1f%at%x1f%ct%x1f%B", "--max-count=2001",
                                      "--end-of-options", kA + ".." + kB};
  // The literals are split on purpose: a hex escape takes in every hex digit that follows, so
  // "\x1f" directly before "e" or "1" would be read as one longer escape.
  f.git.answer(args, said(kB + "\x1fN\x1f" + "e\x1f" + "1\x1f" + "2\x1fm\n" + '\0'));
  const auto log = f.run.layer_log(kRepo, kA, kB);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->size(), 1u);
}

}  // namespace
}  // namespace usage_squash
