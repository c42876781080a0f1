// A commit of everything a checkout holds now, made through a temporary
// index so that the checkout's own index, branch and files stay as they are.
#include "layer_review/snapshot/snapshot.h"

#include <chrono>

#include "layer_review/snapshot/temp_index.h"
#include "platform/errors/try.h"

namespace layer_review {
namespace {

using layers::git::Git;
using layers::git::GitError;

constexpr auto kSnapshotLimit = std::chrono::seconds(120);

// Writes go to the temporary index and to new objects only: none of the
// commands it runs (add, read-tree, write-tree, commit-tree) moves a
// reference, and the index named is never the checkout's.
Git snapshot_runner(const std::filesystem::path& checkout, const std::filesystem::path& index) {
  Git git = Git(checkout)
                .env("GIT_INDEX_FILE", index.string())
                .env("GIT_AUTHOR_NAME", std::string(kSnapshotName))
                .env("GIT_AUTHOR_EMAIL", std::string(kSnapshotEmail))
                .env("GIT_COMMITTER_NAME", std::string(kSnapshotName))
                .env("GIT_COMMITTER_EMAIL", std::string(kSnapshotEmail));
  git.timeout = kSnapshotLimit;
  return git;
}

// The checkout's index copied in, so that "add -A" only looks at files whose
// stat data changed. False when any step fails (then nothing is left at the
// temporary path).
bool seed_from_checkout(const Git& plain, const Git& snapshot, const std::filesystem::path& checkout,
                        const std::filesystem::path& index) {
  auto printed = plain.run({"rev-parse", "--git-path", "index"});
  if (!printed) return false;
  const std::filesystem::path own = std::filesystem::path(*printed).is_absolute() ? std::filesystem::path(*printed)
                                                                                  : checkout / *printed;
  if (!snapshot_files::copy_index(own, index)) return false;
  if (snapshot.run({"add", "-A"})) return true;
  std::error_code ignored;
  std::filesystem::remove(index, ignored);
  return false;
}

}  // namespace

std::expected<std::string, GitError> snapshot(const std::filesystem::path& checkout) {
  return snapshot(checkout, std::filesystem::temp_directory_path());
}

std::expected<std::string, GitError> snapshot(const std::filesystem::path& checkout,
                                              const std::filesystem::path& temp_root) {
  const Git plain(checkout);
  auto head = TRY(plain.run({"rev-parse", "HEAD"}));

  auto index = snapshot_files::TempIndex::make(temp_root);
  if (!index) return std::unexpected(GitError{"snapshot", index.error().text()});
  const Git git = snapshot_runner(checkout, index->path());

  if (!seed_from_checkout(plain, git, checkout, index->path())) {
    TRY(git.run({"read-tree", "HEAD"}));
    TRY(git.run({"add", "-A"}));
  }
  auto tree = TRY(git.run({"write-tree"}));
  auto head_tree = TRY(git.run({"rev-parse", "HEAD^{tree}"}));
  if (tree == head_tree) return head;
  return git.run({"commit-tree", tree, "-p", head, "-m", std::string(kSnapshotMessage)});
}

}  // namespace layer_review
