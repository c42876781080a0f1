// What the pointer and the keys do over a portal's page: a window point
// mapped onto the page of its latest picture, the wheel turned into a page
// scroll, a key named as the page knows it, and the band's buttons and tab
// slots. Pure; the canvas view and the surface feed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/geometry.h"
#include "bridge_wire/portal_op.h"
#include "platform/gui/geometry.h"
#include "platform/gui/keystroke.h"

namespace korvale_desktop::canvas::surface::portal_pointer {

// The title bar and the band above the page, canvas units.
inline constexpr float kPageTop = 56;
inline constexpr float kBandTop = 32;

// A page point in the page's own pixels.
struct PagePoint {
  float x = 0;
  float y = 0;
  friend bool operator==(const PagePoint&, const PagePoint&) = default;
};

// The page point under the window point (px, py) of a portal whose node
// has the stored rectangle `node` and whose latest picture is fw × fh page
// pixels. The picture fills the node's width below the band and keeps the
// page's shape; none off the picture (edges count) or without a size.
std::optional<PagePoint> page_point(const app_core::canvas::Camera& camera, const app_core::Rect& node,
                                    std::uint32_t fw, std::uint32_t fh, float px, float py);

// What one notch of the wheel scrolls a page, in the page's own pixels, as
// a browser scrolls its page whatever the picture's size on the canvas.
inline constexpr float kPagePixelsPerLine = 100;

// The wheel over the page. A delta in lines (a mouse wheel's notches, or
// parts of one) scrolls kPagePixelsPerLine page pixels a line; a delta in
// window pixels (a touchpad that reports them) moves the page with the
// fingers, `scale` page pixels per window pixel. None under one page pixel.
std::optional<bridge_wire::portal::PortalOp::Scroll> wheel_scroll(gui::Point delta, bool in_lines, float scale);

// A key as the page names it ("ArrowUp", "Enter", "F5", "a"), with its
// modifiers; none for a key the page is not given.
std::optional<bridge_wire::portal::PortalKey> page_key(const gui::Keystroke& key);

// What a press in the band does at `x` canvas units from the node's left
// edge, with `tabs` tabs open: a tab slot, or one of the navigation
// buttons; none elsewhere in the band.
std::optional<bridge_wire::portal::PortalOp> band_press(float x, std::size_t tabs);

}  // namespace korvale_desktop::canvas::surface::portal_pointer
