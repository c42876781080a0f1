// Writing "remote-agents.json": what each remote machine runs of this
// desktop's agents, so that the next start can show them "as last seen".
#include "diag/logging.h"
#include "korvale-desktop/crew/census/counter.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/time.h"

namespace korvale_desktop::crew::census {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::census";

std::vector<census::Agent> agents_of(const std::vector<Counted>& rows, std::string_view source) {
  std::vector<census::Agent> agents;
  for (const Counted& row : rows) {
    if (row.remembered || row.source != source) continue;
    agents.push_back(census::Agent{row.peer, row.agent, row.title, row.canvas});
  }
  return agents;
}

}  // namespace

void AgentCounter::persist() const {
  const auto folder = shared_->state_folder.copy();
  if (!folder) return;
  // Held to the end: two persists never interleave, and the comparison with
  // the bytes last written is exact.
  auto last_written = shared_->last_written.lock();
  const std::uint64_t now = sys::now_ms();

  const auto in_use = shared_->in_use.copy();
  shared_->remembered.with([&](census::HostMap& hosts) { census::keep(hosts, now, in_use); });

  const std::vector<Counted> rows = entries();
  const census::HostMap earlier = shared_->remembered.copy();
  census::HostMap hosts = earlier;
  const auto targets = shared_->targets.copy();
  const auto needed_the_user = shared_->needed_the_user.copy();

  for (const Entry& entry : shared_->hubs.copy()) {
    const auto target = targets.find(entry.key);
    if (target == targets.end()) continue;  // this computer is never remembered
    const auto epoch = entry.hub.listed().host_epoch;
    if (!epoch) continue;  // nothing heard yet: what was remembered stays
    auto agents = agents_of(rows, "daemon:" + std::to_string(*epoch));
    const bool connected = entry.hub.state().connected();
    const auto prior_it = earlier.find(entry.key);
    const census::HostSet* prior =
        prior_it != earlier.end() && prior_it->second.host_epoch == *epoch ? &prior_it->second : nullptr;
    if (agents.empty()) {
      hosts.erase(entry.key);
      continue;
    }
    // While the hub is away with the same service, the machine keeps when
    // it was last seen and whether it asked for the user.
    const bool kept = prior != nullptr && !connected;
    hosts.insert_or_assign(entry.key,
                           census::HostSet{
                               .target = target->second,
                               .seen_at = kept ? prior->seen_at : now,
                               .host_epoch = *epoch,
                               .needs_user = needed_the_user.contains(target->second.machine()) ||
                                             (kept && prior->needs_user),
                               .agents = std::move(agents),
                           });
  }
  census::keep(hosts, now, in_use);

  std::string bytes = census::encode(std::move(hosts));
  if (bytes == *last_written) return;
  if (auto written = sys::write_private(*folder / census::kFileName, bytes); !written) {
    diag::warn(kLog, "remote agents as last seen: not written", {{"error", written.error().text()}});
    return;
  }
  *last_written = std::move(bytes);
}

}  // namespace korvale_desktop::crew::census
