// The main window's periodic upkeep: every 500 ms, in a fixed order, what
// must follow background state without a gesture. Nothing here waits: a
// step that has nothing new to do costs one comparison, and the window is
// redrawn only when the save-failure notice changes.
#include <fmt/format.h>

#include <algorithm>

#include "build_info/build_info.h"
#include "host_client/provision.h"
#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/canvas/periodic/periodic_work.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/cloud/sync/offer_text.h"
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"
#include "korvale-desktop/crew/accounts/sheet/sheet.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"
#include "korvale-desktop/machines/terminal_hub/relay_call.h"
#include "korvale-desktop/machines/terminal_hub/usage/usage_source.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/census/census.h"
#include "korvale-desktop/workbench/upkeep/closed_plans.h"
#include "korvale-desktop/workbench/upkeep/upkeep.h"
#include "korvale-desktop/workbench/usage_projects/usage_projects.h"
#include "model/registry.h"
#include "platform/sys/time.h"
#include "settings_sync/documents.h"

namespace korvale_desktop::workbench {
namespace {

constexpr std::string_view kNotSaved = "Workspace was not saved: ";
// The usage statistics worker's name for this computer's own hub.
constexpr std::string_view kLocalHubKey = "local";

// A file's size and modification time, empty when it cannot be read: what
// changes whenever it is written.
std::string file_stamp(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return {};
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return {};
  return fmt::format("{} {}", size, time.time_since_epoch().count());
}

}  // namespace

void Upkeep::start(gui::App& app) {
  // Reaches the window only while it lasts: the task ends at its first
  // wake-up after the window's workbench is gone.
  app.foreground().post_after(canvas::kHeartbeat, [back = back_, app = &app] {
    back(*app, [](Upkeep& upkeep, gui::App& in) {
      upkeep.heartbeat(in);
      upkeep.start(in);
    });
  });
}

void Upkeep::heartbeat(gui::App& app) {
  const auto& hub = deps_.hub;
  // A policy published since the last period: the open canvas's bridge
  // gets its raw-input rule and the closed canvases' plans go again.
  if (const std::uint64_t generation = deps_.policy->generation(); state_.policy_generation != generation) {
    state_.policy_generation = generation;
    state_.plans_pending = true;
    deps_.shown.machines().sync_bridge();
  }
  reassess_machines();
  const bool connected = hub.state().connected();
  // A new connection of the local hub: the closed canvases' plans go again
  // and the service is lent the askpass broker (once per connection; the
  // offer also catches a reconnection between two periods).
  if (connected && !state_.hub_was_connected) state_.plans_pending = true;
  deps_.askpass->offer_when_connected(hub);
  relay_upkeep();
  feed_usage_stats();
  deps_.layer_folders->refresh_if_due(
      deps_.registry.document(), deps_.root.dir,
      [app = &app](std::function<void()> job) { app->background().post(std::move(job)); });
  state_.hub_was_connected = connected;
  if (state_.plans_pending) push_closed_plans();
  show_save_failure(app);
  tell_replaced(app);
}

void Upkeep::tell_replaced(gui::App& app) {
  const auto& sheets = *sheets_;
  ShownActs& shown_acts = deps_.shown.acts();
  auto& sync = *deps_.sync;
  // The sheet where a document's changes are made says one lost while it
  // shows (opening it clears its message line), and only then.
  const auto accounts_sheet = sheets.get<crew::accounts::AccountsSheet>();
  const auto roles = sheets.get<crew::roles::RolesSheet>();
  const bool accounts_open =
      accounts_sheet && accounts_sheet.read(app).motion.state == ui_kit::motion::SheetState::Open;
  const bool roles_open = roles && roles.read(app).motion().state == ui_kit::motion::SheetState::Open;
  const bool caps_open = shown_acts.caps_shown(app);
  const bool library_open = shown_acts.library_shown(app);
  const auto shown = [&](std::string_view d) {
    if (d == "agent-accounts") return accounts_open;
    if (d == "agent-roles") return roles_open;
    if (d == "agent-caps") return caps_open;
    return library_open && d.starts_with(settings_sync::kArrangementPrefix);
  };
  for (const auto& kept : sync.take_untold(shown)) {
    std::string text = cloud::sync::replaced_notice(kept);
    if (kept.name == "agent-accounts") {
      accounts_sheet.update(app, [&](crew::accounts::AccountsSheet& s, auto& scx) {
        s.message = std::move(text);
        scx.notify();
      });
    } else if (kept.name == "agent-roles") {
      roles.update(app, [&](crew::roles::RolesSheet& s, auto& scx) { s.tell(std::move(text), scx); });
    } else if (kept.name == "agent-caps") {
      shown_acts.say_about_caps(std::move(text), app);
    } else {
      shown_acts.say_in_library(std::move(text), app);
    }
  }
  // The sync sheet lists every one with its way back: drawn again when the
  // list changed, as nothing else would draw it.
  if (const std::uint64_t changes = sync.offer_changes(); changes != state_.offers_seen) {
    state_.offers_seen = changes;
    if (const auto sync_sheet = sheets.get<cloud::sync::SyncSheet>())
      sync_sheet.update(app, [](cloud::sync::SyncSheet&, auto& scx) { scx.notify(); });
  }
}

// ---- the attached machines

// A machine whose verdict changed since the last look gets its slot built
// again (a refused one held, an allowed one given back its hub) and a
// refusal goes to the audit log.
void Upkeep::reassess_machines() {
  const model::WorkspaceDocument* document = deps_.shown.acts().document();
  if (!document || document->hosts.empty()) {
    state_.machine_states.clear();
    return;
  }
  const auto open = canvas::attach::assess_machines(*document, deps_.machines->attach_policy());
  const auto changed = canvas::attach::changed_machines(state_.machine_states, open.states);
  state_.machine_states = open.states;
  const auto entry = deps_.shown.active_entry();
  const auto& audit = deps_.audit;
  for (const auto& [key, state] : changed) {
    const auto binding = std::ranges::find(document->hosts, key, &model::HostBinding::key);
    if (binding == document->hosts.end()) continue;
    if (const auto* refused = std::get_if<canvas::attach::state::Refused>(&state); refused && audit) {
      audit(audit::Action::remote_host_refused(canvas::attach::address_of(*binding), refused->reason));
    }
    deps_.shown.machines().set_slot(
        key, deps_.machines->machine_slot(*binding, state, entry ? entry->storage_id : std::string()));
  }
}

// ---- the canvases shown before, relaying on

void Upkeep::relay_upkeep() {
  auto& relays = *deps_.relays;
  if (relays.empty()) return;
  const auto& registry = deps_.registry.document();
  const std::uint64_t now_ms = sys::now_ms();
  for (auto it = relays.begin(); it != relays.end();) {
    const auto& [workspace_id, canvas_id] = it->first;
    const auto workspace =
        std::ranges::find(registry.virtual_workspaces, workspace_id, &model::registry::VirtualWorkspace::id);
    // A canvas gone from the sidebar is not ticked again.
    const bool exists = workspace != registry.virtual_workspaces.end() && find_canvas(*workspace, canvas_id) != nullptr;
    if (!exists) it->second.leave();
    if (!exists || !it->second.tick(now_ms)) {
      it = relays.erase(it);
    } else {
      ++it;
    }
  }
}

// The usage statistics worker hears of the hubs and the projects only when
// they change: one comparison each otherwise.
void Upkeep::feed_usage_stats() {
  const auto& local = deps_.hub;
  if (!state_.usage_worker || !local.id()) return;
  std::vector<std::pair<std::string, machines::terminal_hub::HostCalls>> hubs;
  hubs.emplace_back(std::string(kLocalHubKey), local);
  for (const auto& [target, hub] : deps_.machines->hubs())
    hubs.emplace_back(machines::terminal_hub::label(target), hub);
  std::vector<std::tuple<std::string, std::uint64_t, bool>> seen;
  seen.reserve(hubs.size());
  for (const auto& [key, hub] : hubs) {
    seen.emplace_back(key, hub.generation(), hub.state().connected());
  }
  if (seen != state_.usage_hubs_sent) {
    state_.usage_hubs_sent = std::move(seen);
    statistics::worker::cmd::Sources sources;
    for (auto& [key, hub] : hubs)
      sources.sources.push_back(std::make_unique<machines::terminal_hub::HubSource>(key, hub));
    (void)deps_.stats->send(std::move(sources));
  }

  // Projects: compared by their names and folders, and by their layers'
  // manifests, which a layer made, archived or restored rewrites: the
  // worker then looks at what became of the layers at once, not minutes
  // later. The layer sets are made only when the list changed.
  const auto groups = local_project_groups(deps_.registry.document());
  std::vector<std::tuple<std::string, std::string, std::string, std::vector<std::string>>> listed;
  for (const auto& group : groups) {
    std::vector<std::string> canvas_keys;
    for (const auto* canvas : group.canvases) {
      const ::layers::Layers layers(deps_.root.dir, canvas->storage_id, canvas->storage_canvas_id,
                                    canvas->project_root);
      canvas_keys.push_back(fmt::format("{}\n{}\n{}\n{}\n{}", canvas->storage_id, canvas->storage_canvas_id,
                                        canvas->project_root, canvas->attached_hosts.empty(),
                                        file_stamp(layers.manifest_path())));
    }
    listed.emplace_back(group.storage_id, group.label, group.root, std::move(canvas_keys));
  }
  if (listed == state_.usage_projects_sent) return;
  std::vector<usage_layers::Project> projects;
  for (const auto& group : groups) {
    usage_layers::Project project{group.storage_id, group.label, group.root, {}};
    for (const auto* canvas : group.canvases) {
      ::layers::Layers layers(deps_.root.dir, canvas->storage_id, canvas->storage_canvas_id, canvas->project_root);
      layers.remote_agents = !canvas->attached_hosts.empty();
      layers.beside_project = deps_.settings->get().layers_beside_project;
      project.layers.push_back(std::move(layers));
    }
    projects.push_back(std::move(project));
  }
  state_.usage_projects_sent = std::move(listed);
  (void)deps_.stats->send(statistics::worker::cmd::Projects{std::move(projects)});
}

void Upkeep::push_closed_plans() {
  const auto& hub = deps_.hub;
  // Due until the local hub is connected and writable; only then cleared.
  if (!hub.state().connected() || hub.read_only()) return;
  state_.plans_pending = false;
  // A machine is named by the target its hub provisioned, when it has one.
  auto target_of = [this](const model::HostBinding& binding,
                          std::string_view storage_id) -> std::optional<host_wire::relay::MachineTarget> {
    auto remote = canvas::attach::machine_binding(binding, storage_id);
    if (!remote) return std::nullopt;
    machines::terminal_hub::RemoteTarget target = RemoteMachines::remote_target(*remote);
    std::optional<machines::terminal_hub::RemoteTarget> provisioned;
    if (const auto hub = deps_.machines->hubs().find(target); hub != deps_.machines->hubs().end())
      provisioned = hub->second.provisioned_target();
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
  const auto policy = deps_.machines->attach_policy();
  const auto* relays = deps_.relays;
  const auto relayed = [relays](std::string_view workspace, std::string_view canvas) {
    return relays && relays->contains({std::string(workspace), std::string(canvas)});
  };
  for (auto& closed : closed_plans({.registry = deps_.registry.document(),
                      .root = deps_.root,
                      .open = deps_.shown.open_entry(),
                      .relayed_in_background = relayed,
                      .policy = policy,
                      .target_of = target_of,
                      .desktop_id = deps_.desktop_id,
                      .now_ms = sys::now_ms(),
                      .forbid_raw_input = deps_.policy->effective().forbids_raw_input()})) {
    // Not waited for: a plan the host did not keep goes again after the
    // next reconnection or policy change. The layer first, so that the
    // bridge takes what the machines send under the plan's revision.
    hub.bridge_sync(std::move(closed.home));
    (void)hub.relay(machines::terminal_hub::relay_call::Plan{std::move(closed.layer), std::move(closed.plan)});
  }
}

// ---- the save-failure notice

void Upkeep::show_save_failure(gui::App& app) {
  auto& failures = *deps_.write_failures;
  std::optional<std::string> wanted;
  {
    std::lock_guard lock(failures.mu);
    // The smallest failing path's text while any remains.
    if (!failures.by_path.empty()) wanted = fmt::format("{}{}", kNotSaved, failures.by_path.begin()->second);
  }
  if (wanted == save_failure_notice_) return;
  save_failure_notice_ = std::move(wanted);
  app.notify(deps_.window);
}

}  // namespace korvale_desktop::workbench
