#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"
#include "korvale-desktop/canvas/surface/welcome/welcome.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_card.h"

namespace korvale_desktop::canvas::surface {

namespace {

// What the welcome card asks for: a node in the middle of the visible
// canvas, the project sheet, the keys for the canvas, a draw once the
// copied words are due to go.
void welcome_asked(CanvasSurface& s, const welcome::WelcomeEvent& event, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
  if (const auto* add = std::get_if<welcome::AddNode>(&event)) {
    const auto& camera = s.document()->controller().camera;
    const float width = s.area() ? s.area()->size.width : 0;
    const float height = s.area() ? s.area()->size.height : 0;
    s.agent(agent_action::Add{add->preset, welcome_place(camera, width, height)}, cx);
  } else if (const auto* open = std::get_if<OpenProject>(&event)) {
    cx.emit(*open);
  } else if (std::holds_alternative<welcome::KeysToCanvas>(event)) {
    w.focus(s.focus().canvas());
  } else if (std::holds_alternative<welcome::Copied>(event)) {
    s.welcome().copied_timer =
        cx.spawn_after(kCopiedFor, [](CanvasSurface&, gui::Cx<CanvasSurface>& cx) { cx.notify(); });
  }
}

}  // namespace

void connect_welcome(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.welcome().focus = cx.focus_handle();
  s.welcome().reach =
      reach_into<welcome::WelcomeCard, welcome::WelcomeEvent>(cx, &CanvasSurface::welcome, welcome_asked);
}

}  // namespace korvale_desktop::canvas::surface
