#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/machines/relay_keeper/background_relay.h"
#include "korvale-desktop/workbench/basics/frame_sizes.h"
#include "korvale-desktop/workbench/basics/workbench_args.h"
#include "korvale-desktop/workbench/canvas_launch/canvas_launch.h"
#include "korvale-desktop/workbench/census/window_census.h"
#include "korvale-desktop/workbench/usage_projects/layer_folders.h"
#include "korvale-desktop/workbench/window_sections.h"
#include "layers/layers.h"
#include "model/registry_file.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "platform/sys/thread_set.h"
#include "ui_tokens/palette.h"

// The root view of the main window: the sidebar registry, the palette, the
// hub of this computer, the open canvas and the notices, built once when
// the window opens and living as long as it does.
//
//   window = app.open_window(options, [&](gui::Window& w, gui::App& app) {
//     return gui::AnyView(app.create<Workbench>(w, std::move(args)));
//   });
//
// Everything runs on the UI thread. Background threads reach it only
// through `wake()`, which runs the wake body at most once per 16 ms. The
// larger sections of its work are classes it holds (window_sections.h),
// each handed what it needs and reached through its accessor
// (`wb.askpass().open_prompt()`). Its start is workbench.cpp, in steps
// under start/; opening a canvas, canvas_open.cpp.

// By name only: their headers hold every job of the canvas, and what a
// canvas opens with.
namespace korvale_desktop::canvas {
class ViewPort;
struct ViewDeps;
}  // namespace korvale_desktop::canvas
namespace korvale_desktop::canvas::running_agents {
struct AgentElsewhere;
}

namespace korvale_desktop::workbench {

struct LayerOpening;  // layer_opening.h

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
  // The census of running agents (window_census.h).
  const WindowCensus& census() const { return census_; }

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
  // The canvases shown before whose machines still relay (upkeep.h).
  const BackgroundRelays& background_relays() const { return background_relays_; }
  const gui::Handle<canvas::surface::CanvasSurface>& surface() const { return surface_; }

  // ---- notices
  // The window's notice: why the last open failed; a successful open
  // clears it.
  const std::optional<std::string>& notice() const { return notice_; }
  // A one-line notice for the user: the open canvas's, else kept for the
  // next canvas opened and shown in the status bar meanwhile.
  void show_notice(std::string text);
  const std::optional<std::string>& pending_notice() const { return pending_notice_; }

  // ---- window state
  const ui_tokens::Palette& palette() const { return *palette_; }
  machines::terminal_hub::TerminalHub& hub() { return hub_; }
  const store::StateRoot& root() const { return root_; }
  const std::string& desktop() const { return desktop_id_; }
  // Any thread.
  Wake wake() const;
  uint64_t wake_runs() const { return wake_runs_; }

  // The slot of the one merge test that runs.
  const std::shared_ptr<canvas::merge_test::Slot>& merge_test_slot() const { return stores_.merge_test_slot; }
  // The run's policy, which the account panel publishes to.
  const std::shared_ptr<crew::policy::Policy>& policy() const { return stores_.policy; }
  // The organisation's state and the settings-sync worker the sheets show.
  const std::shared_ptr<cloud::team::Team>& team() const { return stores_.team; }
  const std::shared_ptr<cloud::sync::SyncWorker>& sync() const { return stores_.sync; }

  // ---- its sections (window_sections.h)
  AskpassPrompts& askpass() { return *sections_.askpass; }
  const AskpassPrompts& askpass() const { return *sections_.askpass; }
  WindowDialogs& dialogs() { return *sections_.dialogs; }
  const WindowDialogs& dialogs() const { return *sections_.dialogs; }
  const sheet_hosts::SheetHost& sheets() const { return *sections_.sheets; }
  UpdateWatch& updates() { return *sections_.updates; }
  Sidebar& sidebar() { return *sections_.sidebar; }
  const Sidebar& sidebar() const { return *sections_.sidebar; }
  Upkeep& upkeep() { return *sections_.upkeep; }
  const Upkeep& upkeep() const { return *sections_.upkeep; }
  LayerActions& layer_actions() { return *sections_.layer_actions; }
  MergeTestRun& merge_test() { return *sections_.merge_test; }
  ProjectAdder& projects() { return *sections_.projects; }
  const ProjectAdder& projects() const { return *sections_.projects; }
  RemoteMachines& remote_machines() { return *sections_.remote_machines; }
  RemoteDialogs& remote_dialogs() { return *sections_.remote_dialogs; }
  const RemoteDialogs& remote_dialogs() const { return *sections_.remote_dialogs; }

