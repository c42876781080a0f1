#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// What a step of the composer asks for: its notice, and once it ended,
// the keys on the canvas and the canvas drawn afresh.
void composer_asked(CanvasSurface& s, const composer::ComposerEvent& event, gui::Window& w,
                    gui::Cx<CanvasSurface>& cx) {
  if (event.notice) s.set_notice(*event.notice);
  if (!event.ended) return;
  w.focus(s.focus().canvas());
  s.apply({}, cx);
}

}  // namespace

void connect_composer(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.composer().reach =
      reach_into<composer::ComposerOverlay, composer::ComposerEvent>(cx, &CanvasSurface::composer, composer_asked);
}

}  // namespace korvale_desktop::canvas::surface
