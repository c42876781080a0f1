/*
 * Runs the real git in a temporary folder and turns a failed command into a gtest failure. The
 * constructor creates no repository, so a test calls init first, then write and commit_all.
 */
#pragma once

// A git repository in a temporary folder for the tests: git runs with no
// user or system configuration and with its own identity, so nothing of
// the machine's git set-up takes part.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace files::testing {

class GitRepo {
 public:
  // With /dev/null as the global file git reads an empty configuration. Nothing there can supply
  // an identity, so both author and committer are given.
  GitRepo()
      : no_global_("GIT_CONFIG_GLOBAL", "/dev/null"),
        no_system_("GIT_CONFIG_NOSYSTEM", "1"),
        author_("GIT_AUTHOR_NAME", "Test"),
        author_mail_("GIT_AUTHOR_EMAIL", "test@example.com"),
        committer_("GIT_COMMITTER_NAME", "Test"),
        committer_mail_("GIT_COMMITTER_EMAIL", "test@example.com") {}

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return dir_ / child; }

  // Runs in the repository's folder unless `cwd` is given. Failures are recorded with EXPECT, so
  // the test carries on; a git that could not be run yields an empty Output. `args` needs at least
  // the subcommand, which the failure message names.
  sys::Output git(std::vector<std::string> args, const std::filesystem::path& cwd = {}) const {
    sys::Command command;
    command.program = "git";
    command.args = std::move(args);
    command.cwd = (cwd.empty() ? dir_.path() : cwd).string();
    auto out = sys::run(command);
    EXPECT_TRUE(out.has_value());
    if (!out) return {};
    EXPECT_TRUE(out->status.success()) << command.args.front() << ": " << out->stderr_data;
    return *out;
  }

  // Naming the branch keeps tests independent of git's default.
  void init() const { git({"init", "-q", "-b", "main", "."}); }
  void write(const std::filesystem::path& relative, const std::string& bytes) const {
    test_support::write_file(dir_ / relative, bytes);
  }
  // Needs a change to commit: git exits with an error when there is none, which fails the test.
  void commit_all(const std::string& message = "commit") const {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

 private:
  test_support::TempDir dir_;
  test_support::ScopedEnv no_global_;
  test_support::ScopedEnv no_system_;
  test_support::ScopedEnv author_;
  test_support::ScopedEnv author_mail_;
  test_support::ScopedEnv committer_;
  test_support::ScopedEnv committer_mail_;
};

}  // namespace files::testing
