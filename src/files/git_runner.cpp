/*
 * Runs git as a child process and turns what it did into a value or a GitError. The calls are
 * layered: run() goes through output(), which goes through output_capped(), where the process is
 * started. A failed exit becomes an error only in run(); the other two hand it back as an output
 * with success false.
 */
#include "files/internal/git_runner.h"

#include "platform/sys/process.h"
#include "store/path_text.h"

namespace files::internal {

namespace {

std::string joined(const std::vector<std::string>& args) {
  std::string out = "git";
  for (const auto& a : args) out += " " + a;
  return out;
}

}  // namespace

std::string trim(std::string_view text) {
  // Bytes are compared directly, not through isspace, whose answer depends on the locale and which
  // is undefined for negative char values.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::expected<GitOutput, GitError> Git::output_capped(const std::vector<std::string>& args, std::size_t cap) const {
  sys::Command command;
  command.program = "git";
  command.args = args;
  command.cwd = folder_.string();
  command.env = {
      {"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_LITERAL_PATHSPECS", "1"}, {"LC_ALL", "C"}};
  command.stdin_mode = sys::StdinMode::Null;
  command.output_cap = cap;
  command.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(time_limit);
  auto ran = sys::run(command);
  if (!ran) return std::unexpected(GitError{joined(args), "could not run git: " + ran.error().text()});
  // Checked before the output is built, so what a killed git had printed is never taken for an
  // answer.
  if (ran->timed_out) {
    return std::unexpected(GitError{joined(args), "timed out after " + std::to_string(time_limit.count()) + " s"});
  }
  GitOutput out;
  out.truncated = ran->stdout_truncated;
  // A cap can cut through a multi-byte character, so capped output stays as raw bytes for the
  // caller to cut at a record boundary.
  out.out = out.truncated ? std::move(ran->stdout_data) : store::lossy_utf8(ran->stdout_data);
  out.err = store::lossy_utf8(ran->stderr_data);
  out.success = ran->status.success();
  return out;
}

std::expected<GitOutput, GitError> Git::output(const std::vector<std::string>& args) const {
  return output_capped(args, std::numeric_limits<std::size_t>::max());
}

std::expected<std::string, GitError> Git::run(const std::vector<std::string>& args) const {
  auto out = output(args);
  if (!out) return std::unexpected(out.error());
  if (!out->success) return std::unexpected(GitError{joined(args), trim(out->err)});
  return trim(out->out);
}

}  // namespace files::internal
