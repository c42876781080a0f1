#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audit/action.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/canvas/machines/machine_slots.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "model/machines.h"
#include "model/workspace_document.h"
#include "platform/sys/thread_set.h"

// The window's remote machines: one hub per machine, made here and nowhere
// else (the first call for a target builds, registers and starts it; every
// later call for an equal target gets the same hub), the policies that
// judge machines, and the slot a canvas view holds for each attached one.
//
//   auto hub = machines.hub(RemoteMachines::remote_target(binding));
//   view->machines().set(machines.slots_now(view->document(), storage_id, states));
namespace korvale_desktop::workbench {

struct RemoteMachinesDeps {
  std::filesystem::path state_dir;
  std::string desktop_id;
  // Wakes the window (any thread).
  std::function<void()> wake;
  // The census, which asks every machine's hub too.
  crew::census::AgentCounter agents;
  std::function<void(audit::Action)> audit;
  std::shared_ptr<const desk::askpass::AskpassServer> askpass;
  std::shared_ptr<const crew::launch::ProgramLookup> programs;
  std::shared_ptr<crew::policy::Policy> policy;
  // The folder of this build's servers that remote hubs install from.
  std::optional<std::filesystem::path> servers;
  // The machines' schedules this computer's service keeps, which every
  // remote hub keeps to before it dials.
  machines::terminal_hub::HomeTurns home;
};

class RemoteMachines {
 public:
  explicit RemoteMachines(RemoteMachinesDeps deps) : deps_(std::move(deps)) {}
  // The machines' workers hold their hubs themselves and would otherwise
  // go on reconnecting for a window that is gone: each hub is stopped, and
  // its threads joined (one still in an ssh attempt after 10 s is let go).
  ~RemoteMachines();
  RemoteMachines(const RemoteMachines&) = delete;
  RemoteMachines& operator=(const RemoteMachines&) = delete;

  // The hub of the machine: the one already serving an equal target, else
  // a new one, entered in the census and started. Returns at once.
  machines::terminal_hub::TerminalHub hub(machines::terminal_hub::RemoteTarget target);
  // Lets go of every machine hub not among `used` (those of the shown
  // canvas, of those relayed in the background, of a browse): its link
  // ends, and its service too when nothing there needs it.
  void release_idle(const std::vector<machines::terminal_hub::HubId>& used);
  const std::unordered_map<machines::terminal_hub::RemoteTarget, machines::terminal_hub::TerminalHub>& hubs() const {
    return hubs_;
  }

  // The key under which the window keeps one hub per machine: a "wsl:"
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
  // Every machine slot of a canvas's document, assessed afresh; `states`
  // gets the verdicts.
  std::map<std::string, canvas::MachineSlot> machine_slots_now(
      const model::WorkspaceDocument& document, std::string_view storage_id,
      std::map<std::string, canvas::attach::MachineState>& states);

 private:
  RemoteMachinesDeps deps_;
  // One hub per remote machine, kept for the life of the window.
  std::unordered_map<machines::terminal_hub::RemoteTarget, machines::terminal_hub::TerminalHub> hubs_;
  // Stops the hubs let go of by release_idle, each on a thread of its own.
  sys::ThreadSet retiring_;
};

// The machines as the window makes them: their wake comes from the ports,
// whatever `deps` held of it.
RemoteMachines make_remote_machines(RemoteMachinesDeps deps, const WindowPorts& ports);

}  // namespace korvale_desktop::workbench
