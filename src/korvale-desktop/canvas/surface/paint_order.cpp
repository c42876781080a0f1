// The paint order, read in one place: render stacks the canvas root
// (the painted canvas, the welcome card, the usage chip, the notice column,
// the tool bar, the minimap corner with the zoom group, the needs-you list),
// the terminal input layer and then the overlays, each drawn above those
// before it, the confirmation dialog last.
#include "korvale-desktop/canvas/surface/paint_order.h"

#include <cmath>

#include <fmt/format.h>

#include "korvale-desktop/canvas/paint/card.h"
#include "korvale-desktop/canvas/paint/paint_pass.h"
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/confirm/confirm.h"
#include "korvale-desktop/canvas/surface/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you_list.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_card.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::canvas::surface {

namespace ctl = app_core::canvas::controller;
using model::NodeKind;

namespace {

struct Tool {
  const char* id;
  const char* label;
  const char* hint;
  ui_kit::icon::Icon icon;
  std::optional<NodeKind> kind;
};
constexpr Tool kTools[] = {
    {"tool-select", "Select", "V", ui_kit::icon::Icon::Cursor, std::nullopt},
    {"tool-terminal", "Terminal", "Ctrl+T", ui_kit::icon::Icon::Terminal, NodeKind::Terminal},
    {"tool-note", "Note", "N", ui_kit::icon::Icon::Note, NodeKind::MarkdownNote},
    {"tool-rect", "Rectangle", "R", ui_kit::icon::Icon::Rectangle, NodeKind::Rectangle},
    {"tool-label", "Label", "L", ui_kit::icon::Icon::Label, NodeKind::Label},
    {"tool-text", "Text", "T", ui_kit::icon::Icon::Text, NodeKind::TextBlock},
};

gui::Element toolbar(const CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  const auto pal = s.document()->palette();
  gui::Block panel = paint::overlay_panel("toolbar", pal);
  panel.track_focus(s.focus().toolbar()).role(gui::Role::Group, "Tools");
  ui_kit::primitives::tab_navigation(panel, s.focus().toolbar());
  const auto current = s.document()->controller().tool;
  for (const Tool& t : kTools) {
    auto b = ui_kit::primitives::button::button(t.id, t.label, pal)
                 .name(fmt::format("{} tool", t.label))
                 .hint(t.hint)
                 .icon(t.icon)
                 .icon_only()
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .size(ui_kit::ButtonSize::Medium)
                 .selected(current == t.kind)
                 .on_click(cx.listener([kind = t.kind](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w,
                                                       gui::Cx<CanvasSurface>& cx) {
                   w.focus(s.focus().canvas());
                   s.controller_action(ctl::action::Tool{kind}, cx);
                 }));
    if (t.kind) {
      if (const uint32_t tint = paint::kind_color(*t.kind, pal.canvas)) b = std::move(b).icon_color(tint);
    }
    panel.child(std::move(b));
  }
  return gui::block().absolute().bottom(kToolbarGap).left(0).right(0).row().justify_center().child(std::move(panel));
}

gui::Element zoom_group(const CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  const auto pal = s.document()->palette();
  gui::Block panel = paint::overlay_panel("zoom", pal);
  panel.track_focus(s.focus().zoom());
  ui_kit::primitives::tab_navigation(panel, s.focus().zoom());
  const std::string percent = zoom_percent(s.document()->controller().camera.zoom);
  struct Z {
    const char* id;
    std::string label;
    std::optional<ui_kit::icon::Icon> icon;
    ctl::CanvasAction action;
    std::string name;
  };
  const Z buttons[] = {
      {"zoom-out", "Zoom out", ui_kit::icon::Icon::Minus, ctl::action::ZoomOut{}, "Zoom out"},
      {"zoom-reset", percent, std::nullopt, ctl::action::ZoomReset{}, fmt::format("Reset zoom, now {}", percent)},
      {"zoom-in", "Zoom in", ui_kit::icon::Icon::Plus, ctl::action::ZoomIn{}, "Zoom in"},
      {"zoom-fit", "Fit", std::nullopt, ctl::action::FitAll{}, "Fit all nodes"},
  };
  for (const Z& z : buttons) {
    auto b = ui_kit::primitives::button::button(z.id, z.label, pal)
                 .name(z.name)
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .size(ui_kit::ButtonSize::Medium)
                 .on_click(cx.listener([action = z.action](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w,
                                                           gui::Cx<CanvasSurface>& cx) {
                   w.focus(s.focus().canvas());
                   s.controller_action(action, cx);
                 }));
    if (z.icon) b = std::move(b).icon(*z.icon).icon_only().with_tooltip();
    panel.child(std::move(b));
  }
  panel.child(s.minimap().switch_button());
  return panel;
}

}  // namespace

