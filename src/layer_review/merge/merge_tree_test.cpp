// Trial merges on real repositories, and what merge-tree's answers mean,
// read from a stand-in git that prints them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "layer_review/merge/merge.h"
#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layer_review::merge {
namespace {

namespace fs = std::filesystem;
using layers::testing::TestRepository;

// A repository whose branches each change files of the first commit.
struct Repo {
  TestRepository repo;
  // Members are built in declaration order, so repo exists by the time this call runs. Each branch
  // made below forks from this commit, which makes it the merge base of any two of them.
  std::string base = repo.must({"rev-parse", "HEAD"});

  // A commit on a new branch from the first commit with `files` written.
  std::string branch(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    // Starting from base, not from whatever is checked out, keeps the branches siblings: none
    // contains another's changes.
    repo.must({"checkout", "-q", "-b", name, base});
    for (const auto& [path, text] : files) repo.write(path, text);
    repo.must({"add", "-A"});
    // The identity is given on the command line, so the commit needs no name or e-mail from the
    // git configuration.
    repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", name});
    const std::string commit = repo.must({"rev-parse", "HEAD"});
    // Returning to main keeps state() independent of which branch was made last.
    repo.must({"checkout", "-q", "main"});
    return commit;
  }
  // HEAD's commit id followed by the porcelain status: a moved HEAD or a changed, staged or
  // untracked file alters the string, so comparing two of them shows whether a merge touched the
  // checkout.
  std::string state() const { return repo.must({"rev-parse", "HEAD"}) + repo.must({"status", "--porcelain"}); }
};

TEST(MergeChain, LayersTouchingDifferentFilesMergeOneAfterAnother) {
  Repo r;
  const std::string a = r.branch("a", {{"a.txt", "a\n"}});
  const std::string b = r.branch("b", {{"b.txt", "b\n"}});
  // Taken after the branches are made, because making them adds to the branch list compared at the
  // end.
  const std::string before = r.state();
  const std::string branches = r.repo.must({"branch", "--list"});

  auto chain = merge_chain(r.repo.project, {{"Base", r.base}, {"Layer A", a}, {"Layer B", b}});
  ASSERT_TRUE(chain) << chain.error().text();
  const auto* merged = std::get_if<Merged>(&*chain);
  ASSERT_NE(merged, nullptr);
  // The commit and the tree are reported separately and must agree: the cause search runs the
  // commit but recognises repeated merges by the tree.
  EXPECT_EQ(r.repo.must({"rev-parse", merged->head + "^{tree}"}), merged->tree);
  EXPECT_EQ(r.repo.must({"show", merged->head + ":a.txt"}), "a");
  EXPECT_EQ(r.repo.must({"show", merged->head + ":b.txt"}), "b");
  // The last merge has the previous link of the chain as first parent and the layer's own commit
  // as second. Both author and committer carry the merge identity, not the user's.
  EXPECT_EQ(r.repo.must({"show", "-s", "--format=%an <%ae>|%cn <%ce>|%s|%P", merged->head}),
            "Korvale <merge-test@korvale.invalid>|Korvale <merge-test@korvale.invalid>|Korvale merge test: with "
            "Layer B|" +
                r.repo.must({"rev-parse", merged->head + "^1"}) + " " + b);
  // One step back along the first parent is the merge of A, whose parents are base and a. Base
  // starts the chain as it is and gets no merge commit of its own.
  EXPECT_EQ(r.repo.must({"show", "-s", "--format=%s|%P", merged->head + "^1"}),
            "Korvale merge test: with Layer A|" + r.base + " " + a);
  // Nothing but the object database changed.
  EXPECT_EQ(r.state(), before);
  EXPECT_EQ(r.repo.must({"branch", "--list"}), branches);
}

TEST(MergeChain, OnePartMergesNothingAndNoPartIsAnError) {
  Repo r;
  // With a single part the head is that part's own commit, and no synthetic commit is made.
  auto one = merge_chain(r.repo.project, {{"Base", r.base}});
  ASSERT_TRUE(one) << one.error().text();
  EXPECT_EQ(*one, Chain(Merged{r.base, r.repo.must({"rev-parse", "HEAD^{tree}"})}));

  auto none = merge_chain(r.repo.project, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "git merge-tree gave no answer: nothing to merge");

  // Forty hex digits have the form of an id but name no object here. With one part nothing is
  // merged, so the failure comes from resolving the tree and is a GitError, not a NoAnswer.
  auto missing = merge_chain(r.repo.project, {{"Base", std::string(40, 'e')}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(std::holds_alternative<layers::git::GitError>(missing.error().value));
  EXPECT_TRUE(missing.error().text().starts_with("git rev-parse " + std::string(40, 'e') + "^{tree} failed: "))
      << missing.error().text();

  // merge_tree rejects the leading dash before it starts git, which would otherwise read the text
  // as an option.
  auto option = merge_chain(r.repo.project, {{"Base", r.base}, {"Odd", "--help"}});
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error().text(), "git merge-tree gave no answer: \"--help\" is not a revision");
}

TEST(MergeChain, TwoLayersEditingTheSameLineConflict) {
  Repo r;
  // a.txt changes on this branch alone, so it merges cleanly; the expected conflicts below
  // therefore name README.md only.
  const std::string a = r.branch("a", {{"README.md", "# one\n"}, {"a.txt", "a\n"}});
  const std::string b = r.branch("b", {{"README.md", "# two\n"}});
  const std::string c = r.branch("c", {{"README.md", "# three\n"}});
  const std::string before = r.state();
  const std::vector<Part> parts = {{"Base", r.base}, {"A", a}, {"B", b}};

  auto chain = merge_chain(r.repo.project, parts);
  ASSERT_TRUE(chain) << chain.error().text();
  // The 2 is an index into parts: Base is 0, A at 1 merges cleanly because it descends from Base,
  // and B at 2 collides with the chain that already holds A's line.
  EXPECT_EQ(*chain, Chain(Conflict{{"README.md"}, 2}));

  auto pairs = conflicting_pairs(r.repo.project, parts);
  ASSERT_TRUE(pairs) << pairs.error().text();
  // Base against A and Base against B are tried too, but merging a commit with its own descendant
  // cannot conflict, so one pair of the three is left.
  EXPECT_EQ(*pairs, (std::vector<PairConflict>{{"A", "B", {"README.md"}}}));

  // Every pair i < j, in order.
  auto all = conflicting_pairs(r.repo.project, {{"A", a}, {"B", b}, {"C", c}});
  ASSERT_TRUE(all) << all.error().text();
  // Three parts give the pairs 0-1, 0-2 and 1-2. A conflict in one pair does not keep the later
  // ones from being tried.
  EXPECT_EQ(*all, (std::vector<PairConflict>{
                      {"A", "B", {"README.md"}}, {"A", "C", {"README.md"}}, {"B", "C", {"README.md"}}}));
  // Conflicting merges must leave the checkout alone as well, with no conflict markers written
  // into README.md.
  EXPECT_EQ(r.state(), before);
}

// A stand-in git that prints a given answer and exits as told.
struct Answer {
  std::string out;
  std::string err;
  // Either "exit N" or "kill -9 $$", with which the shell kills itself and so leaves no exit
  // status.
  std::string exit;  // shell words ending the script
};

std::expected<MergeAnswer, MergeError> answered(const Answer& answer) {
  test_support::TempDir dir;
  // The answers go through files because they may hold NUL bytes, which a shell script cannot
  // carry in its words.
  test_support::write_file(dir / "out", answer.out);
  test_support::write_file(dir / "err", answer.err);
  const fs::path program = dir / "git";
  test_support::write_file(
      program, "#!/bin/sh\ncat \"$(dirname \"$0\")/out\"\ncat \"$(dirname \"$0\")/err\" >&2\n" + answer.exit + "\n");
  // The script can be started as a program only with the execute right.
  fs::permissions(program, fs::perms::owner_all);
  layers::git::Git git(dir.path());
  git.program = program.string();
  return merge_tree(git, "HEAD", "other");
}

TEST(MergeTree, GitsAnswersAreReadAsTheyStand) {
  const std::string sha1(40, 'a');
  // Capital letters and digits exercise the other ranges of is_hex, and 64 is the second length
  // accepted.
  const std::string sha256 = std::string(32, 'F') + std::string(32, '0');
  using std::string_literals::operator""s;
  struct Case {
    Answer answer;
    std::expected<MergeAnswer, std::string> expected;
  };
  // The s suffix keeps the NUL bytes inside the literals. A 39-digit id and one ending in g are no
  // tree ids, so even exit 0 gives no answer, and with an empty standard error the detail falls
  // back to the exit status. Repeats collapse only side by side: a, a, b becomes a, b, while a, b,
  // a stays three. File names keep their blanks, and empty chunks are skipped. A valid id with
  // exit 2 is still no answer.
  const Case cases[] = {
      {{sha1 + "\n", "", "exit 0"}, Clean{sha1}},
      {{sha256 + "\0"s, "", "exit 0"}, Clean{sha256}},
      {{sha1.substr(1) + "\n", "", "exit 0"}, std::unexpected("git merge-tree gave no answer: exit Some(0)")},
      {{std::string(39, 'a') + "g\n", "", "exit 0"}, std::unexpected("git merge-tree gave no answer: exit Some(0)")},
      {{sha1 + "\0a.txt\0a.txt\0b.txt\0"s, "", "exit 1"}, Conflicts{{"a.txt", "b.txt"}}},
      {{sha1 + "\0a.txt\0b.txt\0a.txt\0"s, "", "exit 1"}, Conflicts{{"a.txt", "b.txt", "a.txt"}}},
      {{sha1 + "\0"s, "", "exit 1"}, Conflicts{}},
      {{sha1 + "\0 spaced name \0\0"s, "", "exit 1"}, Conflicts{{" spaced name "}}},
      {{"", "", "exit 128"}, std::unexpected("git merge-tree gave no answer: exit Some(128)")},
      {{"", "  fatal: not a valid object\n", "exit 128"},
       std::unexpected("git merge-tree gave no answer: fatal: not a valid object")},
      {{sha1 + "\n", "", "exit 2"}, std::unexpected("git merge-tree gave no answer: exit Some(2)")},
      {{sha1 + "\n", "", "kill -9 $$"}, std::unexpected("git merge-tree gave no answer: exit None")},
  };
  for (const Case& c : cases) {
    auto got = answered(c.answer);
    if (c.expected) {
      ASSERT_TRUE(got) << c.answer.exit << ": " << got.error().text();
      EXPECT_EQ(*got, *c.expected) << c.answer.exit;
    } else {
      ASSERT_FALSE(got) << c.answer.exit;
      EXPECT_TRUE(std::holds_alternative<MergeError::NoAnswer>(got.error().value));
      EXPECT_EQ(got.error().text(), c.expected.error());
    }
  }
}

TEST(MergeTree, AGitThatDoesNotStartIsAGitError) {
  test_support::TempDir dir;
  layers::git::Git git(dir.path());
  // Nothing was written into the fresh folder, so this path names no program and the start itself
  // fails.
  git.program = (dir / "absent").string();
  auto got = merge_tree(git, "HEAD", "other");
  ASSERT_FALSE(got);
  // The error leaves merge_tree through TRY before read_answer runs, so it keeps its GitError
  // kind.
  EXPECT_TRUE(std::holds_alternative<layers::git::GitError>(got.error().value));
  EXPECT_TRUE(
      got.error().text().starts_with("git merge-tree --write-tree --name-only --no-messages -z HEAD other "
                                     "failed: "))
      << got.error().text();
}

}  // namespace
}  // namespace layer_review::merge
