// The minimap: its panel in the bottom-right column, the picture's paint,
// the pointer over it, its switch in the zoom group and its mode.
#include "korvale-desktop/canvas/surface/minimap/minimap_state.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/desk/perf/trace.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::minimap {

namespace mm = app_core::canvas::minimap;
namespace ctl = app_core::canvas::controller;
namespace hit = app_core::canvas::hit;
using host_wire::attention::State;
using model::NodeKind;

namespace {

constexpr ui_kit::TextRole kTooltipRole = ui_kit::LABEL;
// Smaller than this the zoom does not change (a float's resolution at 1).
constexpr float kZoomEpsilon = 1.0f / 8388608.0f;

// Turns a terminal's state into the coarser activity a minimap item carries. A missing state and a
// finished turn both come out as Unknown: TurnDone breaks out of the switch to the last return, as
// would a value outside the cases.
mm::Activity activity(std::optional<State> state) {
  if (!state) return mm::Activity::Unknown;
  switch (*state) {
    case State::NeedsInput:
    case State::NeedsApproval:
      return mm::Activity::NeedsYou;
    case State::Running:
      return mm::Activity::Running;
    case State::Failed:
    case State::Disconnected:
      return mm::Activity::Failed;
    case State::Starting:
    case State::Idle:
    case State::Exited:
      return mm::Activity::Resting;
    case State::TurnDone:
      break;
  }
  return mm::Activity::Unknown;
}

// The part of the canvas in view, in canvas units: the camera is its top-left corner, and viewport
// pixels divided by the zoom give its size. A 1200 by 800 viewport at zoom 2 shows 600 by 400
// units.
app_core::Rect visible_area(const ctl::CanvasController& c) {
  return {c.camera.x, c.camera.y, c.viewport_size.width / c.camera.zoom, c.viewport_size.height / c.camera.zoom};
}

// The nodes in paint order as this frame paints them (a gesture in
// progress applied), with what their terminals do.
std::vector<mm::Item> minimap_items(const model::WorkspaceDocument& doc, const ctl::CanvasController& c,
                                    const paint::Frame* frame) {
  const auto order = hit::paint_order(doc);
  // The paint frame holds one node frame per node, in this same order.
  const bool framed = frame != nullptr && frame->nodes.size() == order.size();
  std::vector<mm::Item> items;
  items.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const model::StoredNode& n = *order[i];
    mm::Item item{.id = n.id, .kind = n.kind, .selected = c.selection.contains(n.id)};
    // Frame entries are matched to nodes by index, so the equal count checked above is what makes
    // this lookup stay in range. Without a matching frame the rectangle comes from the stored
    // node, and bell and activity keep the item's defaults.
    if (framed) {
      const auto& f = frame->nodes[i];
      item.rect = f.rect;
      if (f.term) {
        item.bell = f.term->bell;
        item.activity = activity(f.term->state);
      }
    } else {
      item.rect = c.preview_rect(n.id, {n.x, n.y, n.width, n.height});
    }
    items.push_back(item);
  }
  return items;
}

gui::Hsla shade_color(mm::Shade shade, const ui_tokens::Palette& pal) {
  // Scales the alpha the palette color already has instead of replacing it, so a color with alpha
  // 0.5 and a share of 0.4 ends at 0.2.
  auto faded = [](ui_tokens::Color c, float share) {
    gui::Hsla h = ui_kit::color(c);
    h.a *= share;
    return h;
  };
  switch (shade) {
    case mm::Shade::Shape:
      return faded(pal.text_secondary, 0.2f);
    case mm::Shade::Document:
      return faded(pal.text_secondary, 0.4f);
    case mm::Shade::Plain:
      return ui_kit::color(pal.text_secondary);
    case mm::Shade::Warning:
      return ui_kit::color(pal.warning_fill);
    case mm::Shade::Success:
      return ui_kit::color(pal.success_fill);
    case mm::Shade::Danger:
      return ui_kit::color(pal.danger_fill);
    case mm::Shade::Faint:
      return ui_kit::color(pal.text_faint);
  }
  return ui_kit::color(pal.text_secondary);
}

