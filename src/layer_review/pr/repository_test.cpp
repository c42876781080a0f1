// The remote, the target branch and the request's text, read from real
// repositories.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "layer_review/pr/pr.h"
#include "layers/testing/test_repository.h"

namespace layer_review::pr {
namespace {

using layers::testing::TestRepository;

// Every row builds its own repository, so remotes from one case can't leak into the next. The
// "mirror" row covers a preference that isn't among the listed remotes: `push_remote` ignores it
// without an error and goes on to "origin".
TEST(PushRemote, OriginFirstThenTheFirstListed) {
  struct Case {
    std::vector<std::string> remotes;
    std::optional<std::string> preferred;
    std::string chosen;
  };
  const Case cases[] = {
      {{"upstream", "origin"}, std::nullopt, "origin"},
      {{"upstream", "fork"}, std::nullopt, "fork"},  // git lists them sorted: fork first
      {{"upstream", "origin"}, "mirror", "origin"},
      {{"upstream", "origin"}, "upstream", "upstream"},
      {{"upstream"}, std::nullopt, "upstream"},
  };
  for (const Case& c : cases) {
    TestRepository repo;
    // The address only has to be stored: `push_remote` reads names from `git remote` and contacts
    // no host.
    for (const std::string& name : c.remotes) repo.must({"remote", "add", name, "https://h.example/o/" + name});
    auto chosen = push_remote(repo.project, c.preferred);
    ASSERT_TRUE(chosen) << chosen.error().text();
    EXPECT_EQ(*chosen, c.chosen) << c.remotes.size();
  }
}

TEST(PushRemote, NoRemoteAndNoRepository) {
  TestRepository repo;
  // The empty list is tested before the preference, so asking for "origin" here still ends in
  // `NoRemote`.
  auto none = push_remote(repo.project, "origin");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "the repository has no remote to push to; add one with `git remote add origin <address>`, then try again");

  // Here git itself fails, and that error is passed on as it is instead of being turned into
  // `NoRemote`.
  auto outside = push_remote(repo.temp / "nowhere", std::nullopt);
  ASSERT_FALSE(outside);
  EXPECT_TRUE(std::holds_alternative<layers::git::GitError>(outside.error().value)) << outside.error().text();
}

TEST(BaseBranch, RemoteHeadThenTheProjectsBranchThenMain) {
  TestRepository repo;
  repo.must({"remote", "add", "origin", "https://h.example/o/r"});
  // The checkout's own branch must never show up in a result; only the fallback folder's branch is
  // read.
  repo.must({"switch", "-q", "-c", "korvale/layer"});
  TestRepository project;  // the canvas's project folder, on main

  // No default branch recorded for the remote: the project's own branch.
  EXPECT_EQ(base_branch(repo.project, project.project, "origin"), "main");
  project.must({"switch", "-q", "-c", "trunk"});
  EXPECT_EQ(base_branch(repo.project, project.project, "origin"), "trunk");
  // A layer branch is never the target, nor a detached project.
  project.must({"switch", "-q", "-c", "korvale/other"});
  EXPECT_EQ(base_branch(repo.project, project.project, "origin"), "main");
  // With a detached HEAD, `symbolic-ref` names no branch, which leads to "main" just as a failing
  // git does for the folder below.
  project.must({"switch", "-q", "--detach"});
  EXPECT_EQ(base_branch(repo.project, project.project, "origin"), "main");
  EXPECT_EQ(base_branch(repo.project, repo.temp / "nowhere", "origin"), "main");

  // Writes only the symbolic ref; its target needn't exist, since just the name is read. The short
  // form "origin/develop" loses the prefix "origin/" and gives "develop". The project is still
  // detached, so this answer can't come from the fallback.
  repo.must({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
  EXPECT_EQ(base_branch(repo.project, project.project, "origin"), "develop");
  // Another remote's default says nothing about this one.
  EXPECT_EQ(base_branch(repo.project, project.project, "upstream"), "main");
}

TEST(PrText, OneSubjectTitlesTheRequest) {
  TestRepository repo;
  const std::string base = repo.must({"rev-parse", "HEAD"});
  auto commit = [&](const std::string& subject) {
    // The identity is given on the command line so that the commit doesn't depend on the machine's
    // git settings, and `--allow-empty` spares changing a file.
    repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", subject});
  };

  // The range `base..HEAD` is still empty, so the body is the closing text alone. Its leading
  // newline becomes the blank line after the list once there are subjects.
  auto none = pr_text(repo.project, base, "Layer one");
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_EQ(none->title, "Layer one");
  EXPECT_EQ(none->body, "\nOpened from a Korvale layer.\n");

  commit("Fix the parser");
  auto one = pr_text(repo.project, base, "Layer one");
  ASSERT_TRUE(one) << one.error().text();
  EXPECT_EQ(one->title, "Fix the parser");
  EXPECT_EQ(one->body, "- Fix the parser\n\nOpened from a Korvale layer.\n");

  // `%s` prints the subject without the message body, and `--reverse` lists the older commit
  // first. Two subjects bring the fallback title back.
  commit("Add tests\n\nWith a body that is not listed.");
  auto two = pr_text(repo.project, base, "Layer one");
  ASSERT_TRUE(two) << two.error().text();
  EXPECT_EQ(two->title, "Layer one");
  EXPECT_EQ(two->body, "- Fix the parser\n- Add tests\n\nOpened from a Korvale layer.\n");
}

TEST(PrText, UnknownRevisionIsGitsError) {
  TestRepository repo;
  // `pr_text` appends "..HEAD" to the revision, so the second value, if taken as an option, would
  // make git log write to "stolen..HEAD". That is the file looked for after the loop.
  for (const std::string since : {"no-such-revision", "--output=stolen"}) {
    auto text = pr_text(repo.project, since, "Layer");
    ASSERT_FALSE(text) << since;
    EXPECT_TRUE(text.error().text().starts_with("git log --format=%s --reverse --end-of-options"))
        << text.error().text();
  }
  // A revision that looks like an option is never read as one.
  EXPECT_FALSE(std::filesystem::exists(repo.project / "stolen..HEAD"));
}

}  // namespace
}  // namespace layer_review::pr
