#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/machines/machine_slots.h"
#include "korvale-desktop/canvas/pending/pending.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "model/workspace_document.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"

// The canvas on show at the moment a part drew it (ShownMachines::seen):
// what a button drawn then does reaches that canvas while it lasts, and
// nothing once it has gone, whatever is shown by then.
//
//   panel.child(button.on_click([seen](...) { seen->ask_take_over(machine); }));
namespace korvale_desktop::workbench {

class SeenCanvas {
 public:
  // The hub a machine's slot holds; none for a machine it does not know or
  // that has no hub yet.
  virtual std::optional<machines::terminal_hub::TerminalHub> hub_of(const std::string& machine) const = 0;
  // Asks on the canvas the question made from its slots and its document
  // as they are at the asking.
  using Question =
      std::function<canvas::Pending(const std::map<std::string, canvas::MachineSlot>&, const model::WorkspaceDocument&)>;
  virtual void ask(const Question& question) const = 0;
  // Asks whether to take the machine over from the desktop that drives it.
  virtual void ask_take_over(const std::string& machine) const = 0;
  // The git sync with the machine, now.
  virtual void sync_git(const std::string& machine) const = 0;
  // The restart banner's question about the machine's terminal service
  // (none: the canvas's own host), only while this canvas is still on show.
  virtual void ask_restart(const std::optional<std::string>& machine, gui::Window& window, gui::App& app) const = 0;

 protected:
  ~SeenCanvas() = default;
};

}  // namespace korvale_desktop::workbench
