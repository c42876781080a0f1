// The git version gate and the lock-file names: tables of answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layer_review/merge/merge.h"
#include "test_support/test_support.h"

namespace layer_review::merge {
namespace {

namespace fs = std::filesystem;

struct VersionCase {
  std::string answer;
  std::uint32_t major;
  std::uint32_t minor;
  // Empty when the version must pass.
  std::optional<std::string> refused;  // the version text given back
};

TEST(GitVersion, PassesFromTheMinimumOn) {
  // Numbers are compared as numbers, so 2.9.1 is older than 2.38. Only the first two runs of
  // digits count: the 146 in the Apple text is ignored, yet the refusal gives the whole text back.
  // Text without digits reads as 0.0 and passes only a minimum of 0.0.
  const VersionCase cases[] = {
      {"git version 2.38.0", 2, 38, std::nullopt},
      {"git version 2.37.5\n", 2, 38, "2.37.5"},
      {"git version 2.39.3 (Apple Git-146)", 2, 38, std::nullopt},
      {"git version 2.39.3 (Apple Git-146)", 2, 40, "2.39.3 (Apple Git-146)"},
      {"git version 3.0", 2, 38, std::nullopt},
      {"git version 2.9.1", 2, 38, "2.9.1"},
      {"no digits here", 2, 38, "no digits here"},
      {"no digits here", 0, 0, std::nullopt},
      {"  2.45.1.windows.1  ", 2, 38, std::nullopt},
      {"git version 99999999999.1", 2, 38, "99999999999.1"},  // too large counts as 0
      {"git version 2", 2, 38, "2"},
      {"", 0, 1, ""},
  };
  for (const VersionCase& c : cases) {
    auto got = version_at_least(c.answer, c.major, c.minor);
    if (!c.refused) {
      EXPECT_TRUE(got) << c.answer;
    } else {
      ASSERT_FALSE(got) << c.answer;
      // as() gives null for another kind of error, so this must stop the test before the next line
      // dereferences it.
      ASSERT_TRUE(got.error().as<MergeError::OldGit>()) << c.answer;
      EXPECT_EQ(got.error().as<MergeError::OldGit>()->version, *c.refused);
    }
  }
}

// A stand-in git that answers "version" as an older git would.
struct StandInGit {
  // Declared before program, whose initializer uses it.
  test_support::TempDir dir;
  fs::path program = dir / "git";
  explicit StandInGit(const std::string& body) {
    test_support::write_file(program, "#!/bin/sh\n" + body);
    fs::permissions(program, fs::perms::owner_all);
  }
  // The runner refers to the script by path, so the StandInGit must outlive the runner's use.
  layers::git::Git runner() const {
    layers::git::Git git(dir.path());
    git.program = program.string();
    return git;
  }
};

TEST(GitVersion, TheGateRefusesAnOlderGitWithItsText) {
  StandInGit old("echo 'git version 2.37.5'\n");
  auto refused = check_git(old.runner());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Test the merge needs git 2.38 or newer (this computer has 2.37.5)");

  StandInGit fine("echo 'git version 2.38.1'\n");
  EXPECT_TRUE(check_git(fine.runner()));

  // A failing command keeps its own error text, and its output is never read as a version.
  StandInGit broken("echo 'bad' >&2; exit 3\n");
  auto failed = check_git(broken.runner());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "git version failed: bad");

  // This computer's own git is new enough.
  EXPECT_TRUE(check_git(fine.dir.path()));
}

TEST(Lockfile, OnlyTheElevenNamesExactly) {
  // Six of the names stand for the eleven, with and without folders in front. The refusals show
  // that the whole file name must match: a further suffix, a capital letter or a bare "lock" is
  // not enough, and a trailing slash leaves no file name after it.
  const std::pair<std::string, bool> cases[] = {
      {"web/package-lock.json", true},
      {"go.sum", true},
      {"a/b/Cargo.lock", true},
      {"pnpm-lock.yaml", true},
      {"bun.lockb", true},
      {"uv.lock", true},
      {"composer.lock.orig", false},
      {"Yarn.lock", false},
      {"yarn.lock/", false},
      {"", false},
      {"lock", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_lockfile(path), expected) << path;
}

}  // namespace
}  // namespace layer_review::merge
