/*
 * Connects the banners to the canvas surface: they get its focus handle for a restart and a reach
 * into the surface, whose empty handler leaves the surface's state as it was.
 */
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

// The banners ask nothing: their steps only draw again.
void connect_banners(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.banners().restart_focus = cx.focus_handle();
  s.banners().reach = reach_into<banners::Banners, banners::BannerEvent>(
      cx, &CanvasSurface::banners,
      [](CanvasSurface&, const banners::BannerEvent&, gui::Window&, gui::Cx<CanvasSurface>&) {});
}

}  // namespace korvale_desktop::canvas::surface