// What the paint step needs, copied into its closure so that it does not read the minimap's state
// later. The shared pointer keeps this frame's block list alive even after the next frame puts a
// new one in the state.
struct PaintInputs {
  std::shared_ptr<const std::vector<mm::Block>> blocks;
  app_core::Rect view_box;
  bool emphasised = false;
  // Indexed by the numeric value of mm::Shade, so a new shade needs a larger array here as well as
  // a case in shade_color.
  std::array<gui::Hsla, 7> shades;
  gui::Hsla accent, tint, idle_border;
};

// Draws the blocks in list order and the view box last, so that it lies over them. Block and box
// rectangles are relative to the picture, so b.origin is added to each before it is drawn.
void paint_picture(const PaintInputs& in, gui::Bounds b, gui::Window& window) {
  window.with_content_mask(gui::ContentMask{b}, [&] {
    for (const mm::Block& block : *in.blocks) {
      const auto& r = block.rect;
      // Skips blocks that lie wholly outside the picture. One that crosses an edge is still drawn,
      // and the content mask cuts it there.
      if (r.x > mm::kWidth || r.y > mm::kHeight || r.x + r.width < 0 || r.y + r.height < 0) continue;
      const gui::Bounds at{{b.origin.x + r.x, b.origin.y + r.y}, {r.width, r.height}};
      const gui::Hsla color = in.shades[static_cast<size_t>(block.shade)];
      if (block.outlined) {
        window.paint_quad(paint::bordered(at, std::nullopt, 1, color, gui::Corners::all(1)));
      } else {
        window.paint_quad(paint::quad(at, color, gui::Corners::all(1)));
      }
      if (block.ringed) {
        // The ring stands one pixel outside the block on each side: a block 10 by 6 gets a ring 12
        // by 8.
        const gui::Bounds ring{{at.origin.x - 1, at.origin.y - 1}, {at.size.width + 2, at.size.height + 2}};
        window.paint_quad(paint::bordered(ring, std::nullopt, 1, in.accent, gui::Corners::all(2)));
      }
    }
    const auto& v = in.view_box;
    gui::Hsla fill = in.tint;
    fill.a *= 0.06f;
    window.paint_quad(paint::bordered({{b.origin.x + v.x, b.origin.y + v.y}, {v.width, v.height}}, fill,
                                      in.emphasised ? 1.5f : 1.0f, in.emphasised ? in.accent : in.idle_border,
                                      gui::Corners::all(1)));
  });
}

}  // namespace

