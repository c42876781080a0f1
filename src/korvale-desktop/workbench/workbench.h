#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "account/addresses.h"
#include "agents/roles/roles.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/crew/launch/environment.h"
#include "korvale-desktop/crew/launch/launch_memory.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/canvas/agents/nodes/attention_notice.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/desk/cues/notify.h"
#include "korvale-desktop/desk/cues/sound.h"
#include "korvale-desktop/desk/data_move/data_move.h"
#include "korvale-desktop/machines/relay_keeper/background_relay.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/statistics/worker/live_scan.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/askpass_prompts.h"
#include "korvale-desktop/workbench/browse.h"
#include "korvale-desktop/workbench/census.h"
#include "korvale-desktop/workbench/frame_sizes.h"
#include "korvale-desktop/workbench/heartbeat_state.h"
#include "korvale-desktop/workbench/layer_folders.h"
#include "korvale-desktop/workbench/merge_test_port.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/workbench/remote_dialog.h"
#include "korvale-desktop/workbench/window_dialogs.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"
#include "korvale-desktop/workbench/sidebar_state.h"
#include "korvale-desktop/workbench/wake.h"
#include "layers/layers.h"
#include "model/registry_file.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "store/paths.h"
#include "store/writer.h"
#include "ui_tokens/palette.h"
#include "ui_tokens/theme.h"

// The root view of the main window: the sidebar registry, the palette, the
// hub of this computer, the open canvas and the notices, built once when
// the window opens and living as long as it does.
//
//   window = app.open_window(options, [&](gui::Window& w, gui::App& app) {
//     return gui::AnyView(app.create<Workbench>(w, std::move(args)));
//   });
//
// Everything runs on the UI thread. Background threads reach it only
// through `wake()`, which runs the wake body at most once per 16 ms.
namespace korvale_desktop::machines::terminal_hub {
struct RemoteTarget;
}

// By name only: its header holds every job of the canvas.
namespace korvale_desktop::canvas {
class ViewPort;
}