std::string zoom_percent(float zoom) { return fmt::format("{}%", static_cast<long>(std::nearbyint(zoom * 100))); }

std::string canvas_name(const model::WorkspaceDocument& document, const std::string& display_name,
                        const std::set<model::NodeId>& selection) {
  const size_t n = document.nodes.size();
  if (!selection.empty()) {
    if (const model::StoredNode* first = document.find_node(*selection.begin())) {
      std::string label = first->title;
      if (selection.size() > 1) label += fmt::format(" and {} more", selection.size() - 1);
      return fmt::format("Canvas {}, {} nodes, selected: {}", display_name, n, label);
    }
  }
  return fmt::format("Canvas {}, {} nodes", display_name, n);
}

gui::Block CanvasSurface::canvas_root(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const auto pal = document_->palette();
  auto& c = document_->controller();
  const auto& doc = document_->session().core.document();
  gui::Block root;
  root.id("canvas")
      .role(gui::Role::Canvas, canvas_name(doc, document_->display_name(), c.selection))
      .key_context("Canvas")
      .track_focus(focus_.canvas())
      .focus_place()
      .absolute()
      .top(0)
      .left(0)
      .w_full()
      .h_full()
      .overflow_hidden()
      .background(ui_kit::color(pal.canvas));
  root.access_children(
      [entries = std::make_shared<const std::vector<gui::AccessChild>>(access_entries())] { return *entries; });
  bind_canvas_keys(root, cx);

  root.child(paint_element(window, cx));
  // The welcome card while the canvas is empty; focus that was in it goes
  // back to the canvas when it goes.
  const bool welcome_had_focus = welcome().shown && window.contains_focused(welcome().focus.id());
  std::optional<gui::Element> card;
  if (document_->session().core.document().nodes.empty()) card = welcome().view();
  welcome().shown = card.has_value();
  if (card) root.child(std::move(*card));
  if (welcome_had_focus && !welcome().shown) window.focus(focus_.canvas());
  // The usage chip, with the open panel above it, at the bottom left.
  const auto height = area_ ? std::optional(area_->size.height) : std::nullopt;
  if (auto chip = usage().view(height, window, cx.app())) root.child(std::move(*chip));
  std::optional<std::string> shown = notice_;
  if (!shown && c.tool) shown = "Drag to size or click for default · Esc";
  // The notice column: the connection banner first, then the notice.
  auto banner = banners().view();
  if (shown || banner) {
    gui::Block column;
    column.absolute().top(12).left(0).right(0).column().items_center().gap(8);
    if (banner) column.child(std::move(*banner));
    if (shown) {
      gui::Block frame = paint::overlay_panel("canvas-notice-frame", pal);
      frame.child(gui::block()
                      .id("canvas-notice")
                      .role(gui::Role::Status, *shown)
                      .px(12)
                      .text_size(12)
                      .text_color(ui_kit::color(pal.text_secondary))
                      .child(gui::label(*shown)));
      column.child(std::move(frame));
    }
    root.child(std::move(column));
  }
  root.child(toolbar(*this, cx));
  // The bottom-right column: the minimap's tooltip and panel above the zoom
  // group.
  gui::Block corner;
  corner.absolute().bottom(16).right(16).column().items_end().gap(8);
  for (auto& e : minimap().view(painted())) corner.child(std::move(e));
  corner.child(zoom_group(*this, cx));
  root.child(std::move(corner));
  // The top-right box: the needs-you list with the minimap's rail probe
  // beside it; without the list the minimap has nothing to stay clear of.
  if (auto rail = needs_you().view(window, cx.app())) {
    root.child(std::move(rail->child(minimap().rail_probe())));
  } else {
    minimap().clear_rail();
  }
  return root;
}

