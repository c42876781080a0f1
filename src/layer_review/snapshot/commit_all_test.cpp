/*
 * Runs commit_all on a real repository and asks git afterwards what was recorded. commit_all reads
 * the user's configuration, so the fixture first redirects the places git looks for it and sets an
 * identity in the repository itself. The tests cover a commit that succeeds, one git refuses
 * because nothing changed, and one a hook refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "layer_review/snapshot/snapshot.h"
#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layer_review {
namespace {

using layers::testing::TestRepository;

class CommitAll : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.must({"config", "user.name", "Layer Owner"});
    repo.must({"config", "user.email", "owner@example.invalid"});
  }
  // Must stay above home, whose initializer uses repo.temp: members are built in the order they
  // are declared.
  TestRepository repo;
  // The user's configuration is read: a home of the test's own keeps this
  // machine's settings out of it.
  test_support::ScopedEnv home{"HOME", (repo.temp / "home").string()};
  // Set to a path, either of these two variables would lead git to a configuration outside HOME.
  test_support::ScopedEnv xdg{"XDG_CONFIG_HOME", nullptr};
  test_support::ScopedEnv global{"GIT_CONFIG_GLOBAL", nullptr};
};

TEST_F(CommitAll, CommitsEverythingAsTheUserAndAnswersTheNewHead) {
  const std::string before = repo.must({"rev-parse", "HEAD"});
  repo.write("README.md", "# app\nmore\n");
  repo.write("new.txt", "n\n");
  // The message starts like an option on purpose. It travels as a separate argument after "-m", so
  // git takes it as the value and the subject comes out unchanged.
  auto head = commit_all(repo.project, "-m looks like an option");
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(*head, repo.must({"rev-parse", "HEAD"}));
  EXPECT_EQ(repo.must({"rev-parse", "HEAD^"}), before);
  EXPECT_EQ(repo.must({"log", "-1", "--format=%an <%ae>|%s"}), "Layer Owner <owner@example.invalid>|-m looks like an option");
  EXPECT_EQ(repo.must({"status", "--porcelain"}), "");
}

TEST_F(CommitAll, CleanCheckoutGivesGitsOwnWords) {
  auto head = commit_all(repo.project, "nothing");
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().command, "commit");
  // Git prints this on standard output, so it also shows that the report isn't limited to standard
  // error.
  EXPECT_NE(head.error().detail.find("nothing to commit"), std::string::npos) << head.error().detail;
  EXPECT_TRUE(head.error().text().starts_with("git commit failed: "));
}

TEST_F(CommitAll, RefusingHookIsReportedWithTheLastTwelveLines) {
  repo.write(".git/hooks/pre-commit", "#!/bin/sh\nfor n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do echo \"hook line $n\" >&2; done\nexit 1\n");
  // Git skips a hook that isn't executable, and the commit would then succeed.
  std::filesystem::permissions(repo.project / ".git/hooks/pre-commit", std::filesystem::perms::owner_all);
  const std::string before = repo.must({"rev-parse", "HEAD"});
  repo.write("new.txt", "n\n");
  auto head = commit_all(repo.project, "refused");
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().command, "commit");
  std::string expected;
  for (int n = 4; n <= 15; ++n) expected += (n > 4 ? "\n" : "") + std::string("hook line ") + std::to_string(n);
  EXPECT_EQ(head.error().detail, expected);
  EXPECT_EQ(repo.must({"rev-parse", "HEAD"}), before);
  // The staging stays in the index.
  EXPECT_EQ(repo.must({"diff", "--cached", "--name-only"}), "new.txt");
}

}  // namespace
}  // namespace layer_review