namespace korvale_desktop::workbench {

// Document path -> text of its last failed write; filled by the
// write-reports thread.
struct WriteFailures {
  std::mutex mu;
  std::map<std::filesystem::path, std::string> by_path;
  // Reports the open canvas has not seen yet (the oldest dropped past
  // kMaxUnseen), and who to wake for them.
  std::vector<store::WriteReport> unseen;
  Wake wake;
  static constexpr size_t kMaxUnseen = 256;
};

struct WorkbenchArgs {
  store::StateRoot root;
  std::shared_ptr<const store::DocumentWriter> writer;
  std::shared_ptr<WriteFailures> write_failures = std::make_shared<WriteFailures>();
  ui_tokens::Theme theme;
  // How the hub finds korvaled (read from the environment at start-up).
  machines::terminal_hub::HubConfig hub;
  // HOME as start-up read it: the folder offered for a new canvas.
  std::optional<std::string> home;
  // Where the default data folder is, for the follow-up of a data-folder move.
  store::DataFolderEnvironment data_folder;
  // What the support sheet redacts and where it saves.
  support::SupportEnvironment support;
  // Appends to the desktop's audit log; empty when it is not open.
  std::function<void(audit::Action)> audit;
  // What agent launches read of the desktop's environment.
  crew::launch::LaunchEnvironment agents;
  // upkeep: KORVALE_DOCS_URL as start-up read it.
  std::optional<std::string> docs_url;
  // How long a layer's setup commands may run, when not the usual 10
  // minutes (test builds, from the environment at start-up).
  std::optional<std::chrono::milliseconds> setup_limit;
  // The usage statistics part of settings.json as start-up read it; none
  // (a workbench made by a test) starts no statistics worker.
  std::optional<desk::settings::UsageStatsSettings> usage_stats;
  // The cloud service's addresses and this computer's name at sign-in, as
  // start-up read them; none (a workbench made by a test) builds no
  // account panel.
  std::optional<account::CloudEnvironment> cloud;
  std::string device_name = "This computer";
  // Self-update's state and its check thread (start-up's; a test's
  // workbench has one of its own).
  std::shared_ptr<cloud::updates::Updates> updates = std::make_shared<cloud::updates::Updates>();
  // What the account panel learns of the session, settings sync and the
  // organisation's state, which start with the account panel.
  std::shared_ptr<cloud::sign_in::SignInState> sign_in = std::make_shared<cloud::sign_in::SignInState>();
  std::shared_ptr<cloud::sync::SyncWorker> sync = std::make_shared<cloud::sync::SyncWorker>();
  std::shared_ptr<cloud::team::Team> team = std::make_shared<cloud::team::Team>();
  // Sound cues and desktop notifications; none: neither plays nor shows.
  std::shared_ptr<desk::sound::Cues> cues;
  std::shared_ptr<const desk::notify::Notifier> notifier;
  // The telemetry recorder and its consent (start-up's, set up; a test's
  // workbench has one that was never set up).
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry = std::make_shared<cloud::telemetry::Telemetry>();
  // This installation's id, as start-up read or made it once for the run;
  // none: the workbench reads it itself.
  std::optional<std::string> desktop_id;
  // The desktop's preferences (start-up's, loaded); a test's workbench
  // gives its own or has one that is not loaded.
  std::shared_ptr<desk::settings::Store> settings = std::make_shared<desk::settings::Store>();
  // A data-folder move's hand-over, holding the folder's lock to the end.
  std::shared_ptr<desk::data_move::HandOver> hand_over = std::make_shared<desk::data_move::HandOver>();
  // This computer's live usage and its scan (start-up's); a test's
  // workbench has one that never scans.
  std::shared_ptr<statistics::worker::LiveUsage> live_usage = std::make_shared<statistics::worker::LiveUsage>();
  // The paired devices (start-up's); none: no companion.
  std::shared_ptr<cloud::companion::Shared> companion;
  // The agent programs' caps (start-up's); none: no caps.
  std::shared_ptr<crew::caps::Caps> caps;
  // The role library (start-up's); none: the built-in roles only.
  std::shared_ptr<crew::roles::Roles> roles;
  // The usage statistics worker's cell (start-up's, which the workbench
  // starts the worker into when usage_stats is given).
  std::shared_ptr<statistics::worker::Service> stats = std::make_shared<statistics::worker::Service>();
  // The folder of this build's servers that remote hubs install from, as
  // start-up named it; none (a test's workbench): none ship.
  std::optional<std::filesystem::path> servers;
  // The askpass broker (start-up's, which the workbench answers and hands
  // to its hubs and canvases); none (a test's workbench): it starts one of
  // its own.
  std::shared_ptr<const desk::askpass::AskpassServer> askpass;
  // The slot of the one merge test that runs (start-up's; a test's
  // workbench has one of its own).
  std::shared_ptr<canvas::merge_test::Slot> merge_test = std::make_shared<canvas::merge_test::Slot>();
  // The user's agent accounts (start-up's, loaded); none: no accounts.
  std::shared_ptr<crew::accounts::Accounts> accounts;
  // The run's managed and effective policy (start-up's); a test's workbench
  // has one of its own, with no managed policy.
  std::shared_ptr<crew::policy::Policy> policy = std::make_shared<crew::policy::Policy>();
  // The agent manifests and pauses in force (start-up's, refreshed); a
  // test's workbench has the built-in ones.
  std::shared_ptr<crew::manifests::InForce> manifests = std::make_shared<crew::manifests::InForce>();
  // The installed-programs lookup (start-up's, with this process's PATH);
  // a test's workbench has one that knows no PATH.
  std::shared_ptr<crew::launch::ProgramLookup> programs = std::make_shared<crew::launch::ProgramLookup>();
};

// An open remote dialog and the workbench's subscription to its events:
// dropping the pair closes the dialog.
using RemoteDialogPair = std::pair<gui::Handle<RemoteDialog>, gui::Subscription>;

// Whether policy lets the user work on the machine at `address` (host,
// host:port, user@host[:port] or "wsl:" and a distribution): the refusal,
// written to the audit log first, or nothing.
std::optional<std::string> remote_refused(std::string_view address, const canvas::attach::AttachPolicy& policy,
                                          const std::function<void(audit::Action)>& audit);

// The pair that names a canvas of the sidebar.
struct CanvasRef {
  std::string workspace;
  std::string canvas;
  friend bool operator==(const CanvasRef&, const CanvasRef&) = default;
};

class Workbench {
 public:
  Workbench(gui::Cx<Workbench>& cx, gui::Window& window, WorkbenchArgs args);
  ~Workbench();
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  gui::Element render(gui::Window& window, gui::Cx<Workbench>& cx);

