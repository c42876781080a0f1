// The canvas surface's terminal find bar: opened over the entered terminal,
// a search step as the query changes and on Enter, Shift+Enter and the
// arrow buttons, closed with Escape or its close button, which gives the
// keyboard back to the terminal. The search itself is the terminal's
// screen model's, reached through the terminal port.
#include <spdlog/spdlog.h>

#include "korvale-desktop/canvas/surface/find/find_bar.h"
#include "korvale-desktop/canvas/surface/internal/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/tooltip.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::find {

namespace tf = ui_kit::text_field;

void TerminalFind::open(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!s.focused_terminal) return;
  auto field = cx.create<tf::TextField>("", kFindQueryChars, s.document()->palette(), 13.f);
  field.update(cx.app(), [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Find"); });
  // A bar open on another (or the same) terminal is replaced whole.
  shown.reset();
  shown.emplace(FindBar{std::nullopt, field, *s.focused_terminal, {}, false});
  shown->subscription = gui::subscribe_in(
      cx, window, field, [](CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        switch (e.kind) {
          case tf::TextFieldEvent::Changed:
            return s.find().run(s, e.text, true, true, cx);
          case tf::TextFieldEvent::Submit:
            return s.find().run(s, e.text, true, false, cx);
          case tf::TextFieldEvent::SubmitAlt:
            return s.find().run(s, e.text, false, false, cx);
          case tf::TextFieldEvent::Cancel:
            return s.find().close(s, w, cx);
        }
      });
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

void TerminalFind::run(CanvasSurface& s, std::string_view query, bool older, bool restart, gui::Cx<CanvasSurface>& cx) {
  if (!shown) return;
  // Never more than the field takes, whoever set the text.
  const std::string_view text = find_query(query);
  shown->position = s.terminals()->find(shown->target, text, older, restart);
  shown->had_query = !text.empty();
  // What the bar says, never what was searched for.
  spdlog::debug("find bar shows \"{}\"", find_counter(shown->position, shown->had_query));
  cx.notify();
}

void TerminalFind::close(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!shown) return;
  const model::NodeId target = shown->target;
  shown.reset();
  s.terminals()->end_find(target);
  // Typing goes to the searched terminal again.
  if (s.document()->session().core.document().find_node(target) != nullptr) {
    s.focus_terminal(target, window, cx);
  } else {
    s.focus_terminal(std::nullopt, window, cx);
  }
  cx.notify();
}

std::string TerminalFind::query_text(const gui::App& app) const {
  return shown ? shown->query.read(app).state.text : "";
}

std::optional<gui::Element> TerminalFind::view(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  if (!shown) return std::nullopt;
  const auto geometry = s.terminal_geometry(shown->target);
  if (!geometry || !s.area) return std::nullopt;
  const auto pal = s.document()->palette();
  const float width = find_bar_width(geometry->width);
  gui::Block bar = ui_kit::primitives::overlay_card(pal, ui_tokens::radii().frame);
  bar.id("find-bar")
      .role(gui::Role::Search, "Find in terminal")
      .key_context("Modal")
      .absolute()
      .left(geometry->x + geometry->width - s.area->origin.x - width - 8)
      .top(find_bar_top(geometry->y - s.area->origin.y))
      .width(width)
      .height(kFindBarHeight)
      .row()
      .items_center()
      .gap(6)
      .padding(6)
      // A press on the bar is the bar's, never the canvas's under it.
      .on_mouse_down(gui::MouseButton::Left,
                     [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); });
  bar.child(gui::block().flex_1().child(gui::view(shown->query)));
  const std::string counter = find_counter(shown->position, shown->had_query);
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
        .on_click(cx.listener(
            [step = b.step](CanvasSurface& s, const gui::ClickEvent&, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
              if (step == 0) return s.find().close(s, w, cx);
              s.find().run(s, s.find().query_text(cx.app()), step > 0, false, cx);
            }))
        .child(ui_kit::icon::icon(b.icon, 0, ui_kit::color(pal.text_secondary)));
    bar.child(std::move(button));
  }
  return bar;
}

}  // namespace korvale_desktop::canvas::surface::find
