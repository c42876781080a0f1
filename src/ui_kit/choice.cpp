/*
 * Builds a check box or radio option from moved-along settings and defers its tree until layout.
 * The checked flag is only displayed here: a click runs the handler, and the caller has to build
 * the next frame with the new value. Disabled overrides the other states in both the shell fills
 * and the indicator colour.
 */
#include "ui_kit/choice.h"

#include "ui_kit/color.h"
#include "ui_kit/component.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives::choice {

using ui_tokens::ControlState;
using ui_tokens::ControlVariant;

Choice::Choice(std::string id, std::string label, const ui_tokens::Palette& palette) {
  props.id = std::move(id);
  props.label = std::move(label);
  props.palette = palette;
}

#define KIT_SETTER(NAME, TYPE, EXPR) \
  Choice Choice::NAME(TYPE v)&& {    \
    props.NAME = EXPR;               \
    return std::move(*this);         \
  }
KIT_SETTER(name, std::string, std::move(v))
KIT_SETTER(description, std::string, std::move(v))
KIT_SETTER(size, ButtonSize, v)
KIT_SETTER(radio, bool, v)
KIT_SETTER(checked, bool, v)
KIT_SETTER(disabled, bool, v)
#undef KIT_SETTER

Choice Choice::on_click(gui::ClickHandler handler) && {
  props.on_click = std::make_shared<const gui::ClickHandler>(std::move(handler));
  return std::move(*this);
}

gui::Block Choice::render(gui::Window&, gui::App&) const {
  const ChoiceProps& c = props;
  const ui_tokens::Palette& p = c.palette;
  ShellStyle style;
  if (c.disabled) {
    auto d = ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Disabled);
    // One colour set for rest, hover and pressed, so the pointer changes nothing on a disabled
    // option.
    style = {d, d, d, std::nullopt};
  } else {
    style = {ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Rest),
             ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Hover),
             ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Pressed), std::nullopt};
  }
  bool interactive = !c.disabled && c.on_click;
  gui::Block el = shell(c.id, color(p.accent), style, interactive);
  el.access([&](gui::AccessInfo& a) {
    // The role stays the same when disabled or without a handler; interactive affects only the
    // shell.
    a.role = c.radio ? gui::Role::RadioButton : gui::Role::CheckBox;
    a.checked = c.checked;
    a.name = c.name.value_or(c.label);
    if (c.description) a.description = *c.description;
  });
  const SizeMetrics m = metrics(c.size);
  // The row's group and its glyph share the id, so hovering the label recolours the indicator too.
  el.group(c.id)
      .row()
      .items_center()
      .gap(c.size == ButtonSize::Small ? 6 : 8)
      .height(m.height)
      .px(4)
      .radius(ui_tokens::radii().sm);
  role_style(el, LABEL);
  // Radio picks the icon pair and checked picks the half: radio false with checked true gives
  // CheckboxOn.
  icon::Icon which = c.radio ? (c.checked ? icon::Icon::RadioOn : icon::Icon::RadioOff)
                             : (c.checked ? icon::Icon::CheckboxOn : icon::Icon::CheckboxOff);
  gui::Hsla rest, hover;
  // Disabled is tested before checked, so a checked, disabled option shows text_disabled instead
  // of the accent.
  if (c.disabled) {
    rest = hover = color(p.text_disabled);
  } else if (c.checked) {
    rest = hover = color(p.accent);
  } else {
    rest = color(p.text_muted);
    hover = color(p.text_secondary);
  }
  el.child(glyph(which, m.glyph_code, c.id, rest, hover));
  el.child(c.label);
  clickable(el, c.disabled, c.on_click);
  return el;
}

Choice::operator gui::Element() && {
  return component([c = std::move(*this)](gui::Window& w, gui::App& app) -> gui::Element { return c.render(w, app); });
}

}  // namespace ui_kit::primitives::choice
