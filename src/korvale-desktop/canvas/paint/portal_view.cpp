/*
 * Paints a portal node's contents below its title bar: a band with navigation marks, tab slots and
 * the address, then the page picture or, when there is none, a message. The band's layout rules
 * sit in small functions that depend only on the tab count or the portal's data, so the slots and
 * the address that follows them agree. An entered portal also gets an accent outline, drawn by a
 * separate overlay step.
 */
#include "korvale-desktop/canvas/paint/portal_view.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "platform/gui/window.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::node_views {

namespace {

using paint::quad;

// Title bar and band heights, canvas units.
constexpr float kTitleBar = 32;
constexpr float kBand = 24;

// Takes the size in pixels, so callers apply the zoom first.
paint::TextLook sans(float size, ui_tokens::Color color) {
  return {paint::sans_family(), ui_kit::color(color), size, 400, 1.4f};
}

void paint_band_text(const NodePaint& p, const PortalFrame& portal, gui::Window& w) {
  const float x = p.bounds.origin.x, y = p.bounds.origin.y, width = p.bounds.size.width, z = p.zoom;
  const auto& pal = p.palette;
  // Centres a line of the given font size in the band, taking 1.4 times the size as its height,
  // the same ratio the text look uses.
  auto row_top = [&](float size) { return y + kTitleBar * z + (kBand * z - paint::nearest(1.4f * size)) / 2; };

  const float mark = 12.5f * z;
  const char* marks[] = {"←", "→", "↻"};
  for (int i = 0; i < 3; ++i) {
    paint::paint_text(marks[i], sans(mark, pal.text_muted), w, x + (11.5f + 22 * static_cast<float>(i)) * z,
                      row_top(mark), 22 * z);
  }

  const float small = 11.5f * z;
  const std::size_t slots = portal_band::slots(portal.tabs);
  for (std::size_t i = 0; i < slots; ++i) {
    const float left = x + 76 * z + 20 * z * static_cast<float>(i);
    // The second test keeps the "+" slot from lighting up should the active index equal the tab
    // count.
    const bool active = i == portal.active_tab && i < portal.tabs;
    if (active) {
      // An 18 unit square in a 24 unit band leaves 3 above and below, hence 35 from the node's
      // top.
      w.paint_quad(quad({{left, y + 35 * z}, {18 * z, 18 * z}}, ui_kit::color(pal.accent).fade(0.35f),
                        gui::Corners::all(4 * z)));
    }
    const std::string label = i < portal.tabs ? std::to_string(i + 1) : "+";
    paint::paint_text(label, sans(small, active ? pal.text : pal.text_muted), w, left + 5 * z, row_top(small), 18 * z);
  }

  const float a = x + portal_band::address_left(portal.tabs) * z;
  paint::paint_text(portal_band::address_text(portal), sans(small, pal.text_muted), w, a, row_top(small),
                    std::max(0.0f, x + width - 12 * z - a));
}

}  // namespace

namespace portal_band {

// A single tab needs no slots. Two to nine tabs get one more for "+", so 2 gives 3 and 9 gives 10;
// from ten tabs on the "+" is dropped, and 10 also gives 10.
std::size_t slots(std::size_t tabs) {
  if (tabs <= 1) return 0;
  return tabs < 10 ? tabs + 1 : tabs;
}

// Slots start at 76 and take 20 each, and the address begins 6 after them: two tabs make three
// slots, so it starts at 142.
float address_left(std::size_t tabs) {
  const std::size_t s = slots(tabs);
  return s == 0 ? 78 : 82 + 20 * static_cast<float>(s);
}

std::string address_text(const PortalFrame& portal) {
  // Without a URL the placeholder shows, even if a title is set.
  if (portal.url.empty()) return portal.placeholder;
  if (portal.title.empty()) return portal.url;
  return fmt::format("{} — {}", portal.title, portal.url);
}

}  // namespace portal_band

void PortalView::paint_body(const NodePaint& p, gui::Window& w) const {
  if (!p.node_frame.portal) return;
  const PortalFrame& portal = *p.node_frame.portal;
  const float x = p.bounds.origin.x, y = p.bounds.origin.y, width = p.bounds.size.width, h = p.bounds.size.height;
  const float z = p.zoom;
  const float r = std::max(ui_tokens::radii().frame * z, 2.0f);
  const auto& pal = p.palette;

  w.paint_quad(quad({{x, y + kTitleBar * z}, {width, h - kTitleBar * z}}, ui_kit::color(pal.terminal),
                    {0, 0, r - 1, r - 1}));
  // On a short node the band takes only the height left under the title bar: 40 units tall at zoom
  // 1 leaves 8.
  w.paint_quad(quad({{x, y + kTitleBar * z}, {width, std::min(kBand * z, h - kTitleBar * z)}},
                    ui_kit::color(pal.raised)));
  if (p.lod >= 2) paint_band_text(p, portal, w);

  const float page_top = y + (kTitleBar + kBand) * z;
  if (portal.image) {
    // A page width of zero would divide by zero, so the picture then fills the remaining height.
    // Otherwise a 1000 by 1500 page on a 400 pixel wide node is drawn 600 tall.
    const float shown = portal.page_width == 0 ? h - (kTitleBar + kBand) * z
                                               : width * static_cast<float>(portal.page_height) /
                                                     static_cast<float>(portal.page_width);
    const gui::Bounds page_area{{x, page_top}, {width, std::max(h - (kTitleBar + kBand) * z, 0.0f)}};
    // The picture keeps the page's shape at the node's full width; what
    // reaches below the node is cut.
    w.with_content_mask(gui::ContentMask{page_area, {}}, [&] {
      w.paint_image(portal.image, {{x, page_top}, {width, shown}}, {0, 0, r - 1, r - 1});
    });
    // A picture takes the place of the message, even if both are set.
    return;
  }
  if (p.lod >= 2 && portal.message) {
    // The text starts 12 units under the band, at 68, and stops shrinking at 9 pixels: at zoom 0.5
    // it would otherwise be 6.
    paint::paint_wrapped(*portal.message, 4,
                         {paint::sans_family(), ui_kit::color(pal.text_faint), std::max(12 * z, 9.0f), 400, 1.4f}, w,
                         x + 12 * z, y + 68 * z, width - 24 * z);
  }
}

void PortalView::paint_overlay(const NodePaint& p, gui::Window& w) const {
  if (!p.node_frame.portal || !p.node_frame.portal->entered) return;
  // No fill is passed, so the outline leaves the page visible.
  w.paint_quad(paint::bordered(p.bounds, std::nullopt, 1, ui_kit::color(p.palette.accent).fade(0.7f),
                                      gui::Corners::all(std::max(ui_tokens::radii().frame * p.zoom, 2.0f))));
}

}  // namespace korvale_desktop::canvas::node_views
