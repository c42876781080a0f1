/*
 * Compares each root's stored head mark with a fresh reading to find checkouts that moved.
 */
#include "korvaled/server/checkout_watch.h"

namespace korvaled::server {

ports::PortResult<void> CheckoutWatches::watch(const std::string& root, const std::filesystem::path& folder) {
  // Only new roots meet the limit: with 32 watched, a known one still passes.
  if (!watched_.contains(root) && watched_.size() >= kMost) {
    return std::unexpected(ports::not_found("this connection watches as many checkouts as it may"));
  }
  auto dirs = files::git_dirs_of(folder);
  if (!dirs) return std::unexpected(ports::not_found("the project folder is not in a git checkout"));
  auto mark = files::head_mark(*dirs);
  watched_.insert_or_assign(root, Watched{std::move(*dirs), std::move(mark)});
  return {};
}

std::vector<std::string> CheckoutWatches::moved() {
  std::vector<std::string> roots;
  for (auto& [root, watched] : watched_) {
    auto now = files::head_mark(watched.dirs);
    if (now == watched.mark) continue;
    // Replacing the mark reports a move once; several between two looks count as one.
    watched.mark = std::move(now);
    roots.push_back(root);
  }
  return roots;
}

}  // namespace korvaled::server
