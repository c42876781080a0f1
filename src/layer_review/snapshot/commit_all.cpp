// All of a checkout's work committed on its branch, as the user's own git
// would commit it.
#include <chrono>

#include "layer_review/snapshot/snapshot.h"
#include "platform/errors/try.h"
#include "platform/text/lines.h"
#include "platform/text/utf8.h"

namespace layer_review {
namespace {

using layers::git::Git;
using layers::git::GitError;

constexpr auto kCommitLimit = std::chrono::seconds(600);
constexpr size_t kReportLines = 12;

void append_lines(std::vector<std::string_view>& lines, std::string_view text) {
  for (std::string_view line : text::lines(text::trim(text))) lines.push_back(line);
}

// The last lines of what git said: why the commit was refused.
std::string report_tail(const layers::git::GitOutput& output) {
  std::vector<std::string_view> lines;
  append_lines(lines, output.stderr_text);
  append_lines(lines, output.stdout_text);
  const size_t first = lines.size() > kReportLines ? lines.size() - kReportLines : 0;
  std::string out;
  for (size_t k = first; k < lines.size(); ++k) {
    if (k > first) out.push_back('\n');
    out += lines[k];
  }
  return out;
}

}  // namespace

std::expected<std::string, GitError> commit_all(const std::filesystem::path& checkout, std::string_view message) {
  // The user's configuration: their identity, hooks and excludes, as a
  // commit from their own shell would have.
  Git git(checkout);
  git.user_config = true;
  TRY(git.run({"add", "-A"}));
  Git committer = git;
  committer.timeout = kCommitLimit;
  // Hooks may start children of their own: a time-out ends them all.
  committer.own_group = true;
  auto committed = TRY(committer.output({"commit", "-m", std::string(message)}));
  if (!committed.success) return std::unexpected(GitError{"commit", report_tail(committed)});
  return git.run({"rev-parse", "HEAD"});
}

}  // namespace layer_review