  // ---- the registry
  const model::registry::WorkspaceGroupDocument& registry() const { return registry_.document; }
  bool registry_read_only() const { return registry_.read_only != model::registry::ReadOnly::No; }
  // Hands the census a fresh view of the canvases and hosts and has it
  // write its file on a thread of its own, then (unless read-only)
  // schedules the registry on the document writer.
  void save_registry();
  std::shared_ptr<const RegistryCanvases> canvases_now() const { return canvases_now_impl(); }
  // The census of running agents, and the view of the canvases it names
  // them by (the last one handed over).
  const crew::census::AgentCounter& agents() const { return agents_; }
  std::shared_ptr<const crew::census::Canvases> census_view() const { return agents_.shared().canvases.copy(); }

  // ---- canvases
  // Shows the canvas unless it is shown already. When it cannot be shown,
  // the notice says why and the canvas shown before stays as it was.
  void open_canvas(const std::string& workspace, const std::string& canvas, gui::Cx<Workbench>& cx);
  // Reads the shown canvas again from disk into a new view. Should that
  // fail, the old view stays shown but no canvas counts as current.
  void reopen_canvas(gui::Cx<Workbench>& cx);
  void add_canvas(const std::string& workspace, gui::Cx<Workbench>& cx);
  const std::optional<CanvasRef>& active() const { return active_; }
  std::optional<model::registry::VirtualCanvas> active_entry() const;
  // The registry entry of the shown canvas as it was when it opened.
  const std::optional<model::registry::VirtualCanvas>& open_entry() const { return open_entry_; }
  // The view of the shown canvas and the surface that shows it; none until
  // a canvas opened.
  const std::shared_ptr<canvas::CanvasView>& canvas_view() const { return view_; }
  // The canvases shown before whose machines still relay, by (workspace
  // id, canvas id).
  using BackgroundRelays = std::map<std::pair<std::string, std::string>, machines::relay_keeper::BackgroundRelay>;
  const BackgroundRelays& background_relays() const { return background_relays_; }
  const gui::Handle<canvas::surface::CanvasSurface>& surface() const { return surface_; }

  // ---- notices
  // The window's notice: why the last open failed; a successful open
  // clears it.
  const std::optional<std::string>& notice() const { return notice_; }
  // A one-line notice for the user: the open canvas's, else kept for the
  // next canvas opened and shown in the status bar meanwhile.
  void show_notice(std::string text);
  const std::optional<std::string>& sidebar_notice() const { return sidebar_notice_; }
  const std::optional<std::string>& pending_notice() const { return pending_notice_; }

  // ---- window state
  const ui_tokens::Palette& palette() const { return *palette_; }
  bool sidebar_visible() const { return sidebar_visible_; }
  void toggle_sidebar(gui::Cx<Workbench>& cx);
  machines::terminal_hub::TerminalHub& hub() { return hub_; }
  const store::StateRoot& root() const { return root_; }
  const std::string& desktop() const { return desktop_id_; }
  // Any thread.
  Wake wake() const;
  std::optional<std::uint32_t> restart_state() const { return restart_state_; }
  uint64_t wake_runs() const { return wake_runs_; }

  // ---- askpass prompts (askpass_prompts.cpp)
  // Closes the open prompt when its asker left (with a notice), then opens
  // the next waiting one unless one is open.
  void poll_askpass(gui::Cx<Workbench>& cx);
  // The dialog's accept (yes) or cancel (no) answer to the open prompt.
  void answer_choice(bool yes, gui::Cx<Workbench>& cx);
  // Settles the open prompt with `reply` and opens the next one.
  void answer_prompt(desk::askpass::Reply reply, gui::Cx<Workbench>& cx);
  const std::optional<OpenPrompt>& open_prompt() const { return askpass_.prompt; }
  bool prompt_input_warning() const { return askpass_.input_warning; }
  const std::shared_ptr<const desk::askpass::AskpassServer>& askpass() const { return askpass_.server; }
  // The slot of the one merge test that runs.
  const std::shared_ptr<canvas::merge_test::Slot>& merge_test_slot() const { return merge_test_slot_; }
  // The run's policy, which the account panel publishes to.
  const std::shared_ptr<crew::policy::Policy>& policy() const { return policy_; }

  // ---- the terminal service restart and the window dialogs (restart.cpp,
  // dialogs*.cpp)
  // The restart question the restart dialog shows, while it is open.
  const std::optional<RestartPrompt>& restart_prompt() const { return dialogs_.restart; }
  // Opens the restart dialog with the question, replacing an open one.
  void ask_restart(RestartPrompt prompt, gui::Window& window, gui::Cx<Workbench>& cx, bool from_sheet = false);
  // The dialog's answer: accepting hands the restart to the local hub.
  void resolve_restart(bool confirmed, gui::Cx<Workbench>& cx);
  // The settings sheet's "Restart…": the connected service is asked at
  // once; without a connection the hub connects now, or the service that
  // does not answer is looked for first.
  void restart_service_from_settings(gui::Window& window, gui::Cx<Workbench>& cx);
  // Finds the local service's process off the UI thread, then asks.
  void probe_restart(gui::Window& window, gui::Cx<Workbench>& cx);