gui::Element CanvasSurface::render(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  catch_up(window);
  using S = CanvasSurface;
  using W = gui::Window;
  using X = gui::Cx<CanvasSurface>;
  // The overlays in their fixed order, each drawn above those before it.
  gui::Block outer;
  // 1 and 2: the canvas root and the terminal input layer.
  outer.size_full()
      .child(canvas_root(window, cx))
      .child(terminal_layer(cx))
      .child(nodes().edit_layer(*document_).on_key_down(cx.listener([](S& s, const gui::KeyDownEvent& e, W& w, X& cx) {
        if (s.ports().edit && s.nodes().edit_key_down(*s.ports().edit, e, w, s.focus_.canvas())) cx.notify();
      })));
  // Cards dragged from the arrangement library, then files from the
  // desktop.
  outer.on_drop<library::ArrangementDrag>(
      [weak = cx.weak()](const library::ArrangementDrag& drag, W& w, gui::App& app) {
        weak.update(app, [&](S& s, X& cx) {
          if (!s.area_) return;
          if (auto said = s.library().dropped(drag, w.mouse_position(), *s.area_)) s.say_briefly(said->text, cx);
          cx.notify();
        });
      });
  outer.on_drop<gui::ExternalPaths>([weak = cx.weak()](const gui::ExternalPaths& drop, W& w, gui::App& app) {
    weak.update(app, [&](S& s, X& cx) { s.files_dropped(drop.paths, w.mouse_position(), w, cx); });
  });
  // 3: the in-place title or portal address field.
  if (auto title = rename().view(area_, window, cx.app())) outer.child(std::move(*title));
  // 4: the in-place words editor.
  if (auto editor = words().view(area_, window, cx.app())) outer.child(std::move(*editor));
  // 5: the find bar.
  // The find bar, while its terminal shows.
  if (find().shown && area_) {
    if (const auto geometry = terminal_geometry(find().shown->target)) {
      if (auto bar = find().view(*geometry, *area_)) outer.child(std::move(*bar));
    }
  }
  // 6: the layer chip with its menu, then the new-layer form.
  if (auto chip = layers().view(window, cx.app())) outer.child(std::move(*chip));
  if (auto form = layers().form_view(cx.app())) outer.child(std::move(*form));
  // 7: the while-you-were-away banner.
  if (auto banner = banners().away_view()) outer.child(std::move(*banner));
  // 8 and 9: the arrangement form and library.
  if (auto form = library().form_view()) outer.child(std::move(*form));
  if (auto panel = library().view(window, cx.app())) outer.child(std::move(*panel));
  // 10: the prompt composer.
  if (auto card = composer().view()) outer.child(std::move(*card));
  // 11: the agent sheet.
  if (auto sheet = ports_.agent_sheet ? ports_.agent_sheet->agent_sheet_view(window.app()) : std::nullopt) {
    outer.child(std::move(*sheet));
    sheet_shown_ = true;
  } else if (sheet_shown_) {
    // A closed sheet gives the keyboard back to the canvas.
    sheet_shown_ = false;
    window.focus(focus_.canvas());
  }
  // 12: the command palette.
  if (auto shown = palette().view(window, cx.app())) outer.child(std::move(*shown));
  // 13: the context menu.
  for (auto& e : menu().elements(area_, window, cx.app())) outer.child(std::move(e));
  // 14: the confirmation dialog, above everything.
  if (auto asked = document_->pending()) {
    auto answer = [weak = cx.weak()](bool accept) {
      return [weak, accept](gui::Window& w, gui::App& app) {
        weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { s.resolve_pending(accept, w, cx); });
      };
    };
    auto other = [weak = cx.weak()](gui::Window& w, gui::App& app) {
      weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
        s.document_->choose_other();
        w.focus(s.focus_.canvas());
        s.apply({}, cx);
        s.tell_detached(cx);
      });
    };
    outer.child(confirm_dialog(*asked, document_->palette(), focus_.confirm(), answer(false), answer(true), other));
    // The question holds the keyboard until it is answered.
    if (!window.is_focused(focus_.confirm().id())) window.focus(focus_.confirm());
  }
  return outer;
}

}  // namespace korvale_desktop::canvas::surface
