#include "korvale-desktop/canvas/surface/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// Typing goes to the searched terminal again, or nowhere once it is gone.
void give_keys_back(CanvasSurface& s, const find::FindClosed& closed, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
  if (s.document()->session().core.document().find_node(closed.target) != nullptr) {
    s.focus_terminal(closed.target, w, cx);
  } else {
    s.focus_terminal(std::nullopt, w, cx);
  }
}

}  // namespace

// The find bar's field and buttons run inside the surface's update; when
// the bar closes, the keys go back to the searched terminal.
void connect_find(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.find().reach = reach_into<find::TerminalFind, find::FindClosed>(cx, &CanvasSurface::find, give_keys_back);
}

}  // namespace korvale_desktop::canvas::surface
