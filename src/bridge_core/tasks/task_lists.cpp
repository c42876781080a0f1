#include "bridge_core/ids.h"
#include "bridge_core/tasks/task_flow.h"

// The lists of tasks: a peer's own for `korvale tasks`, and the desktop's
// queue view of what waits between its terminals.
namespace bridge_core {

Outcome TaskFlow::list_tasks(uint64_t peer) const {
  const std::string me = terminal_id(peer);
  bw::WireResponse::Tasks answer;
  for (const auto& r : store().records) {
    if (r.delivery.sender != me && r.delivery.recipient != me) continue;
    auto row = r.summary();
    // Queued for its machine, which cannot be reached now.
    if (const auto* why = notes_.why_waiting(r)) row.forwarded->waiting = *why;
    answer.tasks.push_back(std::move(row));
  }
  answer.names = peers_.names_in(answer);
  return reply(std::move(answer));
}

std::vector<hw::QueuedTask> TaskFlow::queued() const {
  std::vector<hw::QueuedTask> out;
  for (const auto& r : store().records) {
    // Pending here, or carried to another machine and not answered yet.
    const bool carried =
        r.forwarded_to && !r.result && store().current(r) && r.delivery.state != bw::TaskState::Pending;
    if (r.delivery.state != bw::TaskState::Pending && !carried) continue;
    const auto sender = parse_terminal_id(r.delivery.sender);
    const auto recipient = parse_terminal_id(r.delivery.recipient);
    if (!sender || !recipient) continue;
    out.push_back({r.delivery.id, *sender, *recipient, r.delivery.created_at_ms, r.delivery.held, carried});
  }
  return out;
}

}  // namespace bridge_core