// Builds the panel for one frame and stores in frame_state what the pointer handlers need until
// the next one: blocks, transform, view box and whether it is shown. Returns the tooltip, if there
// is one, followed by the panel, or an empty list when the rule says not to show it.
std::vector<gui::Element> Minimap::view(const paint::Frame* painted) {
  const auto prepared_from = desk::perf::stamp();
  auto& c = document_->controller();
  const auto& doc = document_->session().core.document();
  const auto items = minimap_items(doc, c, painted);
  const app_core::Rect visible = visible_area(c);
  // True once a node is not wholly in view, even if part of it is; one of the inputs to the rule
  // for showing the minimap.
  const bool any_outside =
      std::ranges::any_of(items, [&](const mm::Item& i) { return !mm::wholly_inside(i.rect, visible); });
  const mm::Shown rule{.mode = setting.mode(),
                       .nodes = items.size(),
                       .viewport = c.viewport_size,
                       .rail_bottom = *frame_state.rail_bottom,
                       .dragging = frame_state.drag.has_value(),
                       .any_outside = any_outside};
  // Hiding also drops a drag and the hover, so neither can carry on when the panel comes back. The
  // last blocks and transform stay in the state, which is why press and hover test shown first.
  if (!mm::shown(rule)) {
    frame_state.hide();
    return {};
  }
  // A drag keeps the transform it began with. A new fit takes the visible area into account, so
  // refitting while the view moves could change the scale under the pointer and make the box slip
  // from it.
  const mm::MiniTransform t = frame_state.drag
                                  ? frame_state.drag->transform
                                  : mm::MiniTransform::fit(mm::bounds(items), visible, mm::kWidth, mm::kHeight);
  mm::Picture picture = mm::picture(items, t, visible);
  // A fresh list each frame: the last frame's paint step keeps its own.
  frame_state.blocks = std::make_shared<std::vector<mm::Block>>(std::move(picture.blocks));
  // The label is built again just when the counts differ from those it was made for, or when there
  // is none yet.
  if (picture.counts != frame_state.label_counts || frame_state.label.empty()) {
    frame_state.label_counts = picture.counts;
    frame_state.label = mm::label(picture.counts);
  }
  // The box and transform are stored together because press tests the pointer against the one and
  // converts with the other; both must describe the same picture.
  frame_state.view_box = t.view_box(visible);
  frame_state.transform = t;
  frame_state.shown = true;
  // Where the panel covers the canvas, in canvas units.
  std::optional<app_core::Rect> covered;
  // The panel's place is known from an earlier layout, so the first frame has none and no node
  // counts as beneath it. With the camera at x 100 and zoom 2, a panel 300 pixels from the left
  // starts at canvas x 250.
  if (const auto& p = frame_state.panel) {
    covered = app_core::Rect{c.camera.x + p->origin.x / c.camera.zoom, c.camera.y + p->origin.y / c.camera.zoom,
                             p->size.width / c.camera.zoom, p->size.height / c.camera.zoom};
  }
  const float opacity = mm::opacity(
      items, {.panel = covered, .pointer_in = frame_state.pointer_in, .dragging = frame_state.drag.has_value()});
  // Kept apart from faded: while the pointer is in the panel a node may lie beneath it without
  // fading. The move listener reads beneath to decide whether leaving needs a redraw, and hover
  // reads faded to decide the same for arriving.
  frame_state.beneath = covered && mm::covers_nodes(items, *covered);
  frame_state.faded = opacity < 1;

  const auto pal = document_->palette();
  const bool emphasised = frame_state.drag || std::holds_alternative<minimap_hover::ViewBox>(frame_state.hover);
  gui::CursorStyle cursor = gui::CursorStyle::Arrow;
  // The drag is tested first because the hover can name a node or nothing while the box is being
  // dragged.
  if (frame_state.drag) {
    cursor = gui::CursorStyle::ClosedHand;
  } else if (std::holds_alternative<minimap_hover::ViewBox>(frame_state.hover)) {
    cursor = gui::CursorStyle::OpenHand;
  } else if (std::holds_alternative<minimap_hover::Node>(frame_state.hover)) {
    cursor = gui::CursorStyle::PointingHand;
  }

  std::vector<gui::Element> out;
  if (const auto* hovered = std::get_if<minimap_hover::Node>(&frame_state.hover)) {
    // The hover holds an id from an earlier pointer move, so the node is looked up again; if it
    // has gone from the document, there is no tooltip.
    if (const model::StoredNode* node = doc.find_node(hovered->id)) {
      // An untitled node is named by its kind, so the tooltip is not blank.
      std::string text = node->title.empty() ? std::string(ctl::kind_label(node->kind)) : node->title;
      const bool hosted =
          node->kind == NodeKind::Terminal || node->kind == NodeKind::FileTree || node->kind == NodeKind::ProjectFile;
      if (hosted && node->host && !node->host->empty()) text += fmt::format(" · on {}", *node->host);
      gui::Label words = gui::label(text);
      ui_kit::role_style(words, kTooltipRole);
      words.color(ui_kit::color(pal.text));
      out.emplace_back(gui::block()
                           .id("minimap-tooltip")
                           .padding(gui::Edges{4, 8, 4, 8})
                           .radius(ui_tokens::radii().sm)
                           .background(ui_kit::color(pal.overlay))
                           .border(1, ui_kit::color(pal.border))
                           .shadow(ui_kit::shadow(1, 2, 0.4f))
                           .child(std::move(words)));
    }
  }

  PaintInputs in{.blocks = frame_state.blocks,
                 .view_box = frame_state.view_box,
                 .emphasised = emphasised,
                 .shades = {},
                 .accent = ui_kit::color(pal.accent),
                 .tint = ui_kit::color(pal.tint),
                 .idle_border = ui_kit::color(pal.text_secondary)};
  // Filled through the same cast that paint_picture indexes with, so entry i is the color of the
  // shade whose value is i.
  for (size_t i = 0; i < in.shades.size(); ++i) in.shades[i] = shade_color(static_cast<mm::Shade>(i), pal);
  // Copies the shared pointer, not the point: prepaint writes where the picture landed, and press,
  // hover and drag_step read it from frame_state.
  auto origin = frame_state.picture_origin;
  // The panel is the picture and its 4 pixels of padding around it.
  auto prepaint = [origin, reach = reach](gui::Bounds b, gui::Window& window, gui::App& app) {
    *origin = b.origin;
    // A picture at (100, 50) reports a panel at (96, 46), 8 pixels wider and higher than the
    // picture. These 4 pixels must match the padding set on the panel below and the test for
    // leaving it.
    const PanelPlaced placed{{{b.origin.x - 4, b.origin.y - 4}, {b.size.width + 8, b.size.height + 8}}};
    if (reach) reach([placed](Minimap&) -> std::optional<MinimapEvent> { return placed; }, window, app);
  };
  // The preparation time is taken here, as the closure is made, so it covers the work of view up
  // to this point and not the wait until painting.
  auto paint = [in, reach = reach, prepared = desk::perf::since(prepared_from)](gui::Bounds b, gui::Window& window,
                                                                                gui::App&) {
    const desk::perf::MinimapClock timed(prepared);
    // Listens over the whole window, since a drag goes on outside the panel and leaving the panel
    // has to be noticed from outside. The panel's own move handler covers only what happens over
    // it.
    window.on_mouse_move_anywhere([reach, b](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& app) {
      if (!reach) return;
      reach(
          [&](Minimap& m) {
            // The drag step runs on each move, over the panel or not. The checks below can only
            // add a redraw to what it asked for.
            std::optional<MinimapEvent> asked = m.drag_step(e);
            // Leaving the panel (the picture and its 4 pixels of padding).
            const bool over = e.position.x >= b.origin.x - 4 && e.position.y >= b.origin.y - 4 &&
                              e.position.x <= b.origin.x + b.size.width + 4 &&
                              e.position.y <= b.origin.y + b.size.height + 4;
            if (!over && !std::holds_alternative<minimap_hover::None>(m.frame_state.hover)) {
              m.frame_state.hover = minimap_hover::None{};
              asked = Redraw{};
            }
            // Left while a node lies beneath: it fades again.
            if (!over && std::exchange(m.frame_state.pointer_in, false) && m.frame_state.beneath) asked = Redraw{};
            return asked;
          },
          w, app);
    });
    // Window-wide for the same reason: the button may be released far from the panel, and the drag
    // must still end.
    window.on_mouse_up_anywhere([reach](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
      if (reach) reach([](Minimap& m) { return m.drag_end(); }, w, app);
    });
    paint_picture(in, b, window);
  };
  gui::Block picture_box;
  picture_box.width(mm::kWidth)
      .height(mm::kHeight)
      .radius(ui_tokens::radii().sm)
      .background(ui_kit::color(pal.canvas))
      .overflow_hidden()
      .child(gui::canvas(std::move(prepaint), std::move(paint)).size_full());
  gui::Block panel = ui_kit::primitives::overlay_card(pal, ui_tokens::radii().frame);
  panel.id("minimap")
      .role(gui::Role::Group, frame_state.label)
      .opacity(opacity)
      .cursor(cursor)
      .padding(4)
      .shadow(ui_kit::shadow(1, 2, 0.4f))
      .on_mouse_down(gui::MouseButton::Left,
                     [reach = reach](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                       if (reach) reach([&](Minimap& m) { return m.press(e, w); }, w, app);
                     })
      .on_mouse_move([reach = reach](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& app) {
        if (reach) reach([&](Minimap& m) { return m.hover(e.position); }, w, app);
      })
      .on_scroll_wheel([reach = reach](const gui::ScrollWheelEvent& e, gui::Window& w, gui::App& app) {
        if (reach) reach([&](Minimap& m) { return m.wheel(e, w); }, w, app);
      })
      .child(std::move(picture_box));
  // Other buttons do nothing here, and nothing beneath.
  for (auto button : {gui::MouseButton::Right, gui::MouseButton::Middle}) {
    // Stops these presses at the panel, so that they do not reach the canvas under it.
    panel.on_mouse_down(button, [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
      w.stop_propagation();
      w.prevent_default();
    });
  }
  out.emplace_back(std::move(panel));
  return out;
}

