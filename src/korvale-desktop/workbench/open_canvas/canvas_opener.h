#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/action.h"
#include "korvale-desktop/canvas/agents/nodes/attention_notice.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/workbench/askpass/askpass_prompts.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/canvas_ref.h"
#include "korvale-desktop/workbench/basics/workbench_args.h"
#include "korvale-desktop/workbench/canvas_launch/canvas_launch.h"
#include "korvale-desktop/workbench/census/window_census.h"
#include "korvale-desktop/workbench/faces/registry_document.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/machines/remote_machines.h"
#include "korvale-desktop/workbench/merge_test/merge_test_run.h"
#include "korvale-desktop/workbench/open_canvas/resumed_canvases.h"
#include "korvale-desktop/workbench/open_canvas/view_faces.h"
#include "korvale-desktop/workbench/projects/add_project.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"
#include "korvale-desktop/workbench/upkeep/upkeep.h"
#include "korvale-desktop/workbench/usage_projects/layer_folders.h"
#include "layers/layers.h"
#include "model/registry_file.h"
#include "platform/gui/app.h"
#include "platform/sys/thread_set.h"
#include "store/paths.h"
#include "store/writer.h"
#include "ui_tokens/palette.h"

// The canvas on show and how one comes to be shown: read from the registry
// (or the notice of why not), its machines judged by the policies in force,
// its layers, its view and surface made, the one shown before relaying on
// in the background; and a canvas that left the sidebar forgotten.
//
//   CanvasOpener opener({.root = root_, ..., .while_open = while_open});
//   opener.open(workspace, canvas, app);
namespace korvale_desktop::canvas {
class ViewPort;
struct ViewDeps;
}  // namespace korvale_desktop::canvas
namespace korvale_desktop::canvas::running_agents {
struct AgentElsewhere;
}

namespace korvale_desktop::workbench {

class CanvasOpener;
class LayerActions;   // layers/layer_actions.h
class Sidebar;        // sidebar/sidebar.h
struct LayerOpening;  // layers/layer_opening.h
struct ResumeTarget;  // open_canvas/resume_targets.h

// What the opening works in, held by reference: the window owns it all and
// outlives the opener.
struct CanvasOpenerDeps {
  const store::StateRoot& root;
  const std::optional<std::string>& home;
  const std::shared_ptr<const store::DocumentWriter>& writer;
  model::registry::RegistryFile& registry;
  // The same registry as the window's parts edit and save it.
  RegistryDocument& document;
  const std::shared_ptr<const ui_tokens::Palette>& palette;
  // The window's notice: why the last open failed.
  std::optional<std::string>& notice;
  const std::function<void(audit::Action)>& audit;
  machines::terminal_hub::TerminalHub& hub;
  WindowCensus& census;
  const WindowStores& stores;
  CanvasLaunch& launch;
  const std::shared_ptr<LayerFolders>& layer_folders;
  const std::optional<std::chrono::milliseconds>& setup_limit;
  // The removed canvases' clean-ups run on these.
  sys::ThreadSet& threads;
  // The window's sections the opening asks (made after the opener).
  std::optional<AskpassPrompts>& askpass;
  std::optional<RemoteMachines>& machines;
  std::optional<MergeTestRun>& merge_test;
  std::optional<Upkeep>& upkeep;
  std::optional<sheet_hosts::SheetHost>& sheets;
  std::optional<ProjectAdder>& projects;
  // The canvas's layer actions, answered by the window's.
  std::optional<LayerActions>& layer_actions;
  // Where a layer notice goes while no canvas is shown.
  std::optional<Sidebar>& sidebar;
  // The window's root entity, drawn again when the canvas changes.
  gui::EntityId window = 0;
  WhileOpen while_open;
};

class CanvasOpener : public ShownCanvas {
 public:
  explicit CanvasOpener(CanvasOpenerDeps deps) : deps_(std::move(deps)), back_(deps_.while_open, *this) {}
  CanvasOpener(const CanvasOpener&) = delete;
  CanvasOpener& operator=(const CanvasOpener&) = delete;

