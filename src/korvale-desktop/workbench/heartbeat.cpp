// The main window's periodic upkeep: every 500 ms, in a fixed order, what
// must follow background state without a gesture. Nothing here waits: a
// step that has nothing new to do costs one comparison, and the window is
// redrawn only when the save-failure notice changes.
#include <fmt/format.h>

#include <algorithm>

#include "build_info/build_info.h"
#include "host_client/provision.h"
#include "korvale-desktop/crew/accounts/sheet/sheet.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"
#include "korvale-desktop/cloud/sync/replaced.h"
#include "settings_sync/documents.h"
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/machines/terminal_hub/usage_source.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/closed_plans.h"
#include "korvale-desktop/workbench/usage_projects.h"
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"
#include "korvale-desktop/crew/accounts/sheet/sheet.h"
#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"
#include "korvale-desktop/workbench/workbench.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "model/registry.h"
#include "platform/sys/time.h"

namespace korvale_desktop::workbench {
namespace {

constexpr std::string_view kNotSaved = "Workspace was not saved: ";
// The usage statistics worker's name for this computer's own hub.
constexpr std::string_view kLocalHubKey = "local";

}  // namespace

void Workbench::start_heartbeat(gui::Cx<Workbench>& cx) {
  // Holds only a weak handle: the task ends at its first wake-up after the
  // window's workbench is gone.
  cx.app().foreground().post_after(canvas::kHeartbeat, [weak = self_, app = app_] {
    weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) {
      wb.heartbeat(cx);
      wb.start_heartbeat(cx);
    });
  });
}

void Workbench::heartbeat(gui::Cx<Workbench>& cx) {
  // A policy published since the last period: the open canvas's bridge
  // gets its raw-input rule and the closed canvases' plans go again.
  if (const std::uint64_t generation = policy_->generation(); upkeep_.policy_generation != generation) {
    upkeep_.policy_generation = generation;
    upkeep_.plans_pending = true;
    if (view_) view_->sync_bridge();
  }
  reassess_machines();
  const bool connected = hub_.state().connected();
  // A new connection of the local hub: the closed canvases' plans go again
  // and the service is lent the askpass broker (once per connection; the
  // offer also catches a reconnection between two periods).
  if (connected && !upkeep_.hub_was_connected) upkeep_.plans_pending = true;
  offer_askpass_when_connected();
  relay_upkeep();
  feed_usage_stats();
  layer_folders_->refresh_if_due(registry_.document, root_.dir,
                                 [app = app_](std::function<void()> job) { app->background().post(std::move(job)); });
  upkeep_.hub_was_connected = connected;
  if (upkeep_.plans_pending) push_closed_plans();
  show_save_failure(cx);
  tell_replaced(cx);
}

void Workbench::tell_replaced(gui::Cx<Workbench>& cx) {
  // The sheet where a document's changes are made says one lost while it
  // shows (opening it clears its message line), and only then.
  const auto accounts_sheet = sheets_->get<crew::accounts::AccountsSheet>();
  const auto roles = sheets_->get<crew::roles::RolesSheet>();
  const bool accounts_open =
      accounts_sheet && accounts_sheet.read(cx.app()).motion.state == ui_kit::motion::SheetState::Open;
  const bool roles_open = roles && roles.read(cx.app()).motion().state == ui_kit::motion::SheetState::Open;
  const bool caps_open = surface_ && surface_.read(cx.app()).caps_shown();
  const bool library_open = surface_ && surface_.read(cx.app()).library_shown();
  const auto shown = [&](std::string_view d) {
    if (d == "agent-accounts") return accounts_open;
    if (d == "agent-roles") return roles_open;
    if (d == "agent-caps") return caps_open;
    return library_open && d.starts_with(settings_sync::kArrangementPrefix);
  };
  for (const auto& kept : sync_->take_untold(shown)) {
    std::string text = cloud::sync::replaced_notice(kept);
    if (kept.name == "agent-accounts") {
      accounts_sheet.update(cx.app(), [&](crew::accounts::AccountsSheet& s, auto& scx) {
        s.message = std::move(text);
        scx.notify();
      });
    } else if (kept.name == "agent-roles") {
      roles.update(cx.app(), [&](crew::roles::RolesSheet& s, auto& scx) { s.tell(std::move(text), scx); });
    } else if (kept.name == "agent-caps") {
      surface_.update(cx.app(), [&](canvas::surface::CanvasSurface& s, auto& scx) { s.say_about_caps(std::move(text), scx); });
    } else {
      surface_.update(cx.app(), [&](canvas::surface::CanvasSurface& s, auto& scx) { s.say_in_library(std::move(text), scx); });
    }
  }
  // The sync sheet lists every one with its way back: drawn again when the
  // list changed, as nothing else would draw it.
  if (const std::uint64_t changes = sync_->replaced_changes(); changes != upkeep_.replaced_seen) {
    upkeep_.replaced_seen = changes;
    if (const auto sync_sheet = sheets_->get<cloud::sync::SyncSheet>()) sync_sheet.update(cx.app(), [](cloud::sync::SyncSheet&, auto& scx) { scx.notify(); });
  }
}

