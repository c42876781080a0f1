#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/session.h"
#include "korvale-desktop/canvas/canvas_layers.h"
#include "korvale-desktop/canvas/notice/canvas_notice.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/periodic/periodic_work.h"
#include "korvale-desktop/machines/terminal_hub/hub_fwd.h"

namespace entitlement {
struct Effective;
}

// One open canvas, without a window: its document session, camera and
// selection and the agents' canvas intents, and the jobs that do the rest
// (notice/, periodic/, saving/, background/, agents/, notes/, files/,
// machines/, relaying/, host_copy/, portals/, arrangements/, pending/,
// review/). The window's
// code owns it on the UI thread, paints from its read side and
// feeds it commands:
//
//   auto view = CanvasView::create(std::move(opened), entry, deps);
//   view->apply(view->controller().pointer_up(view->document(), point));
//   if (auto term = view->agents().terminal(node.id)) paint((*term)->lock()->model);
//   timer every view->periodic().tick(now) ms: view->periodic().tick(now);
//   on every hub wake: view->periodic().refresh_terminals();
//
// Nothing here blocks on a host: host work is a job for the hub's worker.
// Only saving().flush() waits, for at most 2 s, on the document writer.
namespace korvale_desktop::canvas {

using model::NodeId;

class AgentTerminals;
class BackgroundWork;
class CanvasArrangements;
class CanvasMachines;
class Files;
class HostCopy;
class Notes;
class PortalNodes;
class ServiceRestart;
class PendingActions;
class ReviewNotes;
class Saving;
namespace relaying {
class Relaying;
}

// What the view needs from the program around it (view_deps.h).
struct ViewDeps;

class CanvasView : public std::enable_shared_from_this<CanvasView> {
 public:
  // Builds the view of an opened document: session, camera, notice,
  // registration on the hub, and the first terminal reconciliation.
  static std::shared_ptr<CanvasView> create(OpenedDocument opened, const model::registry::VirtualCanvas& entry,
                                            ViewDeps deps);
  ~CanvasView();
  CanvasView(const CanvasView&) = delete;
  CanvasView& operator=(const CanvasView&) = delete;

  // ---- what painting and input read
  const model::WorkspaceDocument& document() const { return session_.core.document(); }
  const app_core::WorkspaceSession& session() const { return session_; }
  app_core::canvas::controller::CanvasController& controller() { return controller_; }
  const app_core::canvas::controller::CanvasController& controller() const { return controller_; }
  const std::string& name() const { return name_; }
  const std::string& canvas_key() const { return canvas_key_; }
  // What the canvas's home hub tells it (this computer's, or its host's).
  const machines::terminal_hub::CanvasNews& home_news() const;
  // The desktop's state folder, when the view was given one.
  const std::optional<std::filesystem::path>& state_root() const;
  // The user's home folder, when the view was told it.
  const std::optional<std::string>& home() const;
  // Saved by a newer build: edits stay in memory.
  bool read_only() const { return session_.read_only; }
  // The policy in force now (ViewDeps::policy).
  entitlement::Effective policy() const;
  // The canvas's one-line notice.
  CanvasNotice& notice() { return notice_; }
  const CanvasNotice& notice() const { return notice_; }

  // The layer shown, its key and the chip's list (canvas_layers.h).
  CanvasLayers& layers() { return layers_; }
  const CanvasLayers& layers() const { return layers_; }

  // "{canvas key}:{node id}".
  std::string peer_id(NodeId id) const;
  // The node of a peer id of this canvas ("+" allowed before the digits).
  std::optional<NodeId> node_of_peer(std::string_view peer) const;
  // The window is the active one; hidden nodes raise notifications. Coming
  // back runs the away tick and an unforced recheck of the agents at once.
  void set_window_active(bool active);

  // ---- changes
  // Runs the commands on the session in order: a failure becomes the
  // notice, a created node the only selection; after a change the
  // controller and the terminals follow the document. One redraw. Gives
  // what this pass made the notice: the last failure's text, or that
  // terminals an undo brought back lost their job; else nothing.
  std::optional<std::string> apply(std::vector<app_core::AppCommand> commands);
  // Tidies the selection when it holds two nodes or more, else the canvas.
  void tidy();

