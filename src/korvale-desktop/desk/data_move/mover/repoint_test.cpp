/*
 * Tests the manifest rewriting on plain text and then the whole re-pointing with a real git
 * repository. The first test compares exact output, because member order and layout are part of
 * the result. The second makes a worktree, copies its folder, deletes the old one and checks both
 * the manifest and git's own view. It needs a git program that can be started by name.
 */
#include <gtest/gtest.h>

#include "korvale-desktop/desk/data_move/mover/copy.h"
#include "korvale-desktop/desk/data_move/mover/repoint.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::data_move {
namespace {

namespace fs = std::filesystem;

TEST(DataMoveRepoint, RewritesOnlyWorkingDirectoriesBelowTheOldFolder) {
  struct Case {
    std::string manifest;
    // Empty when the manifest must be left alone, which covers paths outside the folder as well as
    // text of the wrong shape.
    std::optional<std::string> repointed;
  };
  const std::vector<Case> cases = {
      {R"({"version":1,"layers":[{"name":"a","working_directory":"/d/k/worktrees/a","base":"main"}],"z":true})",
       "{\n  \"version\": 1,\n  \"layers\": [\n    {\n      \"name\": \"a\",\n      \"working_directory\": "
       "\"/n/worktrees/a\",\n      \"base\": \"main\"\n    }\n  ],\n  \"z\": true\n}"},
      // Whole components only: "/d/k2" is not below "/d/k".
      {R"({"layers":[{"working_directory":"/d/k2/worktrees/a"}]})", std::nullopt},
      {R"({"layers":[{"working_directory":"/d/k"}]})", "{\n  \"layers\": [\n    {\n      \"working_directory\": \"/n\"\n    }\n  ]\n}"},
      {R"({"layers":[{"working_directory":"/elsewhere/d/k/a"}]})", std::nullopt},
      {R"({"layers":[{"working_directory":7},"text",{"name":"no dir"}]})", std::nullopt},
      {R"({"layers":{}})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    // The slash at the end of "/d/k/" must make no difference: if it were kept, the case with
    // exactly "/d/k" would not match.
    auto out = repointed_manifest(c.manifest, "/d/k/", "/n");
    EXPECT_EQ(out ? std::optional(out->text) : std::nullopt, c.repointed) << c.manifest;
  }
  auto two = repointed_manifest(
      R"({"layers":[{"working_directory":"/d/k/a"},{"working_directory":"/x"},{"working_directory":"/d/k/b"}]})",
      "/d/k", "/n");
  ASSERT_TRUE(two);
  // "/x" lies elsewhere and is missing here, while the other two keep the order of their layers.
  EXPECT_EQ(two->checkouts, (std::vector<std::string>{"/n/a", "/n/b"}));
}

std::string git(const fs::path& dir, std::vector<std::string> args) {
  sys::Command command;
  command.program = "git";
  command.args = {"-C", dir.string()};
  command.args.insert(command.args.end(), args.begin(), args.end());
  // Keeps the machine's git settings out of the test and gives the commit an identity, without
  // which it can fail.
  command.env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_AUTHOR_NAME", "t"},
                 {"GIT_AUTHOR_EMAIL", "t@example.com"}, {"GIT_COMMITTER_NAME", "t"},
                 {"GIT_COMMITTER_EMAIL", "t@example.com"}};
  command.timeout = std::chrono::seconds(30);
  auto out = sys::run(command);
  // A failure is reported with git's own error output, or with the start error if there was no
  // run; the helper then still returns, so the test goes on.
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_data : out.error().text());
  return out ? out->stdout_data : "";
}

TEST(DataMoveRepoint, CopiedWorktreeIsRepairedInItsNewPlace) {
  test_support::TempDir tmp;
  const fs::path project = tmp / "project";
  const fs::path old_folder = tmp / "k";
  // The new name begins with the old one, so a bare prefix test would also match paths that have
  // already been moved.
  const fs::path new_folder = tmp / "k2";
  fs::create_directories(project);
  git(project, {"init", "-q", "-b", "main"});
  test_support::write_file(project / "readme", "hi");
  git(project, {"add", "readme"});
  // A worktree on a new branch needs a commit to start from.
  git(project, {"commit", "-q", "-m", "first"});
  const fs::path checkout = old_folder / "worktrees" / "w1" / "main" / "layer-1";
  // git now records the checkout's absolute path in the project, and the checkout gets a ".git"
  // file leading back to the project. The copy carries that file along, but the project's record
  // still names the old place.
  git(project, {"worktree", "add", "-q", "-b", "layer-1", checkout.string()});
  test_support::write_file(old_folder / "worktrees" / "w1" / "main" / "manifest.json",
                           R"({"layers":[{"id":"layer-1","working_directory":")" + checkout.string() + R"("}]})");

  fs::create_directories(new_folder);
  Copied copied;
  walk(old_folder, old_folder, copy_tree(old_folder, new_folder, copied));
  ASSERT_EQ(copied.error, std::nullopt);
  // With the old checkout gone, nothing below can succeed by still using it.
  fs::remove_all(old_folder);  // as the cleanup will
  repoint_layers(old_folder, new_folder);

  const fs::path moved = new_folder / "worktrees" / "w1" / "main" / "layer-1";
  EXPECT_EQ(test_support::read_text(new_folder / "worktrees" / "w1" / "main" / "manifest.json"),
            "{\n  \"layers\": [\n    {\n      \"id\": \"layer-1\",\n      \"working_directory\": \"" + moved.string() +
                "\"\n    }\n  ]\n}");
  // The project's record of the worktree names the new place, and git works in it.
  EXPECT_NE(git(project, {"worktree", "list", "--porcelain"}).find("worktree " + fs::canonical(moved).string()),
            std::string::npos);
  // Shows the other direction: from the new place git finds the project and the branch that was
  // checked out.
  EXPECT_EQ(git(moved, {"rev-parse", "--abbrev-ref", "HEAD"}), "layer-1\n");
}

}  // namespace
}  // namespace korvale_desktop::desk::data_move
