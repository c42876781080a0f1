#pragma once

#include <functional>
#include <optional>
#include <string>

#include "korvale-desktop/workbench/basics/frame_sizes.h"
#include "korvale-desktop/workbench/basics/workbench_args.h"
#include "korvale-desktop/workbench/faces/registry_document.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"
#include "korvale-desktop/workbench/window_sections.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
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
// each handed the faces of the window it needs (the registry's
// RegistryDocument, the canvas on show's ShownCanvas, the parts made before
// it) and reached through its accessor (`wb.askpass().open_prompt()`); the
// canvas on show is its CanvasOpener's (open_canvas/). Its start is
// workbench.cpp; the wake, workbench_wake.cpp; the sections made,
// workbench_sections.cpp; the frame, frame.cpp.
namespace korvale_desktop::workbench {

class Workbench {
 public:
  Workbench(gui::Cx<Workbench>& cx, gui::Window& window, WorkbenchArgs args);
  ~Workbench();
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  gui::Element render(gui::Window& window, gui::Cx<Workbench>& cx);

  // ---- the registry
  const model::registry::WorkspaceGroupDocument& registry() const { return registry_.document; }
  bool registry_read_only() const { return document_.read_only(); }
  // As RegistryDocument::save says.
  void save_registry() { document_.save(); }
  std::shared_ptr<const RegistryCanvases> canvases_now() const;
  // The census of running agents (window_census.h).
  const WindowCensus& census() const { return census_; }

  // ---- canvases (canvas_opener.h)
  void open_canvas(const std::string& workspace, const std::string& canvas, gui::Cx<Workbench>& cx) {
    opener_.open(workspace, canvas, cx.app());
  }
  void reopen_canvas(gui::Cx<Workbench>& cx) { opener_.reopen(cx.app()); }
  void add_canvas(const std::string& workspace, gui::Cx<Workbench>& cx) { opener_.add(workspace, cx.app()); }
  const std::optional<CanvasRef>& active() const { return opener_.active(); }
  std::optional<model::registry::VirtualCanvas> active_entry() const { return opener_.active_entry(); }
  const std::optional<model::registry::VirtualCanvas>& open_entry() const { return opener_.open_entry(); }
  const std::shared_ptr<canvas::CanvasView>& canvas_view() const { return opener_.shown_view(); }
  const BackgroundRelays& background_relays() const { return opener_.background_relays(); }
  const gui::Handle<canvas::surface::CanvasSurface>& canvas_surface() const { return opener_.shown_surface(); }
  void forget_canvas(const model::registry::VirtualCanvas& canvas, gui::Cx<Workbench>& cx) {
    opener_.forget(canvas, cx.app());
  }
  std::optional<::layers::Layers> open_layers() const { return opener_.open_layers(); }
  void release_idle_hubs() { opener_.release_idle_hubs(); }

  // ---- notices
  // The window's notice: why the last open failed; a successful open
  // clears it.
  const std::optional<std::string>& notice() const { return notice_; }
  // A one-line notice for the user: the open canvas's, else kept for the
  // next canvas opened and shown in the status bar meanwhile.
  void show_notice(std::string text) { opener_.show_notice(std::move(text)); }
  const std::optional<std::string>& pending_notice() const { return opener_.pending_notice(); }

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

 private:
  // What every section is handed: the wake, the notice, the palette, the
  // keyboard given later, and the way back while the window lasts.
  WindowPorts window_ports(gui::Cx<Workbench>& cx);
  static WhileOpen while_open(gui::Cx<Workbench>& cx);
  CanvasOpenerDeps opener_deps(gui::Cx<Workbench>& cx);
  // The palette as it is at each call: a theme change swaps it.
  std::function<const ui_tokens::Palette&()> palette_now() const {
    return [this]() -> const ui_tokens::Palette& { return *palette_; };
  }
  // The palette at every change of the system's appearance, the window's
  // activation to the open canvas, the heartbeats.
  void follow_window(gui::Window& window, gui::Cx<Workbench>& cx);
  void choose_palette(gui::Window& window);
  // The wake function, and what wakes the window (workbench_wake.cpp).
  void connect_wake(gui::Cx<Workbench>& cx);
  void wake_body(gui::Window& window, gui::Cx<Workbench>& cx);
  // The steps of its start beyond the members (workbench.cpp): self-update
  // followed, the usage statistics' worker, the first workspace.
  void follow_updates(WorkbenchArgs& args, gui::Cx<Workbench>& cx);
  void spawn_usage_worker(const WorkbenchArgs& args);
  void first_workspace();
  // Makes the window's sections in turn, each by the maker in its own
  // folder (workbench_sections.cpp).
  void make_sections(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx);
  std::function<void(settings::SettingsEvent, gui::Window&, gui::App&)> settings_events() const;
  void focus_later(gui::FocusHandle handle);
  // The frame and the window's actions (frame.cpp).
  gui::Element title_bar(gui::Window& window, gui::Cx<Workbench>& cx);
  gui::Element status_bar(gui::Window& window);
  gui::Element canvas_area();
  void window_action_listeners(gui::Block& root, gui::Cx<Workbench>& cx);

  store::StateRoot root_;
  std::optional<std::string> home_;
  std::shared_ptr<const store::DocumentWriter> writer_;
  model::registry::RegistryFile registry_;
  std::shared_ptr<const ui_tokens::Palette> palette_;
  std::optional<std::string> notice_;
  std::shared_ptr<desk::audit::WriteFailures> write_failures_;
  std::function<void(audit::Action)> audit_;
  std::string desktop_id_;
  std::shared_ptr<WakeSignal> wake_;
  machines::terminal_hub::TerminalHub hub_;
  WindowCensus census_;
  // The registry as the window's parts edit and save it.
  RegistryDocument document_{root_, registry_, writer_, census_, notice_};
  // The number of running agents the status bar shows.
  size_t shown_running_ = 0;
  // The canvas on show and those relayed in the background.
  CanvasOpener opener_;
  ui_tokens::Theme theme_;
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
