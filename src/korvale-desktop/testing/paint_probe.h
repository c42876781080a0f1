// Tests only: paints one node frame (card, header and the kind's painter)
// into a headless window and hands back what the paint put in the scene,
// so a test can count the glyphs and boxes drawn in a part of the node.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "korvale-desktop/canvas/paint/card.h"
#include "korvale-desktop/canvas/paint/node_view.h"
#include "platform/gui/scene.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::paint::probe {

struct Canvas {
  explicit Canvas(gui::Cx<Canvas>&) {}
  std::function<void(gui::Window&)> fn;
  gui::Element render(gui::Window&, gui::Cx<Canvas>&) {
    auto f = fn;
    return gui::canvas([](gui::Bounds, gui::Window&, gui::App&) {},
                       [f](gui::Bounds, gui::Window& w, gui::App&) {
                         if (f) f(w);
                       })
        .size_full();
  }
};

inline bool same(gui::Hsla a, gui::Hsla b) {
  const gui::Rgba x = a.to_rgba(), y = b.to_rgba();
  auto near = [](int p, int q) { return std::abs(p - q) <= 2; };
  return near(x.r, y.r) && near(x.g, y.g) && near(x.b, y.b) && near(x.a, y.a);
}

inline bool inside(const gui::Bounds& b, const gui::Bounds& area) {
  const float cx = b.origin.x + b.size.width / 2, cy = b.origin.y + b.size.height / 2;
  return cx >= area.origin.x && cx < area.right() && cy >= area.origin.y && cy < area.bottom();
}

struct Painter {
  gui::testing::TestApp t;
  gui::Handle<Canvas> view;
  std::optional<gui::testing::TestWindow> w;
  ui_tokens::Palette palette = ui_tokens::Palette::dark();

  Painter() {
    ui_kit::icon::Assets::install(t.app());
    view = t.app().create<Canvas>();
    w.emplace(t.open_window({1000, 800}, [this](gui::Window&, gui::App&) { return gui::AnyView(view); }));
  }
  // The node painted at `bounds` (window pixels) at a zoom.
  const std::vector<gui::Primitive>& paint(const canvas::node_views::NodeFrame& frame, gui::Bounds bounds, float zoom) {
    t.app().update(view, [&](Canvas& c, auto&) {
      c.fn = [this, &frame, bounds, zoom](gui::Window& win) {
        const canvas::node_views::NodePaint p{frame, palette, bounds, zoom, 8, level_of_detail(zoom)};
        paint_node(p, canvas::node_views::view_for(frame.kind), HeaderMetrics::at(zoom), win);
      };
    });
    w->window().refresh();
    t.run_until_parked();
    return w->window().scene().primitives();
  }
  gui::Hsla colour(ui_tokens::Color c) const { return ui_kit::color(c); }
};

// Glyphs whose centre lies in the area, of a colour when one is given.
inline size_t glyphs(const std::vector<gui::Primitive>& prims, const gui::Bounds& area,
                     std::optional<gui::Hsla> color = std::nullopt) {
  size_t n = 0;
  for (const gui::Primitive& p : prims) {
    const auto* g = std::get_if<gui::GlyphPrim>(&p.kind);
    if (g && inside(g->bounds, area) && (!color || same(g->color, *color))) ++n;
  }
  return n;
}

// Filled boxes of a colour whose centre lies in the area.
inline size_t boxes(const std::vector<gui::Primitive>& prims, const gui::Bounds& area, gui::Hsla color) {
  size_t n = 0;
  for (const gui::Primitive& p : prims) {
    const auto* q = std::get_if<gui::QuadPrim>(&p.kind);
    if (q == nullptr || !q->background || !inside(q->bounds, area)) continue;
    if (!q->background->to && same(q->background->color, color)) ++n;
  }
  return n;
}

// Pictures drawn, with their boxes.
inline std::vector<gui::Bounds> pictures(const std::vector<gui::Primitive>& prims) {
  std::vector<gui::Bounds> out;
  for (const gui::Primitive& p : prims) {
    if (const auto* s = std::get_if<gui::SpritePrim>(&p.kind); s && s->image) out.push_back(s->bounds);
  }
  return out;
}

}  // namespace korvale_desktop::canvas::paint::probe
