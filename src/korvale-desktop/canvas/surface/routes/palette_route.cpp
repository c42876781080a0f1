#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// What the palette asks for: the menus closed as it opens, the keys back
// where they were as it closes, then the chosen command run.
void palette_asked(CanvasSurface& s, const palette::PaletteEvent& event, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
  if (event.opened) {
    s.menu().context_menu.reset();
    s.layers().menu_open = false;
  }
  if (event.closed) w.focus(s.focused_terminal() ? s.focus().input() : s.focus().canvas());
  if (event.chosen) s.run_palette_command(*event.chosen, w, cx);
}

}  // namespace

void CanvasSurface::open_palette(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto event = palette().open(library().folder(), window, cx.app())) palette_asked(*this, *event, window, cx);
  cx.notify();
}

void CanvasSurface::open_palette_with(std::string_view query, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto event = palette().open_with(library().folder(), query, window, cx.app())) {
    palette_asked(*this, *event, window, cx);
  }
  cx.notify();
}

// The palette reads what the overlays beside it show; they live as long
// as the surface.
void connect_palette(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.palette().reach =
      reach_into<palette::CommandPalette, palette::PaletteEvent>(cx, &CanvasSurface::palette, palette_asked);
  s.palette().neighbours = [minimap = &s.minimap(), library = &s.library(), layers = &s.layers()] {
    return palette::Neighbours{
        .minimap = minimap->setting.mode(), .library_shown = library->shown(), .layers = layers->chips_shown()};
  };
}

}  // namespace korvale_desktop::canvas::surface