  // Shows the canvas unless it is shown already. When it cannot be shown,
  // the notice says why and the canvas shown before stays as it was.
  void open(const std::string& workspace, const std::string& canvas, gui::App& app) override;
  // The canvas the user left, as the window opens.
  void open_first(gui::App& app);
  // Reads the shown canvas again from disk into a new view. Should that
  // fail, the old view stays shown but no canvas counts as current.
  void reopen(gui::App& app) override;
  void add(const std::string& workspace, gui::App& app) override;
  // Clears what a removed canvas left behind: its terminals and bridge on
  // its host, its files and notes here, its layer state.
  void forget(const model::registry::VirtualCanvas& canvas, gui::App& app) override;
  // The canvas on show closed for its removal from the sidebar.
  void close_shown() override;
  // The window closes: the surface, its port and the view go (before the
  // hub stops).
  void drop_shown();

  const std::optional<CanvasRef>& active() const override { return active_; }
  std::optional<model::registry::VirtualCanvas> active_entry() const override;
  // The registry entry of the shown canvas as it was when it opened (a relay
  // switch changes it too).
  std::optional<model::registry::VirtualCanvas>& open_entry() override { return open_entry_; }
  const std::optional<model::registry::VirtualCanvas>& open_entry() const override { return open_entry_; }
  // The layers handle of the shown canvas; none while no canvas is shown.
  std::optional<::layers::Layers> open_layers() const override;
  // The view and surface on show, for the window's own tests; the parts
  // meet them only through the faces below.
  const std::shared_ptr<canvas::CanvasView>& shown_view() const { return view_; }
  const gui::Handle<canvas::surface::CanvasSurface>& shown_surface() const { return surface_; }
  ShownMachines& machines() override { return machines_face_; }
  const ShownMachines& machines() const override { return machines_face_; }
  ShownActs& acts() override { return acts_; }
  const ShownActs& acts() const override { return acts_; }
  // The keyboard's place on the canvas on show; none without one.
  std::optional<gui::FocusHandle> focus(gui::App& app) const override;
  // The canvases shown before whose machines still relay.
  BackgroundRelays& background_relays() { return background_relays_; }
  const BackgroundRelays& background_relays() const { return background_relays_; }
  // Lets go of every machine hub no canvas here uses any more (the shown
  // one, those relayed in the background, a browse).
  void release_idle_hubs();

  // ---- after this computer's terminal service was replaced (canvas_resume.cpp)
  // The terminals that ended with the service (the hub's peer ids): every
  // document of theirs but the one on show is opened without being shown,
  // and held until its terminals run again.
  void resume_lost(const std::vector<std::string>& lost, gui::App& app);
  ResumedCanvases& resumed() { return resumed_; }

  // A one-line notice for the user: the open canvas's, else kept for the
  // next canvas opened and shown in the status bar meanwhile.
  void show_notice(std::string text) override;
  void layer_notice(std::string text, gui::App& app) override;
  void set_window_notice(std::optional<std::string> text) override { deps_.notice = std::move(text); }
  const std::optional<std::string>& pending_notice() const { return pending_notice_; }
  // The palette changed: the surface paints with the new one.
  void palette_changed();

