// The canvas's one open question and what its answers do: accepting runs
// its action, a second answer runs its own, Escape drops it. Only a host-copy
// conflict leaves something behind when put off: its host revision, so that
// the same conflict is not asked again.
#include <fmt/format.h>

#include <algorithm>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/canvas/machines/service_restart.h"
#include "korvale-desktop/canvas/pending/pending.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {

const std::optional<Pending>& CanvasView::pending() const { return impl_->pending; }

void CanvasView::ask(Pending question) {
  impl_->pending = std::move(question);
  if (deps_->redraw) deps_->redraw();
}

void CanvasView::resolve_pending(bool accept) {
  auto asked = std::exchange(impl_->pending, std::nullopt);
  if (!asked) return;
  if (accept) {
    run_pending(std::move(asked->action));
    return;
  }
  if (auto* asker = std::get_if<pending_action::Answer>(&asked->action)) {
    if (asker->answer) asker->answer(false);
  }
  if (const auto* conflict = std::get_if<pending_action::AdoptHostCopy>(&asked->action)) {
    host_copy_->put_off(conflict->revision);
    notice_ = fmt::format("Not in step with {}: both copies changed. Open the canvas again to choose.", host_name());
  }
  if (deps_->redraw) deps_->redraw();
}

void CanvasView::choose_second() {
  auto asked = std::exchange(impl_->pending, std::nullopt);
  if (!asked) return;
  if (asked->second) {
    run_pending(std::move(asked->second->second));
  } else if (deps_->redraw) {
    deps_->redraw();
  }
}

void CanvasView::run_pending(PendingAction action) {
  namespace act = pending_action;
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::DeleteNodes>) {
          for (const NodeId id : a.stops) {
            if (const auto* node = document().find_node(id)) impl_->stopped_jobs[id] = node->title;
          }
          apply(std::move(a.commands));
        } else if constexpr (std::is_same_v<A, act::RestartAgent>) {
          // The node may have gone while the question stood.
          if (document().find_node(a.node)) agents_->restarts().restart_as(a.node, agents::restarts::Restart::plain());
        } else if constexpr (std::is_same_v<A, act::DetachMachine>) {
          detach_machine(a.machine);
        } else if constexpr (std::is_same_v<A, act::EndService>) {
          end_service(a.machine, a.pid);
        } else if constexpr (std::is_same_v<A, act::AdoptHostCopy>) {
          // The copy given up is kept first; without it, nothing is replaced.
          if (host_copy_->set_aside(model::workspace::to_value(document()), "this-copy", a.revision)) {
            host_copy_->adopt(a.revision, std::move(a.document));
          }
        } else if constexpr (std::is_same_v<A, act::KeepMine>) {
          if (host_copy_->set_aside(a.host_copy, "host-copy", a.revision)) host_copy_->keep_mine();
        } else if constexpr (std::is_same_v<A, act::Answer>) {
          if (a.answer) a.answer(true);
        }
      },
      static_cast<PendingAction::variant&>(action));
  if (deps_->redraw) deps_->redraw();
}

void CanvasView::request_restart(NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr || node->kind != model::NodeKind::Terminal) return;
  if (!agents_->running(id)) {
    agents_->restarts().restart_as(id, agents::restarts::Restart::plain());
    return;
  }
  impl_->pending =
      Pending{.title = fmt::format("Restart {}?", node->title),
              .detail = "The program running in it will be stopped and started again with its current settings.",
              .accept_label = "Restart (Enter)",
              .action = pending_action::RestartAgent{id}};
  if (deps_->redraw) deps_->redraw();
}

// The detach command first: a machine whose detach was refused keeps its
// terminals running. Only then are the terminals of its nodes closed on its
// hub, the machine let go of, and the window told (take_detached).
void CanvasView::detach_machine(const std::string& machine) {
  std::vector<NodeId> on_machine;
  for (const auto& node : document().nodes) {
    if (node.host == machine) on_machine.push_back(node.id);
  }
  auto [result, events] = Impl::apply_command(*this, app_core::command::DetachHost{machine}, Impl::Follow::Nothing);
  if (!result) {
    show_notice(result.error().to_string());
    return;
  }
  const auto hub = machines_->hub_of(machine);
  agents_->machine_detached(on_machine, hub);
  if (const auto* removed = std::get_if<app_core::ok::HostDetached>(&*result)) {
    const std::string address = attach::address_of(removed->binding);
    const bool shared = std::any_of(document().hosts.begin(), document().hosts.end(),
                                    [&](const model::HostBinding& b) { return attach::address_of(b) == address; });
    machines_->remove(machine);
    // A new topology revision goes out without the machine.
    relaying_->resync_bridge();
    impl_->detached.push_back({.key = machine, .address = address, .still_attached = shared});
  }
  if (!hub) {
    show_notice(fmt::format("Detached {}. Agents already running on {} keep running there; stop them on {}", machine,
                            machine, machine));
  }
  diag::info(kLog, "machine detached",
             {{"machine", machine}, {"nodes", on_machine.size()}, {"closed", hub.has_value()}});
  controller_.sync(document());
  agents_->sync_terminals();
}

std::vector<surface::MachineDetached> CanvasView::take_detached() { return std::exchange(impl_->detached, {}); }

// The hub's ending flag goes up before the end job, so that the banner
// says the service restarts from the moment the user accepted. Without a
// pid the service is asked to restart itself, terminals or not.
void CanvasView::end_service(const std::optional<std::string>& machine, std::optional<std::uint32_t> pid) {
  // Looked up again: the machine may have gone while the user read.
  const auto hub = service_restart_->hub_of(machine);
  if (!hub) {
    diag::warn(kLog, "terminal service not ended: the machine has no hub", {{"machine", machine.value_or("")}});
    return;
  }
  if (!pid) {
    diag::info(kLog, "restarting the terminal service", {{"machine", machine.value_or("")}});
    hub->restart_service(true);
    return;
  }
  diag::info(kLog, "ending the terminal service", {{"pid", *pid}, {"machine", machine.value_or("")}});
  hub->end_service(*pid);
}

}  // namespace korvale_desktop::canvas
