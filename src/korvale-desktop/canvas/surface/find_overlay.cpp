// The canvas surface's terminal find bar: opened over the entered terminal,
// a search step as the query changes and on Enter, Shift+Enter and the
// arrow buttons, closed with Escape or its close button, which gives the
// keyboard back to the terminal. The search itself is the terminal's
// screen model's, reached through the terminal port.
#include <spdlog/spdlog.h>

#include "korvale-desktop/canvas/surface/find/find_bar.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/tooltip.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface {

namespace tf = ui_kit::text_field;

void CanvasSurface::open_find(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!focused_terminal) return;
  auto field = cx.create<tf::TextField>("", kFindQueryChars, document_->palette(), 13.f);
  field.update(cx.app(), [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Find"); });
  // A bar open on another (or the same) terminal is replaced whole.
  find_bar.reset();
  find_bar.emplace(FindBar{std::nullopt, field, *focused_terminal, {}, false});
  find_bar->subscription = gui::subscribe_in(
      cx, window, field,
      [](CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        switch (e.kind) {
          case tf::TextFieldEvent::Changed:
            return s.run_find(e.text, true, true, cx);
          case tf::TextFieldEvent::Submit:
            return s.run_find(e.text, true, false, cx);
          case tf::TextFieldEvent::SubmitAlt:
            return s.run_find(e.text, false, false, cx);
          case tf::TextFieldEvent::Cancel:
            return s.close_find(w, cx);
        }
      });
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

void CanvasSurface::run_find(std::string_view query, bool older, bool restart, gui::Cx<CanvasSurface>& cx) {
  if (!find_bar) return;
  // Never more than the field takes, whoever set the text.
  const std::string_view text = find_query(query);
  find_bar->position = terminals_->find(find_bar->target, text, older, restart);
  find_bar->had_query = !text.empty();
  // What the bar says, never what was searched for.
  spdlog::debug("find bar shows \"{}\"", find_counter(find_bar->position, find_bar->had_query));
  cx.notify();
}

void CanvasSurface::close_find(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!find_bar) return;
  const model::NodeId target = find_bar->target;
  find_bar.reset();
  terminals_->end_find(target);
  // Typing goes to the searched terminal again.
  if (document_->session().core.document().find_node(target) != nullptr) {
    focus_terminal(target, window, cx);
  } else {
    focus_terminal(std::nullopt, window, cx);
  }
  cx.notify();
}

std::string CanvasSurface::find_text(const gui::App& app) const {
  return find_bar ? find_bar->query.read(app).state.text : "";
}

std::optional<gui::Element> CanvasSurface::find_overlay(gui::Cx<CanvasSurface>& cx) {
  if (!find_bar) return std::nullopt;
  const auto geometry = terminal_geometry(find_bar->target);
  if (!geometry || !area) return std::nullopt;
  const auto pal = document_->palette();
  const float width = find_bar_width(geometry->width);
  gui::Block bar;
  bar.id("find-bar")
      .role(gui::Role::Search, "Find in terminal")
      .key_context("Modal")
      .occlude()
      .absolute()
      .left(geometry->x + geometry->width - area->origin.x - width - 8)
      .top(geometry->y - area->origin.y + 8)
      .width(width)
      .row()
      .items_center()
      .gap(6)
      .padding(6)
      .radius(ui_tokens::radii().frame)
      .background(ui_kit::color(pal.overlay))
      .border(1, ui_kit::color(pal.border))
      // A press on the bar is the bar's, never the canvas's under it.
      .on_mouse_down(gui::MouseButton::Left,
                     [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); });
  bar.child(gui::block().flex_1().child(gui::view(find_bar->query)));
  const std::string counter = find_counter(find_bar->position, find_bar->had_query);
  bar.child(gui::block()
                .id("find-counter")
                .role(gui::Role::Status, counter)
                .min_width(gui::Length::px(64))
                .text_size(12)
                .text_color(ui_kit::color(pal.text_muted))
                .child(gui::label(counter)));
  struct FindButton {
    const char* id;
    ui_kit::icon::Icon icon;
    const char* label;
    int step;  // 1 older, -1 newer, 0 close
  };
  const FindButton buttons[] = {
      {"find-older", ui_kit::icon::Icon::ArrowUp, "Previous (older) match", 1},
      {"find-newer", ui_kit::icon::Icon::ArrowDown, "Next (newer) match", -1},
      {"find-close", ui_kit::icon::Icon::Close, "Close find", 0},
  };
  for (const FindButton& b : buttons) {
    gui::Block button;
    button.id(b.id)
        .role(gui::Role::Button, b.label)
        .size(24)
        .row()
        .items_center()
        .justify_center()
        .radius(ui_tokens::radii().sm)
        .text_size(12)
        .text_color(ui_kit::color(pal.text_secondary))
        .cursor(gui::CursorStyle::PointingHand)
        .hover([h = ui_kit::color(pal.hover)](gui::PaintRefinement& p) { p.background = gui::Background::solid(h); })
        .tooltip([text = std::string(b.label), pal](gui::Window&, gui::App& app) {
          return ui_kit::primitives::tooltip::Tooltip::view(text, {}, pal, app);
        })
        .on_click(cx.listener([step = b.step](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w,
                                              gui::Cx<CanvasSurface>& cx) {
          if (step == 0) return s.close_find(w, cx);
          s.run_find(s.find_text(cx.app()), step > 0, false, cx);
        }))
        .child(ui_kit::icon::icon(b.icon, 0, ui_kit::color(pal.text_secondary)));
    bar.child(std::move(button));
  }
  return bar;
}

}  // namespace korvale_desktop::canvas::surface