// Handles a left press in the panel. A repeated click on a block goes to its node; otherwise the
// press starts a drag, after first centering the view on the pressed point if that lies outside
// the view box.
std::optional<MinimapEvent> Minimap::press(const gui::MouseDownEvent& e, gui::Window& window) {
  // Comes before the shown test, so that the press is kept from the canvas even when it is then
  // ignored.
  window.stop_propagation();
  window.prevent_default();
  if (!frame_state.shown) return std::nullopt;
  auto& c = document_->controller();
  const app_core::Point p{e.position.x - frame_state.picture_origin->x, e.position.y - frame_state.picture_origin->y};
  // A repeated click that hits no block, or whose node is gone, falls through and is treated as a
  // plain press.
  if (e.click_count > 1) {
    if (auto i = mm::block_at(*frame_state.blocks, p)) {
      if (const model::StoredNode* node =
              document_->session().core.document().find_node((*frame_state.blocks)[*i].node)) {
        frame_state.drag.reset();
        // The first click of the pair may already have moved the view, so the camera saved by that
        // press is handed over as the one to go back to. Taking it out of the state means it is
        // used once.
        const app_core::canvas::Camera back =
            frame_state.return_camera ? *std::exchange(frame_state.return_camera, std::nullopt) : c.camera;
        c.go_to_node({node->x, node->y, node->width, node->height}, node->id, back);
        return Redraw{};
      }
    }
  }
  // Saved before the camera is changed below; a double click needs the view as it was before its
  // first press.
  frame_state.return_camera = c.camera;
  const mm::MiniTransform& t = frame_state.transform;
  // Half the visible area in canvas units: 1200 pixels at zoom 2 give 300.
  const float half_w = c.viewport_size.width / (2 * c.camera.zoom);
  const float half_h = c.viewport_size.height / (2 * c.camera.zoom);
  app_core::Point grab = p;
  if (!mm::contains(frame_state.view_box, p)) {
    const app_core::Point at = t.to_canvas(p);
    // A transform that yields infinity or NaN must not reach the camera, so the view then stays
    // where it is.
    if (std::isfinite(at.x) && std::isfinite(at.y)) {
      c.camera.x = at.x - half_w;
      c.camera.y = at.y - half_h;
      c.camera_moved = true;
    }
    // Computed from the camera and not taken from the press, so the grab point is the box's center
    // even when the camera did not move.
    grab = t.to_minimap({c.camera.x + half_w, c.camera.y + half_h});
  }
  const app_core::Point corner = t.to_minimap({c.camera.x, c.camera.y});
  // Stores the distance from the box's corner to the grab point: a press at (50, 40) on a box
  // whose corner is at (30, 25) gives (20, 15). The transform is copied, since view replaces the
  // one in the state.
  frame_state.drag = MinimapDrag{{grab.x - corner.x, grab.y - corner.y}, t};
  return Redraw{};
}

