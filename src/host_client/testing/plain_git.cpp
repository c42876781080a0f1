/*
 * Runs git once in a given folder, cut off from system and user configuration, and returns its
 * standard output, or an error text when the run fails or git exits with a failure.
 */
#include "host_client/testing/plain_git.h"

#include <chrono>

#include "platform/sys/process.h"

namespace host_client::testing {

std::expected<std::string, std::string> plain_git(const std::filesystem::path& dir, std::vector<std::string> args) {
  sys::Command command;
  command.program = "git";
  command.args = {"-C", dir.string()};
  command.args.insert(command.args.end(), args.begin(), args.end());
  // With both configuration sources off, git finds no identity for a commit, so one is given here.
  command.env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"GIT_AUTHOR_NAME", "t"},     {"GIT_AUTHOR_EMAIL", "t@example.com"},
                 {"GIT_COMMITTER_NAME", "t"},  {"GIT_COMMITTER_EMAIL", "t@example.com"}};
  command.timeout = std::chrono::seconds(30);
  auto out = sys::run(command);
  if (!out) return std::unexpected(out.error().text());
  if (!out->status.success()) return std::unexpected(out->stderr_data);
  return out->stdout_data;
}

}  // namespace host_client::testing
