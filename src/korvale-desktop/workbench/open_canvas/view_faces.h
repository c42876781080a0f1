#pragma once

#include <memory>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/workbench/faces/seen_canvas.h"
#include "korvale-desktop/workbench/faces/shown_acts.h"
#include "korvale-desktop/workbench/faces/shown_machines.h"

// The faces the opener hands the window's parts (faces/shown_machines.h,
// faces/shown_acts.h, faces/seen_canvas.h), over the view and surface it
// shows: each forwards to the canvas, and does what no canvas means when
// none is shown. They hold the opener's own members by reference and live
// inside it; a SeenView holds its view weakly.
namespace korvale_desktop::workbench {

using ShownView = std::shared_ptr<canvas::CanvasView>;
using ShownSurface = gui::Handle<canvas::surface::CanvasSurface>;

class ViewMachines final : public ShownMachines {
 public:
  ViewMachines(const ShownView& view, const ShownSurface& surface) : view_(view), surface_(surface) {}

  const std::map<std::string, canvas::MachineSlot>& slots() const override;
  void set_slot(std::string key, canvas::MachineSlot slot) override;
  std::expected<model::HostBinding, AttachRefused> attach(const app_core::registry_ops::RemoteSpec& details) override;
  std::optional<canvas::MachineSlot> remote_home() const override;
  const std::vector<machines::git::Line>& git_lines() const override;
  void set_relay_off(std::vector<std::string> keys) override;
  void sync_bridge() override;
  std::shared_ptr<const SeenCanvas> seen() const override;

 private:
  const ShownView& view_;
  const ShownSurface& surface_;
};

class ViewActs final : public ShownActs {
 public:
  ViewActs(const ShownView& view, const ShownSurface& surface) : view_(view), surface_(surface) {}

  bool on_show() const override { return view_ != nullptr; }
  const model::WorkspaceDocument* document() const override;
  std::string canvas_key() const override;
  void set_name(std::string name) override;
  void ask(canvas::Pending question) override;
  void show_passing(std::string text) override;
  void add_review(std::string_view title, std::string_view base, std::string summary,
                  bool lists_other_layers) override;
  void add_result_note(std::string_view title, std::string text) override;
  bool caps_shown(gui::App& app) const override;
  bool library_shown(gui::App& app) const override;
  void say_about_caps(std::string text, gui::App& app) override;
  void say_in_library(std::string text, gui::App& app) override;

 private:
  const ShownView& view_;
  const ShownSurface& surface_;
};

// The view seen when it was made; the opener's view and surface as they are
// at each call (the restart banner is asked only while the two agree).
class SeenView final : public SeenCanvas {
 public:
  SeenView(std::weak_ptr<canvas::CanvasView> seen, const ShownView& view, const ShownSurface& surface)
      : seen_(std::move(seen)), view_(view), surface_(surface) {}

  std::optional<machines::terminal_hub::TerminalHub> hub_of(const std::string& machine) const override;
  void ask(const Question& question) const override;
  void ask_take_over(const std::string& machine) const override;
  void sync_git(const std::string& machine) const override;
  void ask_restart(const std::optional<std::string>& machine, gui::Window& window, gui::App& app) const override;

 private:
  std::weak_ptr<canvas::CanvasView> seen_;
  const ShownView& view_;
  const ShownSurface& surface_;
};

}  // namespace korvale_desktop::workbench