// Pans the camera so that the grabbed point of the box follows the pointer. Does nothing without a
// drag, which matters because it is called for moves all over the window.
std::optional<MinimapEvent> Minimap::drag_step(const gui::MouseMoveEvent& e) {
  if (!frame_state.drag) return std::nullopt;
  // A move without the left button held ends the drag, in case its release was not reported here.
  if (e.pressed_button != gui::MouseButton::Left) {
    frame_state.drag.reset();
    return Redraw{};
  }
  const mm::MiniTransform& t = frame_state.drag->transform;
  // The pointer is held to the picture, so going 20 pixels past the left edge counts as x 0 and
  // the view stops there.
  const app_core::Point q{std::clamp(e.position.x - frame_state.picture_origin->x, 0.0f, t.size.width),
                          std::clamp(e.position.y - frame_state.picture_origin->y, 0.0f, t.size.height)};
  // Taking the grab offset from the pointer gives the box's corner, and that corner in canvas
  // units is the camera's position. With the pointer at x 60 and a grab of 20, the corner is at
  // 40.
  const app_core::Point pan = t.to_canvas({q.x - frame_state.drag->grab.x, q.y - frame_state.drag->grab.y});
  if (std::isfinite(pan.x) && std::isfinite(pan.y)) {
    auto& c = document_->controller();
    c.camera.x = pan.x;
    c.camera.y = pan.y;
    c.camera_moved = true;
  }
  return Redraw{};
}

