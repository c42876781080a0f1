#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// What the library says answers what the person just did in it (saved,
// stamped, deleted, or why not): the notice, gone once read.
void library_said(CanvasSurface& s, const library::LibraryNotice& said, gui::Window&, gui::Cx<CanvasSurface>& cx) {
  s.say_briefly(said.text, cx);
}

}  // namespace

void connect_library(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.library().canvas_focus = s.focus().canvas();
  s.library().reach =
      reach_into<library::ArrangementLibrary, library::LibraryNotice>(cx, &CanvasSurface::library, library_said);
}

}  // namespace korvale_desktop::canvas::surface
