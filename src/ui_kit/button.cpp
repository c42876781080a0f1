/*
 * Turns a set of button properties into one element. Each builder call consumes the temporary
 * button and returns it changed, and conversion to an element moves the finished button into a
 * component whose callback runs render. Render picks the variant and its colours, builds the
 * shell, adds access data, sizes and tooltip, then appends the children in reading order: avatar,
 * icon, label, trailing icon, hint. The click handler is attached last, though the shell is told
 * beforehand whether the button is interactive.
 */
#include "ui_kit/button.h"

#include <cmath>

#include "ui_kit/color.h"
#include "ui_kit/component.h"
#include "ui_kit/text_role.h"
#include "ui_kit/tooltip.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives::button {

using ui_tokens::ControlState;
using ui_tokens::ControlVariant;

Button::Button(std::string id, std::string label, const ui_tokens::Palette& palette) {
  props.id = std::move(id);
  props.label = std::move(label);
  props.palette = palette;
}

Button button(std::string id, std::string label, const ui_tokens::Palette& palette) {
  return Button(std::move(id), std::move(label), palette);
}

// The && restricts each setter to temporaries, so a named button has to go through std::move to be
// changed. The result is a new Button moved out of the old one, which should not be used
// afterwards.
#define KIT_SETTER(NAME, TYPE, EXPR) \
  Button Button::NAME(TYPE v)&& {    \
    props.NAME = EXPR;               \
    return std::move(*this);         \
  }
KIT_SETTER(name, std::string, std::move(v))
KIT_SETTER(description, std::string, std::move(v))
KIT_SETTER(hint, std::string, std::move(v))
KIT_SETTER(tooltip_text, std::string, std::move(v))
KIT_SETTER(icon_color, ui_tokens::Color, v)
KIT_SETTER(icon_only, bool, v)
KIT_SETTER(with_tooltip, bool, v)
KIT_SETTER(full_width, bool, v)
KIT_SETTER(disabled, bool, v)
KIT_SETTER(tab_stop, bool, v)
KIT_SETTER(size, ButtonSize, v)
KIT_SETTER(selected, bool, v)
KIT_SETTER(variant, ControlVariant, v)
KIT_SETTER(icon, icon::Icon, v)
KIT_SETTER(trailing_icon, icon::Icon, v)
KIT_SETTER(window_control, gui::WindowControlArea, v)
#undef KIT_SETTER

Button Button::avatar(std::string initials, ui_tokens::Color fill, ui_tokens::Color text) && {
  props.avatar = Avatar{std::move(initials), fill, text};
  return std::move(*this);
}

Button Button::on_click(gui::ClickHandler handler) && {
  // The handler sits behind a shared pointer to const, so copies of the props share one handler.
  // Without this call the pointer stays null and render treats the button as not interactive.
  props.on_click = std::make_shared<const gui::ClickHandler>(std::move(handler));
  return std::move(*this);
}

