// Where each overlay's events go: one row per overlay, each in the file of
// its route, which hands the overlay its reach (and the focus it gives
// back) beside the handler the reach runs; connect_routes.cpp holds the
// table of rows.
#pragma once

#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface {

using ConnectRoute = void (*)(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);

void connect_find(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_palette(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_library(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_banners(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_welcome(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_composer(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_usage(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_layer_chip(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_rename(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_words(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_minimap(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_menu(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_needs_you(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
void connect_nodes(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);

}  // namespace korvale_desktop::canvas::surface