  // ---- quitting while agents run (quit.cpp)
  // Agents outlive a quit (the terminal service keeps them): the first time
  // the user quits with agents running, the quit dialog says so and `quit`
  // runs once confirmed; true while it asks. Every later quit goes at once.
  bool hold_quit(std::function<void(gui::App&)> quit, gui::Window& window, gui::Cx<Workbench>& cx);
  // The quit dialog's answer: yes quits (and the dialog is not shown
  // again), no goes back to the canvas.
  void resolve_quit(bool confirmed, gui::Cx<Workbench>& cx);
  // How many agents run now (those only remembered from an unreachable
  // machine left out).
  std::size_t running_agents() const;
  bool quit_asked() const { return dialogs_.quit.has_value(); }

  // ---- the sheets (sheet_hosts/: a row each)
  const sheet_hosts::SheetHost& sheets() const { return *sheets_; }
  void open_sheet(sheet_hosts::Sheet sheet, gui::Cx<Workbench>& cx);
  // What the settings sheet asks of the window: another sheet, quitting for
  // a move, a redraw of the notes, a restart of the terminal service.
  void settings_event(settings::SettingsEvent event, gui::Window& window, gui::Cx<Workbench>& cx);
  // The project on show (its workspace's id and name), none without one.
  std::optional<statistics::sheet::Project> current_project() const;
  // An update notice: to the about sheet while it is open, else to the canvas.
  void update_notice(std::string text, gui::Cx<Workbench>& cx);
  // The organisation's state and the settings-sync worker the sheets show.
  const std::shared_ptr<cloud::team::Team>& team() const { return team_; }
  const std::shared_ptr<cloud::sync::SyncWorker>& sync() const { return sync_; }
  // ---- self-update (update_watch.cpp): the asked-for check's answer, the
  // download and install followed, and the start of the new version.
  void check_updates(gui::Cx<Workbench>& cx);
  void watch_update(gui::Cx<Workbench>& cx);
  void relaunch_installed(gui::Cx<Workbench>& cx);

  // Saves what is pending before the session ends: the open canvas, the
  // census's file, then the document writer (waiting at most 2 s).
  void save_pending();
  // The open canvas's heartbeat; runs again when the view says.
  void tick(gui::Cx<Workbench>& cx);

