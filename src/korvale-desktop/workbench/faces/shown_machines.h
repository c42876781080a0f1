#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/registry/remote_address.h"
#include "korvale-desktop/canvas/machines/machine_slots.h"
#include "korvale-desktop/machines/git/canvas_git.h"
#include "korvale-desktop/workbench/faces/seen_canvas.h"
#include "model/machines.h"

// The machines of the canvas on show as the window's parts meet them: the
// slot table the window builds for it, a machine attached through the
// canvas's own command, its git lines and relay switches. Without a canvas
// the reads are empty and the writes do nothing.
//
//   for (const auto& [key, slot] : shown.machines().slots()) ...;
//   shown.machines().set_slot(key, std::move(slot));
namespace korvale_desktop::workbench {

// Why the canvas did not attach a machine, in its own words ("Switch to the
// Base layer first", ...).
struct AttachRefused {
  std::string words;
  const std::string& text() const { return words; }
};

class ShownMachines {
 public:
  // The attached machines by key, as the window last built them.
  virtual const std::map<std::string, canvas::MachineSlot>& slots() const = 0;
  // Puts one machine's slot in place of the one with its key.
  virtual void set_slot(std::string key, canvas::MachineSlot slot) = 0;
  // Attaches the machine the user named: its binding, or why not. Asked
  // only while a canvas is on show.
  virtual std::expected<model::HostBinding, AttachRefused> attach(
      const app_core::registry_ops::RemoteSpec& details) = 0;
  // The canvas's home as a slot, while that home is another machine.
  virtual std::optional<canvas::MachineSlot> remote_home() const = 0;
  // One line per machine about its git sync.
  virtual const std::vector<machines::git::Line>& git_lines() const = 0;
  // The machines whose tasks are not relayed while the desktop is closed;
  // the relay plan follows at the canvas's next heartbeat.
  virtual void set_relay_off(std::vector<std::string> keys) = 0;
  // The canvas's bridge told its plan again (a policy changed).
  virtual void sync_bridge() = 0;
  // The canvas on show as it is now, for what a button drawn from it does
  // later; none without one.
  virtual std::shared_ptr<const SeenCanvas> seen() const = 0;

 protected:
  ~ShownMachines() = default;
};

}  // namespace korvale_desktop::workbench
