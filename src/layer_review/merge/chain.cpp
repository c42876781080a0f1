// Several parts merged one after another, and the pairs that collide.
#include <fmt/format.h>

#include "layer_review/merge/merge.h"
#include "platform/errors/try.h"

namespace layer_review::merge {

namespace {

// Set as the timeout of the runner, in place of its default.
constexpr auto kMergeLimit = std::chrono::seconds(600);

}  // namespace

// commit-tree needs an author and a committer. Setting both here makes the merges independent of
// the user's git configuration.
layers::git::Git merge_runner(const std::filesystem::path& folder) {
  layers::git::Git git = layers::git::Git(folder)
                             .env("GIT_AUTHOR_NAME", std::string(kMergeName))
                             .env("GIT_AUTHOR_EMAIL", std::string(kMergeEmail))
                             .env("GIT_COMMITTER_NAME", std::string(kMergeName))
                             .env("GIT_COMMITTER_EMAIL", std::string(kMergeEmail));
  git.timeout = kMergeLimit;
  return git;
}

// Merges each part into the result of those before it and stops at the first conflict, giving the
// index of the part that did not fit. With one part, the result is that commit and its tree.
std::expected<Chain, MergeError> merge_chain(const std::filesystem::path& folder, const std::vector<Part>& parts) {
  if (parts.empty()) return std::unexpected(MergeError{MergeError::NoAnswer{"nothing to merge"}});
  const layers::git::Git git = merge_runner(folder);
  std::string head = parts.front().commit;
  // rev-parse would take a leading "-" as an option.
  if (head.empty() || head.starts_with('-')) {
    return std::unexpected(MergeError{MergeError::NoAnswer{fmt::format("\"{}\" is not a revision", head)}});
  }
  auto first_tree = TRY(git.run({"rev-parse", head + "^{tree}"}));
  std::string tree = std::move(first_tree);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto answer = TRY(merge_tree(git, head, parts[i].commit));
    if (auto* conflicts = std::get_if<Conflicts>(&answer)) return Conflict{std::move(conflicts->files), i};
    std::string merged = std::get<Clean>(answer).tree;
    // Writes a commit object without moving a branch. Both parents are recorded so that the next
    // merge finds its base through the history of either side.
    auto commit = TRY(git.run({"commit-tree", merged, "-p", head, "-p", parts[i].commit, "-m",
                               fmt::format("Korvale merge test: with {}", parts[i].label)}));
    head = std::move(commit);
    tree = std::move(merged);
  }
  return Merged{std::move(head), std::move(tree)};
}

// Tests the parts directly against each other, not against a chain, so a conflict does not hide
// later ones. Three parts take three merges: 0 with 1, 0 with 2, and 1 with 2. Fewer than two give
// an empty list.
std::expected<std::vector<PairConflict>, MergeError> conflicting_pairs(const std::filesystem::path& folder,
                                                                       const std::vector<Part>& parts) {
  const layers::git::Git git = merge_runner(folder);
  std::vector<PairConflict> pairs;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      auto answer = TRY(merge_tree(git, parts[i].commit, parts[j].commit));
      if (auto* conflicts = std::get_if<Conflicts>(&answer)) {
        pairs.push_back({parts[i].label, parts[j].label, std::move(conflicts->files)});
      }
    }
  }
  return pairs;
}

}  // namespace layer_review::merge