  // ---- what the sections and the window's actions ask of it
  void open_sheet(sheet_hosts::Sheet sheet, gui::Cx<Workbench>& cx);
  // What the settings sheet asks of the window: another sheet, quitting for
  // a move, a redraw of the notes, a restart of the terminal service.
  void settings_event(settings::SettingsEvent event, gui::Window& window, gui::Cx<Workbench>& cx);
  // The project on show (its workspace's id and name), none without one.
  std::optional<statistics::sheet::Project> current_project() const;
  // Saves what is pending before the session ends: the open canvas, the
  // census's file, then the document writer (waiting at most 2 s).
  void save_pending();
  // The open canvas's heartbeat; runs again when the view says.
  void tick(gui::Cx<Workbench>& cx);
  // Gives the keyboard to the next (or the previous) region of the window.
  void step_region(bool forward, gui::Window& window, gui::Cx<Workbench>& cx);
  // Clears what a removed canvas left behind: its terminals and bridge on
  // its host, its files and notes here, its layer state.
  void forget_canvas(const model::registry::VirtualCanvas& canvas, gui::Cx<Workbench>& cx);
  // The layers handle of the shown canvas (from its registry entry as it
  // was opened); none while no canvas is shown.
  std::optional<::layers::Layers> open_layers() const;
  // Lets go of every machine hub no canvas here uses any more (the shown
  // one, those relayed in the background, a browse).
  void release_idle_hubs();

 private:
  std::shared_ptr<const RegistryCanvases> canvases_now_impl() const;
  // What every section is handed: the wake, the notice, the palette, the
  // relay leases and the reach back to the sections while the window lasts.
  WindowPorts window_ports(gui::Cx<Workbench>& cx);
  // The palette as it is at each call: a theme change swaps it.
  std::function<const ui_tokens::Palette&()> palette_now() const {
    return [this]() -> const ui_tokens::Palette& { return *palette_; };
  }
  // The steps of its start, in the order the constructor takes them
  // (start/). The registry read, with the sidebar's notice of a file that
  // was moved aside or will not be saved.
  std::optional<std::string> load_registry();
  // The palette, again at every change of the system's appearance; the
  // window's activation goes to the open canvas.
  void follow_window(gui::Window& window);
  // The heartbeat of the open canvas, and the window's own.
  void start_heartbeat(gui::Cx<Workbench>& cx);
  // The wake function, and what wakes the window through it.
  void connect_wake(gui::Cx<Workbench>& cx);
  // Makes the window's sections in turn (sections_start.cpp), the sheets
  // over start-up's stores among them (sheets.cpp).
  void make_sections(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx);
  void host_sheets(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx);
  // The first workspace, never over a registry that must not be saved.
  void make_first_workspace();
  void choose_palette(gui::Window& window);
  // The keyboard's place on the canvas on show; none without one.
  std::optional<gui::FocusHandle> canvas_focus(gui::App& app) const;
  // The relay leases of the canvases that relay: the shown one's and those
  // in the background.
  std::vector<machines::terminal_hub::HubPort> relay_ports() const;
  void wake_body(gui::Window& window, gui::Cx<Workbench>& cx);
  void open_first_canvas(gui::Cx<Workbench>& cx);
  // The steps of opening a canvas, in the order open_canvas takes them
  // (open_canvas/). The document of `entry`, unless it cannot be read or
  // the policies in force refuse the machine it is kept on: the notice then
  // says why.
  std::optional<canvas::OpenedDocument> load_allowed_canvas(const model::registry::VirtualCanvas& entry,
                                                            const std::string& workspace_name, gui::Cx<Workbench>& cx);
  // Terminals on a machine the document binds wrongly open as drafts, so
  // nothing starts there; each machine it may not use is audited.
  void hold_refused_machines(canvas::OpenedDocument& opened);
  std::shared_ptr<canvas::CanvasView> make_canvas_view(canvas::OpenedDocument&& opened,
                                                       const model::registry::VirtualCanvas& entry,
                                                       const LayerOpening& layering);
  canvas::ViewDeps canvas_view_deps(machines::terminal_hub::TerminalHub home);
  void make_canvas_surface(const std::shared_ptr<canvas::CanvasView>& view,
                           std::vector<canvas::running_agents::AgentElsewhere> elsewhere, gui::Cx<Workbench>& cx);
  void show_view(std::shared_ptr<canvas::CanvasView> view, const CanvasRef& ref,
                 const model::registry::VirtualCanvas& entry);
  // The keyboard goes to the canvas just opened.
  void focus_canvas_later(gui::Cx<Workbench>& cx);
  // The workspace remembers its last canvas for the next start.
  void remember_last_canvas(const std::string& workspace, const std::string& canvas);
  gui::Element title_bar(gui::Window& window, gui::Cx<Workbench>& cx);
  gui::Element status_bar(gui::Window& window);
  gui::Element canvas_area();
  // Paints the canvas again (posted: the view may ask from inside a
  // surface update).
  void redraw_later();
  // What the sidebar and its foot reach (sidebar_deps.cpp), the window's
  // actions (window_actions*.cpp) and the shown canvas's events
  // (canvas_events.cpp).
  SidebarDeps sidebar_deps(gui::Cx<Workbench>& cx);
  // The canvas on show closed for its removal from the sidebar.
  void close_shown_canvas();
  SidebarFootDeps sidebar_foot_deps(gui::Cx<Workbench>& cx);
  // A notice about the canvas's layers: the open canvas's, else the
  // sidebar's (notices.cpp).
  void layer_notice(std::string text, gui::App& app);
  void window_action_listeners(gui::Block& root, gui::Cx<Workbench>& cx);
  void hear_canvas_events(gui::Cx<Workbench>& cx);
  void machine_detached(const canvas::surface::MachineDetached& event, gui::Cx<Workbench>& cx);
  void focus_later(gui::FocusHandle handle);
  static void post_redraw(gui::WeakHandle<Workbench> weak, gui::App* app);

