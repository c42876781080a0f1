#pragma once

#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/workbench/basics/canvas_ref.h"
#include "korvale-desktop/workbench/faces/shown_acts.h"
#include "korvale-desktop/workbench/faces/shown_machines.h"
#include "layers/layers.h"
#include "model/registry.h"
#include "platform/gui/app.h"

// The canvas on show as the window's parts meet it (the CanvasOpener's
// face): what is shown, another canvas shown instead, the notices that
// land on it, and what the parts ask of it (its machines, its acts). A part
// that takes this face touches nothing else of the opening, and never the
// canvas itself.
//
//   shown.show_notice("...");
//   shown.machines().set_relay_off(list);
//   shown.open(workspace, "main", app);

namespace korvale_desktop::workbench {

class ShownCanvas {
 public:
  // ---- what is shown (none while no canvas is)
  virtual const std::optional<CanvasRef>& active() const = 0;
  // The registry entry of the shown canvas as it is now, and as it was when
  // it opened (a relay switch changes that too).
  virtual std::optional<model::registry::VirtualCanvas> active_entry() const = 0;
  virtual std::optional<model::registry::VirtualCanvas>& open_entry() = 0;
  virtual const std::optional<model::registry::VirtualCanvas>& open_entry() const = 0;
  virtual std::optional<::layers::Layers> open_layers() const = 0;
  // What the parts ask of the canvas on show (shown_machines.h,
  // shown_acts.h).
  virtual ShownMachines& machines() = 0;
  virtual const ShownMachines& machines() const = 0;
  virtual ShownActs& acts() = 0;
  virtual const ShownActs& acts() const = 0;
  // The keyboard's place on the canvas on show.
  virtual std::optional<gui::FocusHandle> focus(gui::App& app) const = 0;

  // ---- another canvas shown (canvas_opener.h says how)
  virtual void open(const std::string& workspace, const std::string& canvas, gui::App& app) = 0;
  virtual void add(const std::string& workspace, gui::App& app) = 0;
  virtual void reopen(gui::App& app) = 0;
  virtual void close_shown() = 0;
  virtual void forget(const model::registry::VirtualCanvas& canvas, gui::App& app) = 0;

  // ---- notices
  // A one-line notice: the open canvas's, else kept for the next one.
  virtual void show_notice(std::string text) = 0;
  // A notice about the canvas's layers: the open canvas's, else the
  // sidebar's; the window is drawn again.
  virtual void layer_notice(std::string text, gui::App& app) = 0;
  // The window's notice (why the last open failed, a refused edit); none
  // clears it.
  virtual void set_window_notice(std::optional<std::string> text) = 0;

 protected:
  ~ShownCanvas() = default;
};

}  // namespace korvale_desktop::workbench
