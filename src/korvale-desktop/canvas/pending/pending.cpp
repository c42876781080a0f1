// The canvas's one open question and what its answers do: accepting runs
// its action, a second answer runs its own, Escape drops it. Only a host-copy
// conflict leaves something behind when put off: its host revision, so that
// the same conflict is not asked again.
#include <fmt/format.h>

#include <algorithm>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/canvas/machines/service_restart.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::canvas {
namespace {

constexpr std::string_view kLog = "canvas";

}  // namespace

PendingActions::PendingActions(PendingDeps deps) : deps_(std::move(deps)) {}

void PendingActions::ask(Pending question) {
  question_ = std::move(question);
  redraw();
}

void PendingActions::resolve(bool accept) {
  auto asked = std::exchange(question_, std::nullopt);
  if (!asked) return;
  if (accept) {
    run(std::move(asked->action));
    return;
  }
  if (auto* asker = std::get_if<pending_action::Answer>(&asked->action)) {
    if (asker->answer) asker->answer(false);
  }
  if (const auto* conflict = std::get_if<pending_action::AdoptHostCopy>(&asked->action)) {
    deps_.host_copy.put_off(conflict->revision);
    deps_.set_notice(
        fmt::format("Not in step with {}: both copies changed. Open the canvas again to choose.", deps_.host_name()));
  }
  redraw();
}

void PendingActions::choose_second() {
  auto asked = std::exchange(question_, std::nullopt);
  if (!asked) return;
  if (asked->second) {
    run(std::move(asked->second->second));
  } else {
    redraw();
  }
}

void PendingActions::run(PendingAction action) {
  namespace act = pending_action;
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::DeleteNodes>) {
          for (const model::NodeId id : a.stops) {
            if (const auto* node = document().find_node(id)) stopped_jobs_[id] = node->title;
          }
          deps_.apply(std::move(a.commands));
        } else if constexpr (std::is_same_v<A, act::RestartAgent>) {
          // The node may have gone while the question stood.
          if (document().find_node(a.node)) {
            deps_.agents.restarts().restart_as(a.node, agents::restarts::Restart::plain());
          }
        } else if constexpr (std::is_same_v<A, act::DetachMachine>) {
          detach_machine(a.machine);
        } else if constexpr (std::is_same_v<A, act::EndService>) {
          end_service(a.machine, a.pid);
        } else if constexpr (std::is_same_v<A, act::AdoptHostCopy>) {
          // The copy given up is kept first; without it, nothing is replaced.
          if (deps_.host_copy.set_aside(model::workspace::to_value(document()), "this-copy", a.revision)) {
            deps_.host_copy.adopt(a.revision, std::move(a.document));
          }
        } else if constexpr (std::is_same_v<A, act::KeepMine>) {
          if (deps_.host_copy.set_aside(a.host_copy, "host-copy", a.revision)) deps_.host_copy.keep_mine();
        } else if constexpr (std::is_same_v<A, act::Answer>) {
          if (a.answer) a.answer(true);
        }
      },
      static_cast<PendingAction::variant&>(action));
  redraw();
}

void PendingActions::request_restart(model::NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr || node->kind != model::NodeKind::Terminal) return;
  if (!deps_.agents.running(id)) {
    deps_.agents.restarts().restart_as(id, agents::restarts::Restart::plain());
    return;
  }
  question_ =
      Pending{.title = fmt::format("Restart {}?", node->title),
              .detail = "The program running in it will be stopped and started again with its current settings.",
              .accept_label = "Restart",
              .action = pending_action::RestartAgent{id}};
  redraw();
}

// The detach command first: a machine whose detach was refused keeps its
// terminals running. Only then are the terminals of its nodes closed on its
// hub, the machine let go of, and the window told (take_detached).
void PendingActions::detach_machine(const std::string& machine) {
  std::vector<model::NodeId> on_machine;
  for (const auto& node : document().nodes) {
    if (node.host == machine) on_machine.push_back(node.id);
  }
  auto [result, events] = deps_.dispatch(app_core::command::DetachHost{machine});
  if (!result) {
    deps_.show_notice(result.error().to_string());
    return;
  }
  const auto hub = deps_.machines.hub_of(machine);
  deps_.agents.machine_detached(on_machine, hub);
  if (const auto* removed = std::get_if<app_core::ok::HostDetached>(&*result)) {
    const std::string address = attach::address_of(removed->binding);
    const bool shared = std::any_of(document().hosts.begin(), document().hosts.end(),
                                    [&](const model::HostBinding& b) { return attach::address_of(b) == address; });
    deps_.machines.remove(machine);
    // A new topology revision goes out without the machine.
    deps_.resync_bridge();
    detached_.push_back({.key = machine, .address = address, .still_attached = shared});
  }
  if (!hub) {
    deps_.show_notice(fmt::format("Detached {}. Agents already running on {} keep running there; stop them on {}",
                                  machine, machine, machine));
  }
  diag::info(kLog, "machine detached",
             {{"machine", machine}, {"nodes", on_machine.size()}, {"closed", hub.has_value()}});
  deps_.controller.sync(document());
  deps_.agents.sync_terminals();
}

std::vector<surface::MachineDetached> PendingActions::take_detached() { return std::exchange(detached_, {}); }

// The hub's ending flag goes up before the end job, so that the banner
// says the service restarts from the moment the user accepted. Without a
// pid the service is asked to restart itself, terminals or not.
void PendingActions::end_service(const std::optional<std::string>& machine, std::optional<std::uint32_t> pid) {
  // Looked up again: the machine may have gone while the user read.
  const auto hub = deps_.service_restart.hub_of(machine);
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
