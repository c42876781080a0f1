#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "bridge_core/contracts.h"
#include "bridge_core/ids.h"
#include "bridge_core/tasks/task_flow.h"

// A task as typed into its recipient, withdrawing there the tasks a cancel
// left behind. Most programs record a cancelled turn (a question denied,
// Esc at work) in the history they send their model: the denied call and
// that it was refused. Some keep only its prompt, as the user's last
// message with no answer, and send the next prompt joined to it; a model
// that reads both then does both, and asks again for what was just denied.
namespace bridge_core {
namespace {

namespace hwa = host_wire::attention;

// The agent kinds whose programs keep a cancelled turn's prompt and
// nothing else of it.
constexpr std::array<std::string_view, 1> kKeepCancelledPrompts{"gemini_cli"};

bool keeps_cancelled_prompts(const std::optional<std::string>& kind) {
  return kind && std::ranges::find(kKeepCancelledPrompts, *kind) != kKeepCancelledPrompts.end();
}

}  // namespace

std::vector<std::string> TaskFlow::cancelled_tasks(BridgeHost& host, uint64_t node) const {
  if (!keeps_cancelled_prompts(peers_.kind_of(node))) return {};
  const auto status = host.attention(node);
  if (!status || status->state != hwa::State::Idle || status->reason != hwa::kInterrupted) return {};
  // The open tasks typed into this start of the program before it was
  // interrupted: their senders were told so, and the tasks stay open.
  const std::string recipient = terminal_id(node);
  const auto run = host.terminal_run(node);
  std::vector<std::string> ids;
  for (const auto& r : store().records) {
    const auto& d = r.delivery;
    if (!store().current(r) || r.result || d.state != bw::TaskState::Delivered || d.recipient != recipient) continue;
    // One typed in the interruption's own millisecond was typed over it.
    if (!d.delivered_at_ms || *d.delivered_at_ms >= status->since_ms || r.delivered_run != run) continue;
    ids.push_back(d.id);
  }
  return ids;
}

std::string TaskFlow::task_text(BridgeHost& host, const bw::TaskDelivery& delivery, std::string_view sender_label,
                                std::optional<uint32_t> round_limit, uint64_t target) const {
  std::string text = contracts::format(delivery, sender_label, round_limit);
  // After the task's own words, which must stay first: the program's hook
  // reports a prompt that way, and its turn is known by them.
  for (const auto& id : cancelled_tasks(host, target)) {
    text += fmt::format(
        "\n\n[korvale] Task {} was stopped by the user (your question was denied, or Esc was "
        "pressed); do not work on it again unless you are asked to.",
        id);
  }
  return text;
}

}  // namespace bridge_core