// ---- the attached machines

// A machine whose verdict changed since the last look gets its slot built
// again (a refused one held, an allowed one given back its hub) and a
// refusal goes to the audit log.
void Workbench::reassess_machines() {
  if (!view_ || view_->document().hosts.empty()) {
    upkeep_.machine_states.clear();
    return;
  }
  const auto open = canvas::attach::assess_machines(view_->document(), attach_policy());
  const auto changed = canvas::attach::changed_machines(upkeep_.machine_states, open.states);
  upkeep_.machine_states = open.states;
  const auto entry = active_entry();
  for (const auto& [key, state] : changed) {
    const auto binding = std::ranges::find(view_->document().hosts, key, &model::HostBinding::key);
    if (binding == view_->document().hosts.end()) continue;
    if (const auto* refused = std::get_if<canvas::attach::state::Refused>(&state); refused && audit_) {
      audit_(audit::Action::remote_host_refused(canvas::attach::address_of(*binding), refused->reason));
    }
    view_->machines().set_slot(key, machine_slot(*binding, state, entry ? entry->storage_id : std::string()));
  }
}

// ---- the canvases shown before, relaying on

void Workbench::relay_upkeep() {
  if (background_relays_.empty()) return;
  const std::uint64_t now_ms = sys::now_ms();
  for (auto it = background_relays_.begin(); it != background_relays_.end();) {
    const auto& [workspace_id, canvas_id] = it->first;
    const auto workspace = std::ranges::find(registry_.document.virtual_workspaces, workspace_id,
                                             &model::registry::VirtualWorkspace::id);
    // A canvas gone from the sidebar is not ticked again.
    const bool exists =
        workspace != registry_.document.virtual_workspaces.end() && find_canvas(*workspace, canvas_id) != nullptr;
    if (!exists || !it->second.tick(now_ms)) {
      it = background_relays_.erase(it);
    } else {
      ++it;
    }
  }
}

