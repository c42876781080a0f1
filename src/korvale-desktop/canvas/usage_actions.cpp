// What the usage panel's running-agents list and caps editor do: stopping
// an agent of any machine, and changing a cap.
#include <fmt/format.h>

#include "korvale-desktop/agent_count/running_row.h"
#include "korvale-desktop/canvas/view_port.h"
#include "platform/sys/time.h"

namespace korvale_desktop::canvas {

void ViewPort::stop_listed(const agent_count::Counted& row) {
  if (row.canvas) {
    stop_counted(row);
    return;
  }
  // Nothing on a canvas says what it is doing: the user confirms first.
  const agent_count::RunningRow texts = agent_count::running_row(row, sys::now_ms());
  std::weak_ptr<ViewPort> weak = weak_from_this();
  view_->ask(Pending{
      .title = fmt::format("Stop this {} agent?", texts.title),
      .detail = fmt::format(
          "It isn't on any canvas: its project or node was removed. It runs on {}. Stopping it ends whatever it is "
          "doing.",
          row.label),
      .accept_label = "Stop (Enter)",
      .action = pending_action::Answer{[weak, row](bool accept) {
        if (auto port = weak.lock(); port && accept) port->stop_counted(row);
      }},
  });
}

void ViewPort::stop_counted(const agent_count::Counted& row) {
  auto stopping = agent_count::stop_agent(usage_.census, row);
  if (!stopping) {
    view_->show_notice("It had already stopped");
    return;
  }
  last_stop_ = std::move(stopping);
  if (usage_.audit) usage_.audit(audit::Action::agent_stopped(row.agent, row.canvas.value_or(""), row.label));
  // This canvas's node of it says it was stopped from the list and is not
  // started again.
  if (view_->node_of_peer(row.peer)) view_->sync_terminals();
}

std::optional<uint32_t> ViewPort::cap(std::string_view program) const {
  return usage_.caps ? usage_.caps->cap(program) : caps::cap(program);
}

void ViewPort::set_cap(std::string_view program, std::optional<uint32_t> cap) {
  caps_notice_ = usage_.caps ? usage_.caps->set(program, cap) : caps::set(program, cap);
  if (view_->holds_launches()) view_->sync_terminals();
}

}  // namespace korvale_desktop::canvas
