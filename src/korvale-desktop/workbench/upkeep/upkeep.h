#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/machines/relay_keeper/background_relay.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/askpass/askpass_prompts.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/section_made.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/basics/workbench_args.h"
#include "korvale-desktop/workbench/faces/registry_document.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/machines/remote_machines.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"
#include "korvale-desktop/workbench/upkeep/heartbeat_state.h"
#include "korvale-desktop/workbench/usage_projects/layer_folders.h"
#include "model/registry.h"
#include "store/paths.h"

// The main window's own heartbeat (heartbeat.cpp): every 500 ms, in a
// fixed order, what must follow background state without a gesture.
// Nothing here waits: a step that has nothing new to do costs one
// comparison.
namespace korvale_desktop::workbench {

class Upkeep;

// The canvases shown before whose machines still relay, by (workspace id,
// canvas id).
using BackgroundRelays = std::map<std::pair<std::string, std::string>, machines::relay_keeper::BackgroundRelay>;

struct UpkeepDeps {
  // The window's root entity, drawn again when the save-failure notice
  // changes.
  gui::EntityId window = 0;
  store::StateRoot root;
  std::string desktop_id;
  // This computer's hub: the plans and the usage asked of it.
  machines::terminal_hub::HostCalls hub;
  std::shared_ptr<crew::policy::Policy> policy;
  std::shared_ptr<desk::settings::Store> settings;
  std::shared_ptr<statistics::worker::Service> stats;
  std::shared_ptr<cloud::sync::SyncWorker> sync;
  std::shared_ptr<LayerFolders> layer_folders;
  std::shared_ptr<desk::audit::WriteFailures> write_failures;
  std::function<void(audit::Action)> audit;
  // The window's sections and state the steps look at.
  AskpassPrompts* askpass = nullptr;
  RemoteMachines* machines = nullptr;
  BackgroundRelays* relays = nullptr;
  const RegistryDocument& registry;
  ShownCanvas& shown;
  WhileOpen while_open;
};

class Upkeep {
 public:
  // The sheets are made after the upkeep: heard when they are.
  Upkeep(UpkeepDeps deps, SectionMade<sheet_hosts::SheetHost>& sheets_made)
      : deps_(std::move(deps)), back_(deps_.while_open, *this) {
    sheets_made.hear([this](const sheet_hosts::SheetHost& sheets) { sheets_ = &sheets; });
  }
  Upkeep(const Upkeep&) = delete;
  Upkeep& operator=(const Upkeep&) = delete;

  // Runs the heartbeat every 500 ms while the window lasts.
  void start(gui::App& app);
  // One period of it: the machines after a policy change, the askpass offer
  // on a new connection of the local hub, the background relays, the usage
  // statistics' lists, the closed canvases' relay plans and the notice of a
  // document that failed to save, in this order.
  void heartbeat(gui::App& app);
  // "Workspace was not saved: ..." while a document's latest write failed.
  const std::optional<std::string>& save_failure_notice() const { return save_failure_notice_; }
  // The closed canvases' relay plans are due again.
  bool plans_pending() const { return state_.plans_pending; }
  // The shown canvas's machine verdicts at the last assessment.
  std::map<std::string, canvas::attach::MachineState>& machine_states() { return state_.machine_states; }
  // The usage statistics worker runs: it hears of the hubs and projects.
  void feed_usage_worker() { state_.usage_worker = true; }

 private:
  void reassess_machines();
  void relay_upkeep();
  void feed_usage_stats();
  void push_closed_plans();
  void show_save_failure(gui::App& app);
  // A change of this computer's that a sync round replaced with another
  // computer's, said once on the sheet that owns it, and the sync sheet's
  // list of them drawn again when it changed.
  void tell_replaced(gui::App& app);

  UpkeepDeps deps_;
  BackTo<Upkeep> back_;
  HeartbeatState state_;  // what the heartbeat compares with
  std::optional<std::string> save_failure_notice_;
  // The window's sheets.
  const sheet_hosts::SheetHost* sheets_ = nullptr;
};

// The heartbeat as the window makes it, over the askpass prompts and the
// remote machines made before it and the opener's background relays; the
// sheets are heard when made after it.
Upkeep make_upkeep(const WindowFaces& faces, std::shared_ptr<LayerFolders> layer_folders,
                   std::shared_ptr<desk::audit::WriteFailures> write_failures, AskpassPrompts& askpass,
                   RemoteMachines& machines, BackgroundRelays& relays,
                   SectionMade<sheet_hosts::SheetHost>& sheets_made, const WindowPorts& ports);

}  // namespace korvale_desktop::workbench