// The usage statistics worker hears of the hubs and the projects only when
// they change: one comparison each otherwise.
void Workbench::feed_usage_stats() {
  if (!upkeep_.usage_worker || !hub_.handle()) return;
  std::vector<std::pair<std::string, machines::terminal_hub::TerminalHub>> hubs;
  hubs.emplace_back(std::string(kLocalHubKey), hub_);
  for (const auto& [target, hub] : remote_hubs_) hubs.emplace_back(machines::terminal_hub::label(target), hub);
  std::vector<std::tuple<std::string, std::uint64_t, bool>> seen;
  seen.reserve(hubs.size());
  for (const auto& [key, hub] : hubs) {
    seen.emplace_back(key, hub.shared().generation.load(), hub.state().connected());
  }
  if (seen != upkeep_.usage_hubs_sent) {
    upkeep_.usage_hubs_sent = std::move(seen);
    statistics::worker::cmd::Sources sources;
    for (auto& [key, hub] : hubs) sources.sources.push_back(std::make_unique<machines::terminal_hub::HubSource>(key, hub));
    (void)stats_->send(std::move(sources));
  }

  // Projects: compared by their names and folders; the layer sets are
  // made only when the list changed.
  const auto groups = local_project_groups(registry_.document);
  std::vector<std::tuple<std::string, std::string, std::string, std::vector<std::string>>> listed;
  for (const auto& group : groups) {
    std::vector<std::string> canvas_keys;
    for (const auto* canvas : group.canvases) {
      canvas_keys.push_back(fmt::format("{}\n{}\n{}\n{}", canvas->storage_id, canvas->storage_canvas_id,
                                        canvas->project_root, canvas->attached_hosts.empty()));
    }
    listed.emplace_back(group.storage_id, group.label, group.root, std::move(canvas_keys));
  }
  if (listed == upkeep_.usage_projects_sent) return;
  std::vector<usage_layers::Project> projects;
  for (const auto& group : groups) {
    usage_layers::Project project{group.storage_id, group.label, group.root, {}};
    for (const auto* canvas : group.canvases) {
      ::layers::Layers layers(root_.dir, canvas->storage_id, canvas->storage_canvas_id, canvas->project_root);
      layers.remote_agents = !canvas->attached_hosts.empty();
      layers.beside_project = settings_->get().layers_beside_project;
      project.layers.push_back(std::move(layers));
    }
    projects.push_back(std::move(project));
  }
  upkeep_.usage_projects_sent = std::move(listed);
  (void)stats_->send(statistics::worker::cmd::Projects{std::move(projects)});
}

void Workbench::push_closed_plans() {
  // Due until the local hub is connected and writable; only then cleared.
  if (!hub_.state().connected() || hub_.shared().read_only.load()) return;
  upkeep_.plans_pending = false;
  // A machine is named by the target its hub provisioned, when it has one.
  auto target_of = [this](const model::HostBinding& binding,
                          std::string_view storage_id) -> std::optional<host_wire::relay::MachineTarget> {
    auto remote = canvas::attach::machine_binding(binding, storage_id);
    if (!remote) return std::nullopt;
    machines::terminal_hub::RemoteTarget target = remote_target(*remote);
    std::optional<machines::terminal_hub::RemoteTarget> provisioned;
    if (const auto hub = remote_hubs_.find(target); hub != remote_hubs_.end()) provisioned = hub->second.provisioned_target();
    if (provisioned) {
      target = std::move(*provisioned);
    } else if (auto* ssh = std::get_if<machines::terminal_hub::remote_target::Ssh>(&target);
               ssh && ssh->server == machines::terminal_hub::kDefaultServer) {
      // Not reached yet this run: this build's server where it installs it,
      // never the bare name no far shell knows.
      ssh->server = host_client::remote::installed_server(build_info::version());
    }
    return canvas::attach::plan_target(binding, target);
  };
  const auto policy = attach_policy();
  for (auto& closed : closed_plans({.registry = registry_.document,
                                    .root = root_,
                                    .open = open_entry_,
                                    .policy = policy,
                                    .target_of = target_of,
                                    .desktop_id = desktop_id_,
                                    .now_ms = sys::now_ms(),
                                    .forbid_raw_input = policy_->effective().forbids_raw_input()})) {
    // Not waited for: a plan the host did not keep goes again after the
    // next reconnection or policy change.
    (void)hub_.relay(machines::terminal_hub::relay_call::Plan{std::move(closed.layer), std::move(closed.plan)});
  }
}

// ---- the save-failure notice

void Workbench::show_save_failure(gui::Cx<Workbench>& cx) {
  std::optional<std::string> wanted;
  {
    std::lock_guard lock(write_failures_->mu);
    // The smallest failing path's text while any remains.
    if (!write_failures_->by_path.empty()) wanted = fmt::format("{}{}", kNotSaved, write_failures_->by_path.begin()->second);
  }
  if (wanted == save_failure_notice_) return;
  save_failure_notice_ = std::move(wanted);
  cx.notify();
}

}  // namespace korvale_desktop::workbench