  // ---- the sidebar and the window's actions (sidebar work: width,
  // regions, rows with their drag and drop, menu, renaming and removal)
  float sidebar_width() const { return sidebar_width_; }
  bool sidebar_dragging() const { return sidebar_.dragging; }
  // The width rule, then (on a change) the width, a save half a second
  // after the last change, and a redraw.
  void set_sidebar_width(float width, gui::Cx<Workbench>& cx);
  // Writes the width into settings.json now; a failure is only logged.
  void save_sidebar_width();
  // Gives the keyboard to the next (or the previous) region of the window.
  void step_region(bool forward, gui::Window& window, gui::Cx<Workbench>& cx);
  std::vector<model::registry::VirtualCanvas> row_canvases(const RenameTarget& row) const;
  // A dragged row dropped on another (`position`: the target canvas row's
  // place in its workspace).
  void drop_row(const SidebarDrag& drag, const RenameTarget& target, size_t position, gui::Cx<Workbench>& cx);
  void open_row_menu(RenameTarget row, gui::Point at, gui::Cx<Workbench>& cx);
  const std::optional<SidebarMenu>& sidebar_menu() const { return sidebar_.menu; }
  void close_row_menu(gui::Cx<Workbench>& cx);
  void start_rename(const RenameTarget& row, gui::Cx<Workbench>& cx);
  void finish_rename(bool commit, gui::Cx<Workbench>& cx);
  bool renaming(const RenameTarget& row) const { return sidebar_.rename && sidebar_.rename->target == row; }
  // The removal question for the row, as the pending removal.
  void ask_remove(const RenameTarget& row, gui::Cx<Workbench>& cx);
  // The removal dialog's answer: confirmed, the row leaves the registry and
  // each of its canvases is forgotten; else (or when blocked) nothing.
  void resolve_remove(bool confirmed, gui::Cx<Workbench>& cx);
  const std::optional<Removal>& pending_remove() const { return sidebar_.removal; }
  // The removal dialog's focus.
  const gui::FocusHandle& removal_focus() const { return sidebar_.removal_focus; }
  // Clears what a removed canvas left behind: its terminals and bridge on
  // its host, its files and notes here, its layer state.
  void forget_canvas(const model::registry::VirtualCanvas& canvas, gui::Cx<Workbench>& cx);
  // ---- upkeep: the window's own heartbeat (heartbeat.cpp)
  // One period of it: the machines after a policy change, the askpass offer
  // on a new connection of the local hub, the background relays, the usage
  // statistics' lists, the closed canvases' relay plans and the notice of a
  // document that failed to save, in this order. Runs every 500 ms.
  void heartbeat(gui::Cx<Workbench>& cx);
  // "Workspace was not saved: ..." while a document's latest write failed.
  const std::optional<std::string>& save_failure_notice() const { return save_failure_notice_; }
  // The closed canvases' relay plans are due again.
  bool plans_pending() const { return upkeep_.plans_pending; }
  // ---- layers (layer_*.cpp)
  // The layers handle of the shown canvas (from its registry entry as it
  // was opened); none while no canvas is shown.
  std::optional<::layers::Layers> open_layers() const;
  // Carries out what the canvas asked of its layers: refusals and the quick
  // operations here on the UI thread, creating a layer in the background;
  // a change of the active layer or of the list reopens the canvas, a
  // failure is the canvas's notice.
  void layer_action(canvas::surface::LayerAction action, gui::Cx<Workbench>& cx);
  // ---- the merge test (merge_test_run.cpp)
  // What a merge test's outcome becomes, on the UI thread, after the slot
  // was freed: a notice, and for a report a note on the tested layer's
  // canvas: now when that canvas is shown on that layer, else kept waiting
  // in the canvas's layer state for its next opening.
  void merge_test_done(MergeTestOutcome outcome, const ::layers::Layers& layers,
                       const model::registry::VirtualCanvas& entry, gui::Cx<Workbench>& cx);
  // Part of opening a canvas: the waiting notes of its active layer come
  // out of its layer state onto the canvas view.
  void deliver_merge_tests(const ::layers::Layers& layers);
  // ---- upkeep: notices and the manual (notices.cpp)
  // A notice about the canvas's layers: the open canvas's, else the
  // sidebar's.
  void layer_notice(std::string text, gui::Cx<Workbench>& cx);
  // Opens the user manual in the browser, or says it is not in this build.
  void open_manual(gui::Cx<Workbench>& cx);
  // ---- adding a project (add_project.cpp, folder_browser.cpp)
  // Asks the system's folder chooser for one folder and returns at once;
  // a chosen folder becomes a new workspace with its canvas "main", saved
  // and opened. Cancelling changes nothing; a refused name is the notice.
  void add_project(gui::Cx<Workbench>& cx);
  // The chooser's answer, as text: the new workspace, or the notice.
  void add_project_folder(const std::string& folder, gui::Cx<Workbench>& cx);
  // Opens the folder browser on the machine behind `hub` (its host's
  // starting folder first), replacing an open one.
  void begin_browse(app_core::registry_ops::RemoteSpec remote, machines::terminal_hub::TerminalHub hub, gui::Cx<Workbench>& cx);
  // Asks the browse's host for a listing (`enter`: a sub-folder of `path`);
  // nothing while no browse is open or a request is under way. The answer
  // is awaited off the UI thread, at most 120 s.
  void browse_to(std::optional<std::string> path, std::optional<std::string> enter, gui::Cx<Workbench>& cx);
  // The listed folder becomes a remote workspace, saved and opened, and the
  // browse closes; nothing (the sheet stays) before the first listing.
  void finish_browse(gui::Cx<Workbench>& cx);
  // Closes the browse; a request under way is answered into nothing.
  void close_browse(gui::Cx<Workbench>& cx);
  // Hurries the hub's reconnection and lists the shown folder again.
  void retry_browse(gui::Cx<Workbench>& cx);
  const std::optional<Browse>& browse() const { return browse_; }
  // ---- remote machines (remote_hubs.cpp)
  // The hub of the machine: the one already serving an equal target, else
  // a new one, entered in the census and started. Returns at once.
  machines::terminal_hub::TerminalHub remote_hub(machines::terminal_hub::RemoteTarget target);
  // Lets go of every machine hub no canvas here uses any more (the shown
  // one, those relayed in the background, a browse): its link ends, and its
  // service too when nothing there needs it.
  void release_idle_hubs();

