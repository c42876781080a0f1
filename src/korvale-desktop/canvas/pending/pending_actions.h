#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/session.h"
#include "korvale-desktop/canvas/pending/pending.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"

namespace korvale_desktop::canvas {
class AgentTerminals;
class CanvasMachines;
class HostCopy;
class Notes;
class ServiceRestart;
}  // namespace korvale_desktop::canvas

// The canvas's one question and what its answers run (pending.cpp), and
// deleting the selection with its question (delete.cpp). The view owns it:
//
//   view.pending().request_delete();     // may ask first
//   if (view.pending().question()) ...   // paint it
//   view.pending().resolve(true);        // Enter
namespace korvale_desktop::canvas {

// What the question's actions read and change of the view.
struct PendingDeps {
  const app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  AgentTerminals& agents;
  Notes& notes;
  HostCopy& host_copy;
  CanvasMachines& machines;
  ServiceRestart& service_restart;
  // Pushes the layer's topology again under a new revision.
  std::function<void()> resync_bridge;
  // Commands through the view's apply, and one through its door with
  // nothing following it.
  std::function<std::optional<std::string>(std::vector<app_core::AppCommand>)> apply;
  std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
  // The notice, with a redraw and without one.
  std::function<void(std::string)> show_notice;
  std::function<void(std::string)> set_notice;
  // The host name messages use.
  std::function<std::string()> host_name;
  std::function<void()> redraw;
};

class PendingActions {
 public:
  explicit PendingActions(PendingDeps deps);
  PendingActions(const PendingActions&) = delete;
  PendingActions& operator=(const PendingActions&) = delete;

  // ---- the one question (pending.cpp)
  // The open question, if any, and a new one in place of it (the old one
  // never runs).
  const std::optional<Pending>& question() const { return question_; }
  void ask(Pending question);
  // The same without the redraw, for an asker that redraws itself.
  void set_question(Pending question) { question_ = std::move(question); }
  // Answers it: accepting runs its action, Escape drops it (a host-copy
  // conflict put off is not asked again for that host revision); the
  // question goes either way.
  void resolve(bool accept);
  // The question's second answer: drops it and runs that answer's action.
  void choose_second();
  // Carries out an accepted action.
  void run(PendingAction action);
  // The machines detached by accepted questions since the last call, for
  // the window to forget them too.
  std::vector<surface::MachineDetached> take_detached();
  // Restarts the agent terminal, asking first while something runs in it.
  void request_restart(model::NodeId id);

  // ---- deleting (delete.cpp)
  // Deletes the selection, or asks first when it takes running terminals
  // or notes and project files with unsaved edits. A question still open
  // is dropped, never run.
  void request_delete();
  // After commands that brought back terminal nodes whose job a deletion
  // stopped: the notice says the job is not back, and is given.
  std::optional<std::string> tell_restored();

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }
  // What accepted questions run (pending.cpp).
  void detach_machine(const std::string& machine);
  void end_service(const std::optional<std::string>& machine, std::optional<std::uint32_t> pid);

  PendingDeps deps_;
  std::optional<Pending> question_;
  // Machines detached since the window last asked.
  std::vector<surface::MachineDetached> detached_;
  // Terminal nodes deleted while they ran, with their titles: an undo
  // brings them back with a new shell only.
  std::map<model::NodeId, std::string> stopped_jobs_;
};

}  // namespace korvale_desktop::canvas