gui::Block Button::render(gui::Window&, gui::App&) const {
  const ButtonProps& b = props;
  const ui_tokens::Palette& p = b.palette;
  // Selection changes the colours only of a Ghost button, which is drawn as Secondary; with the
  // other variants it shows in the access data alone.
  ControlVariant variant =
      b.selected.value_or(false) && b.variant == ControlVariant::Ghost ? ControlVariant::Secondary : b.variant;
  ShellStyle style;
  if (b.disabled) {
    auto c = ui_tokens::control_colors(p, variant, ControlState::Disabled);
    style = {c, c, c, std::nullopt};
  } else {
    style = {ui_tokens::control_colors(p, variant, ControlState::Rest),
             ui_tokens::control_colors(p, variant, ControlState::Hover),
             ui_tokens::control_colors(p, variant, ControlState::Pressed), std::nullopt};
  }
  if (variant == ControlVariant::Primary) style.focus_border = p.primary_on;
  if (variant == ControlVariant::Danger) style.focus_border = p.danger_on;
  bool interactive = !b.disabled && b.on_click;
  gui::Block el = shell(b.id, color(p.accent), style, interactive);
  if (interactive && !b.tab_stop) el.tab_stop(false);
  if (b.window_control) {
    auto area = *b.window_control;
    el.on_prepaint([area](gui::Bounds bounds, gui::Window& w, gui::App&) { w.set_control_area(bounds, area); });
  }
  el.access([&](gui::AccessInfo& a) {
    // Any value in selected, even false, makes this a radio button; leaving it unset keeps a plain
    // button.
    a.role = b.selected ? gui::Role::RadioButton : gui::Role::Button;
    if (b.selected) a.checked = *b.selected;
    a.name = b.name.value_or(b.label);
    if (b.description) a.description = *b.description;
    if (b.hint) a.hint = *b.hint;
  });
  const SizeMetrics m = metrics(b.size);
  // An icon-only button keeps its hint in the access data, and in the tooltip if it has one, but
  // does not draw it.
  bool show_hint = b.hint && !b.icon_only;
  el.group(b.id).row().items_center().gap(m.gap).height(m.height).radius(ui_tokens::radii().md);
  if (!show_hint && !b.full_width) el.justify_center();
  if (b.full_width) {
    el.w_full();
  } else {
    el.flex_none();
  }
  if (b.icon_only) {
    el.width(m.height);
  } else {
    el.px(m.padding_x);
  }
  role_style(el, LABEL);
  if (b.with_tooltip) {
    std::string text = b.tooltip_text.value_or(b.label);
    auto detail = b.hint;
    auto palette = p;
    el.tooltip([text, detail, palette](gui::Window&, gui::App& app) {
      return tooltip::Tooltip::view(text, detail, palette, app);
    });
  }
  gui::Hsla rest_text = color(style.rest.text), hover_text = color(style.hover.text);
  if (b.avatar) {
    float d = m.avatar;
    gui::Block av;
    av.size(d)
        .flex_none()
        .radius(9999)
        .overflow_hidden()
        .items_center()
        .justify_center()
        .background(color(b.avatar->fill))
        .text_color(color(b.avatar->text))
        .font_weight(600)
        .text_size(std::round(d * 0.42f))
        .line_height(1)
        .child(b.avatar->initials);
    // This replaces the line height of 1 with the ratio that makes one line as tall as the circle.
    // For an avatar of 18 the text size is round(7.56) = 8 and the ratio is 18 / 8 = 2.25.
    av.text_style().line_height = d / std::round(d * 0.42f);
    el.child(std::move(av));
  }
  if (b.icon) {
    if (b.icon_color && !b.disabled) {
      gui::Hsla c = color(*b.icon_color);
      el.child(glyph(*b.icon, m.glyph_code, b.id, c, c));
    } else {
      el.child(glyph(*b.icon, m.glyph_code, b.id, rest_text, hover_text));
    }
  }
  if (!b.icon_only) {
    if (show_hint) {
      // The zero minimum lets the label shrink below its text width and truncate, so that the hint
      // keeps its full width.
      el.child(gui::block().flex_1().min_width(gui::Length::px(0)).overflow_hidden().truncate().child(b.label));
    } else {
      el.child(b.label);
    }
  }
  if (b.trailing_icon) el.child(glyph(*b.trailing_icon, m.glyph_code, b.id, rest_text, hover_text));
  if (show_hint) {
    gui::Hsla muted = color(b.disabled ? p.text_disabled : p.text_muted);
    gui::Hsla hover = color(b.disabled ? p.text_disabled : p.text_secondary);
    gui::Block h;
    h.flex_none().text_color(muted).child(*b.hint);
    role_style(h, CAPTION);
    if (!(hover == muted)) h.group_hover(b.id, [hover](gui::PaintRefinement& r) { r.text_color = hover; });
    el.child(std::move(h));
  }
  clickable(el, b.disabled, b.on_click);
  return el;
}

Button::operator gui::Element() && {
  return component([b = std::move(*this)](gui::Window& w, gui::App& app) -> gui::Element { return b.render(w, app); });
}

}  // namespace ui_kit::primitives::button