  // ---- remote machines (remote_outcomes.cpp, remote_machines.cpp)
  // Opens a remote dialog (attach mode, else project mode), closing any
  // open one first, with the keyboard in its address field; the caller
  // keeps the pair.
  RemoteDialogPair open_remote_dialog(bool attach_machine, gui::Window& window, gui::Cx<Workbench>& cx);
  // The sidebar's entry: opens the dialog and keeps it; redraws.
  void show_remote_dialog(bool attach_machine, gui::Window& window, gui::Cx<Workbench>& cx);
  // The answer to a dialog's event; `attach_machine` is the dialog's mode.
  void remote_dialog_event(bool attach_machine, const RemoteDialogEvent& event, gui::Cx<Workbench>& cx);
  // Shows an address problem where the user looks: the remote-project
  // dialog, else the attach dialog, else the window's notice.
  void refuse_address(std::string text, gui::Cx<Workbench>& cx);
  const std::optional<RemoteDialogPair>& project_dialog() const { return project_dialog_; }
  const std::optional<RemoteDialogPair>& attach_dialog() const { return attach_dialog_; }
  // The key under which the workbench keeps one hub per machine: a "wsl:"
  // alias names a WSL distribution, anything else an ssh host ("user@alias"
  // with a user); the server is the binding's, else the default.
  static machines::terminal_hub::RemoteTarget remote_target(const model::RemoteBinding& binding);
  // The policies that judge machines, as this build knows them.
  canvas::attach::AttachPolicy attach_policy() const;
  // The slot a canvas view holds for one attached machine: its state and
  // note, and for a usable one its hub (shared by every canvas that names
  // the same machine), relay target and git access. Never fails: problems
  // end up in the slot.
  canvas::MachineSlot machine_slot(const model::HostBinding& binding, const canvas::attach::MachineState& state,
                                   std::string_view storage_id);
  // Every machine slot of the shown canvas, assessed afresh.
  std::map<std::string, canvas::MachineSlot> machine_slots_now(const model::WorkspaceDocument& document,
                                                               std::string_view storage_id);
  // Opens the folder browser on a machine named without a folder.
  void browse_machine(app_core::registry_ops::RemoteSpec machine, gui::Cx<Workbench>& cx);

