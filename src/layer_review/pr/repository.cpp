// What the caller puts together before opening a request, read from the
// checkout with git: the remote to push to, the branch to target, and the
// request's title and body.
#include <algorithm>

#include <fmt/format.h>

#include "layer_review/pr/pr.h"
#include "platform/errors/try.h"
#include "platform/text/lines.h"
#include "platform/text/utf8.h"

namespace layer_review::pr {

namespace {

// Layer branches are never a request's target.
constexpr std::string_view kLayerBranchPrefix = "korvale/";
constexpr std::string_view kBodyEnd = "\nOpened from a Korvale layer.\n";

std::vector<std::string> non_blank_lines(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string_view line : text::lines(text)) {
    if (!text::trim(line).empty()) kept.emplace_back(line);
  }
  return kept;
}

}  // namespace

std::expected<std::string, PrError> push_remote(const std::filesystem::path& folder,
                                                const std::optional<std::string>& preferred) {
  auto listed = TRY(layers::git::Git(folder).run({"remote"}));
  std::vector<std::string> names;
  for (const std::string& line : non_blank_lines(listed)) names.emplace_back(text::trim(line));
  if (names.empty()) return std::unexpected(PrError{PrError::NoRemote{}});
  auto listed_name = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  if (preferred && listed_name(*preferred)) return *preferred;
  if (listed_name("origin")) return std::string("origin");
  return names.front();
}

std::string base_branch(const std::filesystem::path& checkout, const std::filesystem::path& fallback,
                        std::string_view remote) {
  // The remote's default branch, as the last clone or `remote set-head`
  // recorded it.
  const std::string prefix = fmt::format("{}/", remote);
  auto remote_head = layers::git::Git(checkout).run(
      {"symbolic-ref", "--quiet", "--short", fmt::format("refs/remotes/{}/HEAD", remote)});
  if (remote_head && remote_head->starts_with(prefix) && remote_head->size() > prefix.size()) {
    return remote_head->substr(prefix.size());
  }
  // Else the branch the project itself is on, unless that is a layer's.
  auto project_branch = layers::git::Git(fallback).run({"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (project_branch && !project_branch->empty() && !project_branch->starts_with(kLayerBranchPrefix)) {
    return *project_branch;
  }
  return "main";
}

std::expected<PrText, layers::git::GitError> pr_text(const std::filesystem::path& folder, std::string_view since,
                                                     std::string_view fallback_title) {
  // The range comes after --end-of-options: a revision recorded somewhere
  // that began with "-" must not become an option of git log.
  auto log = TRY(layers::git::Git(folder).run(
      {"log", "--format=%s", "--reverse", "--end-of-options", fmt::format("{}..HEAD", since)}));
  const std::vector<std::string> subjects = non_blank_lines(log);
  PrText out;
  out.title = subjects.size() == 1 ? subjects.front() : std::string(fallback_title);
  for (const std::string& subject : subjects) out.body += fmt::format("- {}\n", subject);
  out.body += kBodyEnd;
  return out;
}

}  // namespace layer_review::pr
