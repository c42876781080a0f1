// The census's own listing of a host's terminals: straight over the current
// connection from the census's thread, not through the job loop, so that a
// busy worker does not hold the count back.
#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {

namespace body = host_wire::body;
namespace terminal = host_wire::terminal;

bool Terminals::relisting() const { return inner_->relisting.load(); }

void Terminals::relist(std::chrono::milliseconds limit) const {
  Inner& inner = *inner_;
  if (inner.relisting.exchange(true)) return;
  const std::uint64_t before = inner.listed.with([](const Listing& listing) { return listing.listings; });
  std::shared_ptr<HostClient> client = inner.client.with([&](ClientSlot& slot) -> std::shared_ptr<HostClient> {
    if (slot.generation != inner.generation.load()) return nullptr;
    return slot.client.lock();
  });
  if (client) {
    auto answer = client->request_within(body::TerminalOperation{terminal::op::List{}}, limit);
    const auto* result = answer ? std::get_if<body::TerminalOperationResult>(&*answer) : nullptr;
    const auto* terminals = result ? std::get_if<terminal::result::Terminals>(&result->payload) : nullptr;
    if (terminals != nullptr) {
      std::vector<ListedTerminal> running;
      for (const auto& info : terminals->terminals) {
        if (info.status.running()) running.push_back(ListedTerminal{info.peer_id, info.agent, info.desktop});
      }
      const bool agents = client->has_capability("terminal_agents");
      const std::uint64_t epoch = client->negotiated().host_epoch;
      inner.listed.with([&](Listing& listing) {
        // A close or a new connection's listing came meanwhile: this answer
        // may be older than what the hub holds.
        if (listing.listings != before) return;
        listing.listings += 1;
        listing.agents_reported = agents;
        listing.terminals = std::move(running);
        listing.host_epoch = epoch;
      });
    }
  }
  inner.relisting.store(false);
}

}  // namespace korvale_desktop::machines::terminal_hub
