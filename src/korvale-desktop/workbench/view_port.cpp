/*
 * Adapts the canvas view and its hub terminals to the canvas port, turning the view's notices,
 * questions and notes into the port's return values.
 */
#include "korvale-desktop/workbench/view_port.h"

namespace korvale_desktop::workbench {

// `terms_` is built from `view_`, as the parameter has been moved from by then.
ViewPort::ViewPort(std::shared_ptr<canvas::CanvasView> view, std::shared_ptr<const ui_tokens::Palette> palette)
    : view_(std::move(view)), palette_(std::move(palette)), terms_(&view_->home_hub(), view_->canvas_key()) {}

std::optional<std::string> ViewPort::apply(std::vector<app_core::AppCommand> commands) {
  // The view turns a failure into its notice; a notice set by this pass is
  // the failure's text.
  const std::optional<std::string> before = view_->notice();
  // Without this an older notice would be returned as this pass's failure.
  view_->clear_notice();
  view_->apply(std::move(commands));
  if (view_->notice()) return view_->notice();
  // No failure, so the notice that was cleared above comes back.
  if (before) view_->show_notice(*before);
  return std::nullopt;
}

std::optional<canvas_input::Confirmation> ViewPort::pending() {
  const auto& asked = view_->pending();
  if (!asked) return std::nullopt;
  return canvas_input::Confirmation{asked->title, asked->detail, asked->accept_label, true};
}

node_views::TermFrame ViewPort::terminal(const model::StoredNode& node) {
  // Without a terminal, a node's note becomes the status of an otherwise default frame; without a
  // note `terms_` answers.
  if (!view_->terminal(node.id)) {
    if (auto note = view_->node_note(node.id)) {
      node_views::TermFrame f;
      f.status = note->text;
      return f;
    }
  }
  return terms_.frame(node);
}

bool ViewPort::send_input(model::NodeId node, std::string bytes) {
  // False tells the caller that the bytes went nowhere.
  if (!view_->terminal(node)) return false;
  view_->send_input(node, std::move(bytes));
  return true;
}

void ViewPort::terminal_focused(std::optional<model::NodeId> node) {
  terms_.focused(node);
  view_->set_focused_terminal(node);
}

}  // namespace korvale_desktop::workbench