  // The name the sidebar gives the canvas, on opening and on a rename
  // there; redraws (rename.cpp).
  void set_name(std::string name);

  // Applies the agents' canvas intents queued on the hub (intents.cpp).
  void apply_intents();

  // ---- the jobs
  // The heartbeat, the redraw and the pass over each hub wake.
  PeriodicWork& periodic() { return *periodic_; }
  // Work off the UI thread whose results run only while the view lives.
  BackgroundWork& background() { return *background_; }
  // Writing out what the view holds, the writer's reports, the close.
  Saving& saving() { return *saving_; }
  AgentTerminals& agents() { return *agents_; }
  const AgentTerminals& agents() const { return *agents_; }
  // The agents' job under a handle that keeps the view alive (ports).
  std::shared_ptr<AgentTerminals> shared_agents() { return {shared_from_this(), agents_.get()}; }
  Files& files() { return *files_; }
  const Files& files() const { return *files_; }
  Notes& notes() { return *notes_; }
  const Notes& notes() const { return *notes_; }
  CanvasMachines& machines() { return *machines_; }
  const CanvasMachines& machines() const { return *machines_; }
  ServiceRestart& service_restart() { return *service_restart_; }
  const ServiceRestart& service_restart() const { return *service_restart_; }
  HostCopy& host_copy() { return *host_copy_; }
  const HostCopy& host_copy() const { return *host_copy_; }
  PortalNodes& portal_nodes() { return *portal_nodes_; }
  // The bridge topology, the relay plan, the relay passes and the take-over
  // of machines another desktop drives.
  relaying::Relaying& relaying() { return *relaying_; }
  const relaying::Relaying& relaying() const { return *relaying_; }
  CanvasArrangements& arrangements() { return *arrangements_; }
  // The one question and what its answers run, deleting with its question
  // and restarting an agent while something runs in it.
  PendingActions& pending() { return *pending_; }
  const PendingActions& pending() const { return *pending_; }
  // What the layer review leaves on the canvas: a merge test's result, a
  // finished review beside its reviewer.
  ReviewNotes& review_notes() { return *review_notes_; }

 private:
  CanvasView(OpenedDocument opened, const model::registry::VirtualCanvas& entry, ViewDeps deps);
  // Makes the jobs, handing each what it needs: files and notes, then
  // machines, relaying, the host's copy, portals and arrangements,
  // then the agents', then the question's and the review's (jobs.cpp).
  void make_jobs();
  void make_machine_jobs();
  void make_agent_job();
  void make_pending_job();
  void make_review_job();
  // Asks the window to paint again (ViewDeps::redraw, when given).
  void redraw() const;
  struct Impl;

  // Held apart so that this header needs none of what the deps name.
  std::unique_ptr<ViewDeps> deps_;
  app_core::WorkspaceSession session_;
  app_core::canvas::controller::CanvasController controller_;
  std::string name_;
  std::string canvas_key_;
  CanvasLayers layers_;
  CanvasNotice notice_;
  bool window_active_ = true;
  std::unique_ptr<CanvasArrangements> arrangements_;
  std::unique_ptr<PortalNodes> portal_nodes_;
  std::unique_ptr<HostCopy> host_copy_;
  std::unique_ptr<CanvasMachines> machines_;
  std::unique_ptr<ServiceRestart> service_restart_;
  // Gone before the machines, which it reads.
  std::unique_ptr<relaying::Relaying> relaying_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<BackgroundWork> background_;
  // Last, as they hold references to the members above.
  std::unique_ptr<AgentTerminals> agents_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<Notes> notes_;
  std::unique_ptr<PendingActions> pending_;
  std::unique_ptr<ReviewNotes> review_notes_;
  std::unique_ptr<Saving> saving_;
  std::unique_ptr<PeriodicWork> periodic_;
};

}  // namespace korvale_desktop::canvas