  // ---- what the window itself asks of the canvas on show (canvas_window.cpp);
  // nothing, or the empty answer, while none is shown
  void set_window_active(bool active);
  // The canvas's heartbeat: when it is due again.
  std::chrono::milliseconds tick_shown(canvas::Clock::time_point now);
  // Writes what the canvas on show holds (waiting at most 2 s).
  void flush_shown();
  // What the document writer reported; the canvas shows its own file's.
  void writes_reported(const std::vector<store::WriteReport>& reports);
  // Its terminals follow its nodes again (a key an agent waited for came).
  void sync_shown_terminals();
  // Terminal output, reconnects and agents' requests taken in, the surface
  // drawn again.
  void refresh_shown(gui::App& app);
  // The surface as the window's canvas area holds it.
  std::optional<gui::Element> surface_element() const;
  // The canvas's own notice line.
  const std::optional<std::string>& canvas_notice() const;
  // The command palette, from the window's own keys.
  void open_palette(gui::Window& window, gui::App& app);
  // F6's stops on the canvas: the canvas, the welcome card and the
  // needs-you list while last drawn, the tool bar, the usage chip once
  // drawn; `enter`: the first control inside takes the keyboard.
  struct CanvasStop {
    gui::FocusHandle target;
    bool enter = false;
  };
  std::vector<CanvasStop> canvas_stops(gui::App& app) const;
  // Paints the window and the canvas again (posted: the view may ask from
  // inside a surface update).
  void redraw_later(gui::App& app);

 private:
  // The steps of opening a canvas, in the order open takes them. The
  // document of `entry`, unless it cannot be read or the policies in force
  // refuse the machine it is kept on: the notice then says why.
  std::optional<canvas::OpenedDocument> load_allowed(const model::registry::VirtualCanvas& entry,
                                                     const std::string& workspace_name, gui::App& app);
  // Terminals on a machine the document binds wrongly open as drafts, so
  // nothing starts there; each machine it may not use is audited.
  void hold_refused_machines(canvas::OpenedDocument& opened);
  std::shared_ptr<canvas::CanvasView> make_view(canvas::OpenedDocument&& opened,
                                                const model::registry::VirtualCanvas& entry,
                                                const LayerOpening& layering, gui::App& app);
  canvas::ViewDeps view_deps(machines::terminal_hub::TerminalHub home, gui::App& app);
  // The view of a document to resume, over this computer's hub; none when
  // it cannot be read or is not this computer's to run.
  std::shared_ptr<canvas::CanvasView> resume_view(const ResumeTarget& target, gui::App& app);
  void make_surface(const std::shared_ptr<canvas::CanvasView>& view,
                    std::vector<canvas::running_agents::AgentElsewhere> elsewhere, gui::App& app);
  void show_view(std::shared_ptr<canvas::CanvasView> view, const CanvasRef& ref,
                 const model::registry::VirtualCanvas& entry);
  // The keyboard goes to the canvas just opened.
  void focus_later(gui::App& app);
  // The workspace remembers its last canvas for the next start.
  void remember_last(const std::string& workspace, const std::string& canvas);
  // The shown canvas's requests the window answers (canvas_events.cpp).
  void hear_events(gui::App& app);
  void machine_detached(const canvas::surface::MachineDetached& event, gui::App& app);
  static void post_redraw(BackTo<CanvasOpener> back, gui::App* app);

  CanvasOpenerDeps deps_;
  BackTo<CanvasOpener> back_;
  std::optional<CanvasRef> active_;
  std::optional<std::string> pending_notice_;
  // Their order is their destruction's: the events first, the view last.
  std::optional<model::registry::VirtualCanvas> open_entry_;
  std::shared_ptr<canvas::CanvasView> view_;
  // The documents not shown whose terminals start again after a new service.
  ResumedCanvases resumed_;
  BackgroundRelays background_relays_;
  // The surface's document port, kept to hand it a new palette.
  std::shared_ptr<canvas::ViewPort> port_;
  gui::Handle<canvas::surface::CanvasSurface> surface_;
  std::vector<gui::Subscription> events_;  // of the canvas on show
  // The parts' faces of the canvas on show (view_faces.h).
  ViewMachines machines_face_{view_, surface_};
  ViewActs acts_{view_, surface_};
};

// An attention notice as the canvas shows it: "{title}: {text}".
std::string attention_notice(const canvas::Notice& notice);

}  // namespace korvale_desktop::workbench