std::optional<MinimapEvent> Minimap::drag_end() {
  // Clears the drag and tests it in one step, so releases elsewhere in the window with no drag ask
  // for no redraw.
  if (std::exchange(frame_state.drag, std::nullopt)) return Redraw{};
  return std::nullopt;
}

// The first place is always taken as a move. Later ones are compared with the stored place, which
// stays put for changes up to half a pixel, so small steps in one direction add up until they
// count.
bool Minimap::place_panel(gui::Bounds in_area) {
  const auto& was = frame_state.panel;
  if (was && std::abs(was->origin.x - in_area.origin.x) <= 0.5f && std::abs(was->origin.y - in_area.origin.y) <= 0.5f &&
      std::abs(was->size.width - in_area.size.width) <= 0.5f &&
      std::abs(was->size.height - in_area.size.height) <= 0.5f) {
    return false;
  }
  frame_state.panel = in_area;
  return true;
}

std::optional<MinimapEvent> Minimap::hover(gui::Point at) {
  if (!frame_state.shown) return std::nullopt;
  // Come to the panel: in use, drawn whole again.
  const bool arrived = !std::exchange(frame_state.pointer_in, true) && frame_state.faded;
  const app_core::Point p{at.x - frame_state.picture_origin->x, at.y - frame_state.picture_origin->y};
  MinimapHover now = minimap_hover::None{};
  // The view box is tested before the blocks, so a node under it is not hovered; pressing there
  // grabs the box.
  if (mm::contains(frame_state.view_box, p)) {
    now = minimap_hover::ViewBox{};
  } else if (auto i = mm::block_at(*frame_state.blocks, p)) {
    now = minimap_hover::Node{(*frame_state.blocks)[*i].node};
  }
  // Moves within the same target need no redraw, unless the pointer has just come to a faded
  // panel.
  if (now == frame_state.hover) return arrived ? std::optional<MinimapEvent>(Redraw{}) : std::nullopt;
  frame_state.hover = now;
  return Redraw{};
}

