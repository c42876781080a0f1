// The machines attached to a canvas as its view keeps them: the slot table
// the workbench builds (machine_slots.h), the hubs it names, attaching a
// machine through the canvas's own command, and the git sync between the
// canvas's project and its machines (canvas_git.h): the heartbeat step,
// the agents' git_sync requests, and one status line per machine.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/session.h"
#include "app_core/registry/registry_ops.h"
#include "audit/action.h"
#include "korvale-desktop/machines/git/canvas_git.h"
#include "korvale-desktop/canvas/machines/machine_slots.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::canvas {

struct MachinesDeps {
  // This computer's hub (or the canvas's host's, for a canvas kept there).
  const machines::terminal_hub::TerminalHub& home;
  app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  // One command through the view's one door (no notice, selection or redraw).
  std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
  // "{canvas key}": the canvas as the hubs know it.
  const std::string& canvas_key;
  // A task layer is shown: machines belong to the canvas itself.
  std::function<bool()> on_layer;
  std::function<void(audit::Action)> audit;
  // The terminals follow the machines.
  std::function<void()> sync_terminals;
  std::function<void()> redraw;
  // Called on a git run's own thread when it ends, also after the view
  // went (its git sync relays on in the background): holds no view.
  std::function<void()> git_ran;
  // The askpass broker's calls for the git sync with the machines (the
  // broker the machines' envs came from); empty: none asks.
  machines::git::Askpass askpass;
};

class CanvasMachines {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CanvasMachines(MachinesDeps deps) : deps_(std::move(deps)) {}

  // The attached machines by key, as the workbench last built them.
  const std::map<std::string, MachineSlot>& slots() const { return slots_; }
  // Takes a rebuilt table, then changed.
  void set(std::map<std::string, MachineSlot> slots);
  // Attaches the machine the user named: its binding, or why not ("Switch
  // to the Base layer first" on a task layer, the canvas's refusal, "the
  // machine was not attached").
  std::expected<model::HostBinding, std::string> attach(const app_core::registry_ops::RemoteSpec& details);
  // Puts one machine's slot in place of the one with its key, then brings
  // the machines and the terminals up to date and redraws.
  void set_slot(std::string key, MachineSlot slot);
  // Lets go of a detached machine: its slot leaves the table, its hub no
  // longer serves the canvas, and the git sync follows.
  void remove(const std::string& key);
  // Registers the canvas with every machine hub and hands the machines' git
  // access to the git sync, made at the first machine with git access.
  void changed();

  // The hub that serves the node: the home hub for a node without a host
  // and for kinds that run nowhere else; for a terminal or file node on a
  // machine, that machine's hub unless it is unknown, held or has none;
  // none for unknown nodes.
  std::optional<machines::terminal_hub::TerminalHub> hub_for(model::NodeId id) const;
  // The hub of the node, as hub_for gives it; the home hub for none and
  // for a node served nowhere else (a peer of another canvas, say).
  machines::terminal_hub::TerminalHub hub_or_home(std::optional<model::NodeId> id) const;
  // The canvas's home as a slot: its hub, nothing held or wrong.
  MachineSlot home_slot() const { return MachineSlot{.hub = deps_.home}; }
  // The home hub, then every machine's hub in key order (held ones too).
  std::vector<machines::terminal_hub::TerminalHub> all_hubs() const;
  // The hub a machine's slot holds; none for a machine the table does not
  // know or that has no hub yet.
  std::optional<machines::terminal_hub::TerminalHub> hub_of(const std::string& machine) const;
  // Every machine's hub by key, held ones too, or only those of the slots
  // `keep` takes.
  std::map<std::string, machines::terminal_hub::TerminalHub> machine_hubs(
      const std::function<bool(const MachineSlot&)>& keep = {}) const;

  // A heartbeat step: starts due repository checks, audits finished syncs
  // (git_sync) and keeps git_lines, redrawing when they change.
  void git_tick(Clock::time_point now);
  // An agent's git_sync intent that came through `hub`: the named machine,
  // else the machine it came from (`asking`), else every machine. Answered
  // through `hub` once the syncs report, at the latest after 40 s.
  void git_ask(const machines::terminal_hub::CanvasNews& hub, std::string intent_id, const std::optional<std::string>& machine,
               const std::optional<std::string>& asking, Clock::time_point now = Clock::now());
  // Takes the intents of this canvas from the machines' own hubs: a
  // git_sync goes to git_ask, anything else is refused.
  void apply_intents();
  const std::optional<machines::git::CanvasGit>& git() const { return git_; }
  // Lets go of every machine without telling anyone (the view is going and
  // its relaying goes on in the background): the git sync goes with it.
  std::optional<machines::git::CanvasGit> hand_over();
  // One line per machine: why its sync is off, or how it stands.
  const std::vector<machines::git::Line>& git_lines() const { return git_lines_; }

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }

  MachinesDeps deps_;
  std::map<std::string, MachineSlot> slots_;
  std::optional<machines::git::CanvasGit> git_;
  std::vector<machines::git::Line> git_lines_;
};

}  // namespace korvale_desktop::canvas
