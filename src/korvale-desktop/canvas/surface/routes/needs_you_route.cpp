/*
 * Turns a pressed row of the list into a focus_node call, which may also move the keyboard, since
 * node focus can answer with a terminal or an edit to enter.
 */
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you_list.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// A row of the needs-you list pressed: the camera goes to its node.
void needs_you_asked(CanvasSurface& s, const needs_you_list::NeedsYouEvent& event, gui::Window& w,
                     gui::Cx<CanvasSurface>& cx) {
  if (const auto* pressed = std::get_if<needs_you_list::FocusNode>(&event)) s.focus_node(pressed->node, w, cx);
}

}  // namespace

void connect_needs_you(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  // The list's own handle, made here; needs_you_stop gives it out while the list is shown.
  s.needs_you().list_focus = cx.focus_handle();
  s.needs_you().canvas_focus = s.focus().canvas();
  s.needs_you().reach = reach_into<needs_you_list::NeedsYouList, needs_you_list::NeedsYouEvent>(
      cx, &CanvasSurface::needs_you, needs_you_asked);
}

}  // namespace korvale_desktop::canvas::surface
