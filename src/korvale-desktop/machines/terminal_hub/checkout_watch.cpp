// The checkouts whose moves a host is asked to tell of: asked again of
// every new connection's host, and read as the count of moves the
// connection's reader has seen, so a move the host told before an answer is
// counted before that answer is read.
#include <algorithm>

#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

// Asks `client`'s host to watch `root`; on its yes, the root counts as
// watched by connection `generation` (kept one past it: the first
// connection's generation is 0, which means none).
void ask_watch(const std::shared_ptr<Inner>& inner, HostClient& client, const std::string& root,
               std::uint64_t generation) {
  if (!client.has_capability("checkout_moves")) return;
  if (auto watched = client.watch_checkout(root); !watched) {
    diag::debug(kLog, "checkout moves not told", {{"root", root}, {"error", watched.error().text()}});
    return;
  }
  inner->checkouts.with([&](auto& roots) {
    // A later connection's yes is never overwritten by an earlier one's.
    if (const auto found = roots.find(root); found != roots.end()) {
      found->second = std::max(found->second, generation + 1);
    }
  });
}

}  // namespace

void CanvasNews::watch_checkout(const std::string& root) const {
  const bool fresh = inner_->checkouts.with([&](auto& roots) { return roots.try_emplace(root, 0).second; });
  if (!fresh) return;
  const ClientSlot slot = inner_->client.copy();
  auto client = slot.client.lock();
  if (!client) return;  // asked when the next connection starts
  (void)inner_->connection_threads->spawn(
      "korvale-checkout-watch",
      [inner = inner_, client, root, generation = slot.generation] { ask_watch(inner, *client, root, generation); });
}

void CanvasNews::watch_checkouts_again(HostClient& client, std::uint64_t generation) const {
  std::vector<std::string> roots;
  inner_->checkouts.with([&](auto& watched) {
    for (auto& [root, agreed] : watched) {
      agreed = 0;
      roots.push_back(root);
    }
  });
  for (const auto& root : roots) ask_watch(inner_, client, root, generation);
}

std::optional<CheckoutTold> CanvasNews::checkout_told(const std::string& root) const {
  const std::uint64_t agreed = inner_->checkouts.with([&](auto& roots) -> std::uint64_t {
    const auto found = roots.find(root);
    return found == roots.end() ? 0 : found->second;
  });
  if (agreed == 0) return std::nullopt;
  const ClientSlot slot = inner_->client.copy();
  auto client = slot.client.lock();
  if (!client || slot.generation + 1 != agreed) return std::nullopt;
  return CheckoutTold{slot.generation, client->checkout_moves()};
}

}  // namespace korvale_desktop::machines::terminal_hub