// Zooms by whole wheel steps about the middle of the viewport, not about the pointer.
std::optional<MinimapEvent> Minimap::wheel(const gui::ScrollWheelEvent& e, gui::Window& window) {
  window.stop_propagation();
  const float d = e.pixel_delta().y;
  // Must come before the sum below: one NaN added to the remainder would stay in it.
  if (!std::isfinite(d)) return std::nullopt;
  auto& c = document_->controller();
  // Small deltas are saved up until they make a whole line. Three of 0.4 lines sum to 1.2, which
  // gives one step and leaves 0.2; truncation toward zero treats scrolling the other way alike.
  c.camera.zoom_remainder += d / gui::ScrollWheelEvent::kLineHeight;
  const float k = std::trunc(c.camera.zoom_remainder);
  if (k == 0) return std::nullopt;
  c.camera.zoom_remainder -= k;
  const float z0 = c.camera.zoom;
  const float z = mm::wheel_zoom(z0, static_cast<int>(k));
  // Written as a negated greater-than so that a NaN zoom also leaves here, as does a step that
  // changes nothing.
  if (!(std::abs(z - z0) > kZoomEpsilon)) return std::nullopt;
  const float hw = c.viewport_size.width / 2, hh = c.viewport_size.height / 2;
  c.camera.zoom = z;
  // Keeps the canvas point at the viewport's center in place. For a width of 800 going from zoom 1
  // to 2, x grows by 400 - 200 = 200, and the center stays at the old x + 400.
  c.camera.x += hw / z0 - hw / z;
  c.camera.y += hh / z0 - hh / z;
  c.camera_moved = true;
  return Redraw{};
}

// An element that paints nothing and fills its parent, so its own bottom edge gives the parent's.
// It reports that edge on every prepaint; place_rail tells whether it changed.
gui::Element Minimap::rail_probe() {
  auto prepaint = [reach = reach](gui::Bounds b, gui::Window& window, gui::App& app) {
    const RailMeasured measured{b.origin.y + b.size.height};
    if (reach) reach([measured](Minimap&) -> std::optional<MinimapEvent> { return measured; }, window, app);
  };
  gui::Block probe = gui::canvas(std::move(prepaint), [](gui::Bounds, gui::Window&, gui::App&) {});
  probe.absolute().top(0).left(0).w_full().h_full();
  return probe;
}

bool Minimap::place_rail(float bottom) {
  // Half a pixel of tolerance, as for the panel, keeps layout rounding from counting as a move.
  if (!(std::abs(bottom - *frame_state.rail_bottom) > 0.5f)) return false;
  *frame_state.rail_bottom = bottom;
  return true;
}

gui::Element Minimap::switch_button() {
  const auto pal = document_->palette();
  const mm::MinimapMode mode = setting.mode();
  const ui_kit::icon::Icon icon = mode == mm::MinimapMode::On    ? ui_kit::icon::Icon::MinimapOn
                                  : mode == mm::MinimapMode::Off ? ui_kit::icon::Icon::MinimapOff
                                                                 : ui_kit::icon::Icon::Minimap;
  return ui_kit::primitives::button::button("zoom-minimap", std::string(mm::mode_notice(mode)), pal)
      .icon(icon)
      .icon_only()
      .with_tooltip()
      .hint("M")
      .variant(ui_tokens::ControlVariant::Ghost)
      .size(ui_kit::ButtonSize::Medium)
      .on_click([reach = reach](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
        if (!reach) return;
        reach(
            [&](Minimap& m) -> std::optional<MinimapEvent> {
              // The click would otherwise leave the keyboard away from the canvas, so focus goes
              // there before the mode turns.
              w.focus(m.canvas_focus);
              return ModeSaid{m.cycle()};
            },
            w, app);
      });
}

std::string Minimap::set_mode(mm::MinimapMode mode) {
  auto saved = setting.set(mode);
  // A mode that was not stored is not claimed.
  return saved ? std::string(mm::mode_notice(mode)) : fmt::format("Minimap mode not saved: {}", saved.error());
}

// Steps on from the mode in force, so repeated calls walk through the modes in next_mode's order.
std::string Minimap::cycle() { return set_mode(mm::next_mode(setting.mode())); }

}  // namespace korvale_desktop::canvas::surface::minimap