 private:
  std::shared_ptr<const RegistryCanvases> canvases_now_impl() const;
  // Makes the sheets over start-up's stores (sheets.cpp).
  void host_sheets(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx);
  void choose_palette(gui::Window& window);
  void wake_body(gui::Window& window, gui::Cx<Workbench>& cx);
  void open_first_canvas(gui::Cx<Workbench>& cx);
  // Starts a census pass on a thread of its own every few seconds (none
  // while one runs); the window wakes when it ends.
  void count_agents_later(gui::Cx<Workbench>& cx);
  gui::Element title_bar(gui::Window& window, gui::Cx<Workbench>& cx);
  gui::Element status_bar(gui::Window& window);
  gui::Element sidebar(gui::Window& window, gui::Cx<Workbench>& cx);
  gui::Element sidebar_tree(gui::Cx<Workbench>& cx);
  gui::Element canvas_area();
  void start_askpass();
  void password_event(const ui_kit::text_field::TextFieldEvent& event, gui::Cx<Workbench>& cx);
  // Lends the broker to the local host service once per hub connection.
  void offer_askpass_when_connected();
  gui::Element prompt_dialog(gui::Window& window, gui::Cx<Workbench>& cx);
  // The restart and removal dialogs, while their state is set.
  std::optional<gui::Element> restart_dialog(gui::Cx<Workbench>& cx);
  std::optional<gui::Element> quit_dialog(gui::Cx<Workbench>& cx);
  std::optional<gui::Element> remove_dialog(gui::Cx<Workbench>& cx);
  std::optional<gui::Element> account_entry(gui::Cx<Workbench>& cx);
  // The sidebar's notice of an update on offer (sidebar/update_offer.cpp).
  std::optional<gui::Element> update_offer(gui::Cx<Workbench>& cx);
  // Paints the canvas again (posted: the view may ask from inside a
  // surface update).
  void redraw_later();
  // Sidebar work (sidebar*.cpp, window_actions*.cpp, remove*.cpp,
  // canvas_events*.cpp).
  gui::Element row_gestures(gui::Element row, const RowInputs& inputs, gui::Cx<Workbench>& cx);
  gui::Element sidebar_menu_view(gui::Window& window, gui::Cx<Workbench>& cx);
  gui::Element rename_row(const RenameTarget& row);
  gui::Element sidebar_foot(gui::Cx<Workbench>& cx);
  gui::Element sidebar_resize_handle(gui::Cx<Workbench>& cx);
  void window_action_listeners(gui::Block& root, gui::Cx<Workbench>& cx);
  void hear_canvas_events(gui::Cx<Workbench>& cx);
  void machine_detached(const canvas::surface::MachineDetached& event, gui::Cx<Workbench>& cx);
  void save_sidebar_hidden();
  void focus_later(gui::FocusHandle handle);
  static void post_redraw(gui::WeakHandle<Workbench> weak, gui::App* app);
  // upkeep: the heartbeat task and its steps (heartbeat.cpp).
  void start_heartbeat(gui::Cx<Workbench>& cx);
  void reassess_machines();
  void relay_upkeep();
  void feed_usage_stats();
  void push_closed_plans();
  void show_save_failure(gui::Cx<Workbench>& cx);
  // A change of this computer's that a sync round replaced with another
  // computer's, said once on the sheet that owns it, and the sync sheet's
  // list of them drawn again when it changed (heartbeat.cpp).
  void tell_replaced(gui::Cx<Workbench>& cx);
  // Layers (layer_*.cpp): the background part of a new layer and what the
  // UI thread does with its result; the archive with its clean-up.
  void create_layer(std::string name, std::string branch, gui::Cx<Workbench>& cx);
  void archive_layer(const ::layers::Layers& layers, const std::string& id, gui::Cx<Workbench>& cx);
  // The layer review's background actions (layer_review_actions.cpp): each
  // works on copies and ends as a notice or on the canvas view.
  void review_layer(::layers::manifest::LayerManifest manifest, std::string id, gui::Cx<Workbench>& cx);
  void commit_layer(::layers::manifest::LayerRecord record, gui::Cx<Workbench>& cx);
  void open_pull_request(::layers::manifest::LayerRecord record, std::string project_root, gui::Cx<Workbench>& cx);
  // The merge test (merge_test_run.cpp): what it would run of the
  // repository is worked out first and, when not trusted yet, asked on the
  // canvas; then start_merge_test claims the slot and starts its thread.
  void test_merge(const std::string& layer_id, gui::Cx<Workbench>& cx);
  void start_merge_test(const model::registry::VirtualCanvas& entry, const ::layers::Layers& layers,
                        const std::string& layer_id, gui::Cx<Workbench>& cx);
  // Asks on the canvas whether the repository's commands may run in the
  // new layer: yes trusts them and prepares the layer with them, no
  // prepares it without; the outcome is the notice.
  void ask_commands(const ::layers::Layers& layers, const ::layers::manifest::LayerRecord& record,
                    std::string question, std::string fingerprint);
  // The folder browser sheet, while a browse is open (folder_browser.cpp).
  gui::Element browse_sheet(gui::Window& window, gui::Cx<Workbench>& cx);
  // The machines status panel of the sidebar foot, while the shown canvas
  // has something to say about its machines (machines_panel.cpp).
  std::optional<gui::Element> machines_status(gui::Cx<Workbench>& cx);
  // Switches relaying tasks for the machine while the desktop is closed
  // off (or on again) for the current canvas; saved.
  void toggle_relay(const std::string& machine, gui::Cx<Workbench>& cx);
  // The remote dialogs (remote_outcomes.cpp).
  void close_remote_dialog(bool attach_machine, gui::Cx<Workbench>& cx);
  void submit_attach(const std::string& text, gui::Cx<Workbench>& cx);
  void submit_project(const std::string& text, gui::Cx<Workbench>& cx);
  void return_focus(bool attach_machine, const std::vector<gui::FocusId>& dialog_focus, gui::Cx<Workbench>& cx);