  store::StateRoot root_;
  std::optional<std::string> home_;
  std::shared_ptr<const store::DocumentWriter> writer_;
  model::registry::RegistryFile registry_;
  std::shared_ptr<const ui_tokens::Palette> palette_;
  std::optional<CanvasRef> active_;
  std::optional<std::string> pending_notice_;
  std::optional<std::string> notice_;
  std::shared_ptr<desk::audit::WriteFailures> write_failures_;
  std::function<void(audit::Action)> audit_;
  std::string desktop_id_;
  std::shared_ptr<WakeSignal> wake_;
  machines::terminal_hub::TerminalHub hub_;
  WindowCensus census_;
  // The number of running agents the status bar shows.
  size_t shown_running_ = 0;
  std::optional<model::registry::VirtualCanvas> open_entry_;
  std::shared_ptr<canvas::CanvasView> view_;
  BackgroundRelays background_relays_;
  // The surface's document port, kept to hand it a new palette.
  std::shared_ptr<canvas::ViewPort> port_;
  gui::Handle<canvas::surface::CanvasSurface> surface_;
  ui_tokens::Theme theme_;
  std::vector<gui::Subscription> canvas_events_;  // of the canvas on show
  gui::TimePoint last_wake_{};
  uint64_t wake_runs_ = 0;
  gui::WeakHandle<Workbench> self_;
  gui::App* app_ = nullptr;
  // Start-up's stores and services, handed on.
  WindowStores stores_;
  // What the canvases' agent launches share across the run.
  CanvasLaunch launch_;
  WindowSections sections_;
  // The layers' checkouts by name, for the usage panels' projects.
  std::shared_ptr<LayerFolders> layer_folders_ = std::make_shared<LayerFolders>();
  std::optional<std::string> docs_url_;
  std::optional<std::chrono::milliseconds> setup_limit_;
  // Merge-test outcomes come back through it; disconnected on closing.
  std::shared_ptr<MergeTestPort> merge_test_port_ = std::make_shared<MergeTestPort>();
  // Its clean-ups (a removed canvas's layers, a moved data folder's old
  // copy): joined first when it goes.
  sys::ThreadSet threads_;
};

}  // namespace korvale_desktop::workbench
