/*
 * Passes the canvas surface's requests on to the canvas view. An open question is copied into a
 * confirmation, and an agent action is matched by type to one call on the view, whose notice then
 * serves as the result.
 */
#include "korvale-desktop/canvas/view_port.h"

namespace korvale_desktop::canvas {

std::optional<canvas_surface::Confirmation> ViewPort::pending() {
  const auto& asked = view_->pending();
  if (!asked) return std::nullopt;
  // The danger flag is fixed here; the view's question supplies the three texts.
  return canvas_surface::Confirmation{asked->title, asked->detail, asked->accept_label, true};
}

std::optional<std::string> ViewPort::agent(canvas_surface::AgentAction action) {
  namespace act = canvas_surface::agent_action;
  // A copy, because the call made below can change the view's notice.
  const std::optional<std::string> before = view_->notice();
  // An answer skips the comparison below, so it returns the standing notice even when its text did
  // not change.
  const bool answers = std::holds_alternative<act::Answer>(action);
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::Add>) {
          view_->add_agent_at(std::move(a.preset), a.at.x, a.at.y);
        } else if constexpr (std::is_same_v<A, act::Restart>) {
          view_->restart_as(a.node);
        } else if constexpr (std::is_same_v<A, act::Stop>) {
          view_->stop_now(a.node);
        } else if constexpr (std::is_same_v<A, act::Switch>) {
          view_->set_agent(a.node, std::move(a.preset));
        } else if constexpr (std::is_same_v<A, act::Answer>) {
          view_->answer_first(a.approve);
        }
      },
      static_cast<canvas_surface::AgentAction::variant&>(action));
  // A notice that stood before is the view's, not this action's.
  if (!answers && view_->notice() == before) return std::nullopt;
  return view_->notice();
}

}  // namespace korvale_desktop::canvas
