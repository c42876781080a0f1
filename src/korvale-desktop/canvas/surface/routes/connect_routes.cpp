#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// In the order the overlays' focus handles are made. Node focus takes no
// reach: it answers its callers directly (node_focus_route.cpp).
constexpr ConnectRoute kRoutes[] = {
    connect_needs_you, connect_banners, connect_library, connect_welcome,    connect_find,
    connect_composer,  connect_usage,   connect_palette, connect_layer_chip, connect_menu,
    connect_rename,    connect_words,   connect_minimap, connect_nodes,
};

}  // namespace

void CanvasSurface::connect_routes(gui::Cx<CanvasSurface>& cx) {
  for (ConnectRoute connect : kRoutes) connect(*this, cx);
}

}  // namespace korvale_desktop::canvas::surface
