// The canvas surface's port onto the open canvas view: commands go through
// the view (so its terminals and the bridge topology follow every change),
// terminal frames and input through the view's hub under its peer ids.
// UI thread only; the view outlives the port.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas_input/hub_port.h"
#include "korvale-desktop/canvas_input/port.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::workbench {

// Commands, questions, input and restarts go to `view_`; modes, selection and wheel go to
// `terms_`. `terminal()` and `terminal_focused()` use both, so a change to either has to keep the
// two in step.
class ViewPort final : public canvas_input::CanvasPort {
 public:
  // Neither pointer may be null: the constructor reads the view at once, and `palette()`
  // dereferences the palette unchecked.
  ViewPort(std::shared_ptr<canvas::CanvasView> view, std::shared_ptr<const ui_tokens::Palette> palette);

  canvas::CanvasView& view() { return *view_; }
  // Swaps the whole palette and never edits the shared one; it must not be null.
  void set_palette(std::shared_ptr<const ui_tokens::Palette> palette) { palette_ = std::move(palette); }

  const app_core::WorkspaceSession& session() override { return view_->session(); }
  app_core::canvas::controller::CanvasController& controller() override { return view_->controller(); }
  std::string display_name() const override { return view_->name(); }
  // Returns a copy, so a palette already handed out does not change with a later `set_palette`.
  ui_tokens::Palette palette() const override { return *palette_; }
  // The failure's text, or nothing when the commands left no notice.
  std::optional<std::string> apply(std::vector<app_core::AppCommand> commands) override;
  void request_delete() override { view_->request_delete(); }
  // Built anew from the view's open question on each call; nothing when there is none. The answer
  // goes back through `resolve_pending`.
  std::optional<canvas_input::Confirmation> pending() override;
  void resolve_pending(bool accept) override { view_->resolve_pending(accept); }
  node_views::TermFrame terminal(const model::StoredNode& node) override;
  term::Modes modes(model::NodeId node) override { return terms_.modes(node); }
  // False, with the bytes dropped, when the view has no terminal for the node.
  bool send_input(model::NodeId node, std::string bytes) override;
  void terminal_focused(std::optional<model::NodeId> node) override;
  std::optional<std::string> selection_text(model::NodeId node) override { return terms_.selection_text(node); }
  void clear_selection(model::NodeId node) override { terms_.clear_selection(node); }
  bool select_in_terminal(model::NodeId node, canvas_input::SelectMode mode, canvas_input::GridCell cell) override {
    return terms_.select(node, mode, cell);
  }
  bool wheel_terminal(model::NodeId node, int steps, uint16_t row, uint16_t column) override {
    return terms_.wheel(node, steps, row, column);
  }
  bool restartable(model::NodeId node) override { return view_->restartable(node); }
  void restart(model::NodeId node) override { view_->restart(node); }
  void cell_width_changed(float cell_width) override { view_->set_cell_width(cell_width); }

 private:
  // Has to stay declared before `terms_`, which is initialised from it. The same order destroys
  // `terms_` first, while the view it took its hub pointer from is still held here.
  std::shared_ptr<canvas::CanvasView> view_;
  std::shared_ptr<const ui_tokens::Palette> palette_;
  canvas_input::HubTerminals terms_;
};

}  // namespace korvale_desktop::workbench
