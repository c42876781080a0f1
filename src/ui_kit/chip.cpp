/*
 * Collects a chip's settings in props through setters that pass the object on by move, then turns
 * it into an element whose tree is built at layout time. Rendering derives fills, border and text
 * colour from the state flags, creates the shell from them, and appends icon, label and trailing
 * icon in that order. The handler's presence matters as much as the flags, since it decides the
 * accessible role.
 */
#include "ui_kit/chip.h"

#include "ui_kit/color.h"
#include "ui_kit/component.h"
#include "ui_kit/text_role.h"
#include "ui_kit/tooltip.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives::chip {

using ui_tokens::ControlState;
using ui_tokens::ControlVariant;

Chip::Chip(std::string id, std::string label, const ui_tokens::Palette& palette) {
  props.id = std::move(id);
  props.label = std::move(label);
  props.palette = palette;
}

#define KIT_SETTER(NAME, TYPE, EXPR) \
  Chip Chip::NAME(TYPE v)&& {        \
    props.NAME = EXPR;               \
    return std::move(*this);         \
  }
KIT_SETTER(name, std::string, std::move(v))
KIT_SETTER(tooltip, std::string, std::move(v))
KIT_SETTER(icon_color, ui_tokens::Color, v)
KIT_SETTER(mono, bool, v)
KIT_SETTER(disabled, bool, v)
KIT_SETTER(dimmed, bool, v)
KIT_SETTER(size, ButtonSize, v)
KIT_SETTER(selected, bool, v)
KIT_SETTER(icon, icon::Icon, v)
KIT_SETTER(trailing_icon, icon::Icon, v)
#undef KIT_SETTER

Chip Chip::on_click(gui::ClickHandler handler) && {
  // Held by shared pointer so that copies of props refer to one handler.
  props.on_click = std::make_shared<const gui::ClickHandler>(std::move(handler));
  return std::move(*this);
}

gui::Block Chip::render(gui::Window&, gui::App&) const {
  const ChipProps& c = props;
  const ui_tokens::Palette& p = c.palette;
  ShellStyle style;
  // Dimmed borrows the disabled fills in all three pointer states but stays clickable.
  if (c.disabled || c.dimmed) {
    auto d = ui_tokens::control_colors(p, ControlVariant::Secondary, ControlState::Disabled);
    style = {d, d, d, std::nullopt};
  } else {
    style = {ui_tokens::control_colors(p, ControlVariant::Secondary, ControlState::Rest),
             ui_tokens::control_colors(p, ControlVariant::Secondary, ControlState::Hover),
             ui_tokens::control_colors(p, ControlVariant::Secondary, ControlState::Pressed), std::nullopt};
  }
  std::optional<ui_tokens::Color> border;
  if (c.selected.value_or(false)) border = p.accent;
  ui_tokens::Color rest, hover;
  // The first match wins: a chip both dimmed and selected rests in text_disabled, not
  // accent_soft_on, yet keeps its accent border.
  if (c.disabled) {
    rest = hover = p.text_disabled;
  } else if (c.dimmed) {
    rest = p.text_disabled;
    hover = p.text_secondary;
  } else if (c.selected.value_or(false)) {
    rest = hover = p.accent_soft_on;
  } else {
    rest = p.text_secondary;
    hover = p.text;
  }
  // Overwrites whatever border the control colours carried, so an unselected chip ends up with
  // none.
  for (auto* s : {&style.rest, &style.hover, &style.pressed}) s->border = border;
  style.rest.text = rest;
  style.hover.text = style.pressed.text = hover;
  bool interactive = !c.disabled && c.on_click;
  gui::Block el = shell(c.id, color(p.accent), style, interactive);
  el.access([&](gui::AccessInfo& a) {
    // Tests whether selected was set, not its value: selected(false) still gives an unchecked
    // radio button.
    a.role = !interactive ? gui::Role::Label : c.selected ? gui::Role::RadioButton : gui::Role::Button;
    if (interactive && c.selected) a.checked = *c.selected;
    a.name = c.name.value_or(c.label);
  });
  if (c.tooltip) {
    std::string text = *c.tooltip;
    auto palette = p;
    // Captures copies, because the tooltip may be built after render has returned.
    el.tooltip([text, palette](gui::Window&, gui::App& app) {
      return tooltip::Tooltip::view(text, std::nullopt, palette, app);
    });
  }
  const SizeMetrics m = metrics(c.size);
  el.group(c.id)
      .row()
      .items_center()
      .flex_none()
      .gap(c.size == ButtonSize::Small ? 6 : 8)
      .height(m.height)
      .px(m.padding_x)
      .radius(ui_tokens::radii().chip);
  role_style(el, c.mono ? MONO : LABEL);
  gui::Hsla rest_c = color(rest), hover_c = color(hover);
  if (c.icon) {
    // An icon's own colour ignores hover, and gives way to the text colours when disabled or
    // dimmed.
    if (c.icon_color && !c.disabled && !c.dimmed) {
      gui::Hsla ic = color(*c.icon_color);
      el.child(glyph(*c.icon, m.glyph_code, c.id, ic, ic));
    } else {
      el.child(glyph(*c.icon, m.glyph_code, c.id, rest_c, hover_c));
    }
  }
  el.child(c.label);
  if (c.trailing_icon) el.child(glyph(*c.trailing_icon, m.glyph_code, c.id, rest_c, hover_c));
  clickable(el, c.disabled, c.on_click);
  return el;
}

Chip::operator gui::Element() && {
  return component([c = std::move(*this)](gui::Window& w, gui::App& app) -> gui::Element { return c.render(w, app); });
}

}  // namespace ui_kit::primitives::chip