  store::StateRoot root_;
  std::optional<std::string> home_;
  std::shared_ptr<const store::DocumentWriter> writer_;
  model::registry::RegistryFile registry_;
  std::shared_ptr<const ui_tokens::Palette> palette_;
  gui::FocusHandle sidebar_focus_;
  std::optional<CanvasRef> active_;
  std::optional<std::string> sidebar_notice_;
  std::optional<std::string> pending_notice_;
  std::optional<std::string> notice_;
  std::shared_ptr<WriteFailures> write_failures_;
  std::function<void(audit::Action)> audit_;
  crew::launch::LaunchEnvironment launch_environment_;
  std::optional<std::string> save_failure_notice_;
  std::string desktop_id_;
  std::shared_ptr<WakeSignal> wake_;
  machines::terminal_hub::TerminalHub hub_;
  // One hub per remote machine, kept for the life of the window.
  std::unordered_map<machines::terminal_hub::RemoteTarget, machines::terminal_hub::TerminalHub> remote_hubs_;
  crew::census::AgentCounter agents_;
  std::shared_ptr<std::atomic<bool>> counting_ = std::make_shared<std::atomic<bool>>(false);
  // Set by the accounts store when a key read ended: held launches go again.
  std::shared_ptr<std::atomic<bool>> keys_read_ = std::make_shared<std::atomic<bool>>(false);
  // The number of running agents the status bar shows.
  size_t shown_running_ = 0;
  std::optional<model::registry::VirtualCanvas> open_entry_;
  std::shared_ptr<canvas::CanvasView> view_;
  BackgroundRelays background_relays_;
  // The surface's document port, kept to hand it a new palette.
  std::shared_ptr<canvas::ViewPort> port_;
  gui::Handle<canvas::surface::CanvasSurface> surface_;
  std::optional<std::uint32_t> restart_state_;
  ui_tokens::Theme theme_;
  AskpassState askpass_;  // askpass/
  float sidebar_width_ = kSidebarWidth;
  bool sidebar_visible_ = true;
  SidebarState sidebar_;  // sidebar work
  gui::TimePoint last_wake_{};
  uint64_t wake_runs_ = 0;
  gui::WeakHandle<Workbench> self_;
  gui::App* app_ = nullptr;
  // Where an update that cannot install itself is downloaded by hand.
  std::string download_page_{account::kBuiltInDownloadPage};
  std::shared_ptr<cloud::updates::Updates> updates_;
  std::shared_ptr<cloud::sign_in::SignInState> sign_in_;
  std::shared_ptr<cloud::sync::SyncWorker> sync_;
  std::shared_ptr<cloud::team::Team> team_;
  std::shared_ptr<desk::sound::Cues> cues_;
  std::shared_ptr<const desk::notify::Notifier> notifier_;
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry_;
  std::shared_ptr<desk::settings::Store> settings_;
  // What agent launches remember across the run.
  std::shared_ptr<crew::launch::LaunchMemory> launch_memory_;
  std::shared_ptr<desk::data_move::HandOver> hand_over_;
  std::shared_ptr<statistics::worker::LiveUsage> live_usage_;
  std::shared_ptr<cloud::companion::Shared> companion_;
  std::shared_ptr<crew::caps::Caps> caps_;
  std::shared_ptr<crew::roles::Roles> roles_library_;
  std::shared_ptr<statistics::worker::Service> stats_;
  // Every sheet of the window, made once its stores are there.
  std::optional<sheet_hosts::SheetHost> sheets_;
  std::optional<std::filesystem::path> servers_;
  std::shared_ptr<canvas::merge_test::Slot> merge_test_slot_;
  std::shared_ptr<crew::accounts::Accounts> accounts_;
  // The accounts as the canvases' launches ask them.
  std::unique_ptr<crew::accounts::LaunchAccounts> launch_accounts_;
  std::shared_ptr<crew::policy::Policy> policy_;
  std::shared_ptr<crew::manifests::InForce> manifests_;
  std::shared_ptr<crew::launch::ProgramLookup> programs_;
  // Its roles as launches and menus read them, afresh each time.
  std::vector<agents::roles::AgentRole> role_library() const;
  WindowDialogs dialogs_;  // the terminal service restart and quitting
  HeartbeatState upkeep_;  // what the heartbeat compares with
  // The layers' checkouts by name, for the usage panels' projects.
  std::shared_ptr<LayerFolders> layer_folders_ = std::make_shared<LayerFolders>();
  std::optional<std::string> docs_url_;
  std::optional<std::chrono::milliseconds> setup_limit_;
  // Merge-test outcomes come back through it; disconnected on closing.
  std::shared_ptr<MergeTestPort> merge_test_port_ = std::make_shared<MergeTestPort>();
  // Adding a project: the open folder browse (add_project.cpp).
  std::optional<Browse> browse_;
  std::uint64_t browse_serial_ = 0;
  // The remote dialogs: at most one open; the focus to give back when the
  // last of a sequence closes.
  std::optional<RemoteDialogPair> project_dialog_;
  std::optional<RemoteDialogPair> attach_dialog_;
  std::optional<gui::FocusHandle> focus_before_dialog_;
};

}  // namespace korvale_desktop::workbench
