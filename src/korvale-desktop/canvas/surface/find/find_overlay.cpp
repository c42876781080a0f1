// The canvas surface's terminal find bar: opened over the entered terminal,
// a search step as the query changes and on Enter, Shift+Enter and the
// arrow buttons, closed with Escape or its close button, after which the
// surface gives the keyboard back to the terminal. The search itself is
// the terminal's screen model's, reached through the terminal port.
#include <spdlog/spdlog.h>

#include "korvale-desktop/canvas/surface/find/find_bar.h"
#include "korvale-desktop/canvas/surface/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/terminal_port.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/tooltip.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::find {

namespace tf = ui_kit::text_field;

TerminalFind::TerminalFind(std::shared_ptr<TerminalPort> terminals, std::shared_ptr<DocumentPort> document)
    : terminals_(std::move(terminals)), document_(std::move(document)) {}

void TerminalFind::open(model::NodeId target, gui::Window& window, gui::App& app) {
  auto field = app.create<tf::TextField>("", kFindQueryChars, document_->palette(), 13.f);
  field.update(app, [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Find"); });
  // A bar open on another (or the same) terminal is replaced whole.
  shown.reset();
  shown.emplace(FindBar{std::nullopt, field, target, {}, false});
  // The field's events, while the window is there, reach the bar through
  // the surface.
  shown->subscription =
      app.subscribe_raw(field.id(), typeid(tf::TextFieldEvent),
                        [reach = reach, win = &window, alive = window.liveness()](const void* event, gui::App& app) {
                          if (alive.expired() || !reach) return;
                          const auto& e = *static_cast<const tf::TextFieldEvent*>(event);
                          reach(
                              [&](TerminalFind& f) -> std::optional<FindClosed> {
                                switch (e.kind) {
                                  case tf::TextFieldEvent::Changed:
                                    f.run(e.text, true, true);
                                    break;
                                  case tf::TextFieldEvent::Submit:
                                    f.run(e.text, true, false);
                                    break;
                                  case tf::TextFieldEvent::SubmitAlt:
                                    f.run(e.text, false, false);
                                    break;
                                  case tf::TextFieldEvent::Cancel:
                                    return f.close();
                                }
                                return std::nullopt;
                              },
                              *win, app);
                        });
  window.focus(field.read(app).focus_handle);
}

void TerminalFind::run(std::string_view query, bool older, bool restart) {
  if (!shown) return;
  // Never more than the field takes, whoever set the text.
  const std::string_view text = find_query(query);
  shown->position = terminals_->find(shown->target, text, older, restart);
  shown->had_query = !text.empty();
  // What the bar says, never what was searched for.
  spdlog::debug("find bar shows \"{}\"", find_counter(shown->position, shown->had_query));
}

std::optional<FindClosed> TerminalFind::close() {
  if (!shown) return std::nullopt;
  const model::NodeId target = shown->target;
  shown.reset();
  terminals_->end_find(target);
  return FindClosed{target};
}

std::string TerminalFind::query_text(const gui::App& app) const {
  return shown ? shown->query.read(app).state.text : "";
}

std::optional<gui::Element> TerminalFind::view(const TerminalGeometry& geometry, const gui::Bounds& area) {
  if (!shown) return std::nullopt;
  const auto pal = document_->palette();
  const float width = find_bar_width(geometry.width);
  gui::Block bar = ui_kit::primitives::overlay_card(pal, ui_tokens::radii().frame);
  bar.id("find-bar")
      .role(gui::Role::Search, "Find in terminal")
      .key_context("Modal")
      .absolute()
      .left(geometry.x + geometry.width - area.origin.x - width - 8)
      .top(find_bar_top(geometry.y - area.origin.y))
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
        .on_click([reach = reach, step = b.step](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
          if (!reach) return;
          reach(
              [&](TerminalFind& f) -> std::optional<FindClosed> {
                if (step == 0) return f.close();
                f.run(f.query_text(app), step > 0, false);
                return std::nullopt;
              },
              w, app);
        })
        .child(ui_kit::icon::icon(b.icon, 0, ui_kit::color(pal.text_secondary)));
    bar.child(std::move(button));
  }
  return bar;
}

}  // namespace korvale_desktop::canvas::surface::find
