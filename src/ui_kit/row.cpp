/*
 * Builds a list or tree row from a set of properties and draws it as one flex line. Chained
 * setters on a temporary fill the properties, and the conversion to an element moves the row into
 * a component that calls render with the window. Render first settles colours and interactivity,
 * then adds the children from left to right and wires the click last. The row's id names the hover
 * group and keys both springs, so it has to stay the same between frames and be unique in the
 * window.
 */
#include "ui_kit/row.h"

#include <cmath>
#include <numbers>

#include "ui_kit/color.h"
#include "ui_kit/component.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives::row {

Row::Row(std::string id, std::string label, const ui_tokens::Palette& palette) {
  props.id = std::move(id);
  props.label = std::move(label);
  props.palette = palette;
}

// The setter and the field in props share one name, so a new property needs both. Being callable
// on temporaries alone, a setter can move the whole row along the chain instead of copying it.
#define KIT_SETTER(NAME, TYPE, EXPR) \
  Row Row::NAME(TYPE v)&& {          \
    props.NAME = EXPR;               \
    return std::move(*this);         \
  }
KIT_SETTER(name, std::string, std::move(v))
KIT_SETTER(detail, std::string, std::move(v))
KIT_SETTER(value, std::string, std::move(v))
KIT_SETTER(swatch, ui_tokens::Color, v)
KIT_SETTER(dot, ui_tokens::Color, v)
KIT_SETTER(button, button::Button, std::move(v))
KIT_SETTER(tree_item, bool, v)
KIT_SETTER(selected, bool, v)
KIT_SETTER(selectable, bool, v)
KIT_SETTER(disabled, bool, v)
KIT_SETTER(size, ButtonSize, v)
KIT_SETTER(expanded, bool, v)
KIT_SETTER(icon, icon::Icon, v)
#undef KIT_SETTER

Row Row::on_click(gui::ClickHandler handler) && {
  props.on_click = std::make_shared<const gui::ClickHandler>(std::move(handler));
  return std::move(*this);
}

// Hue is a fraction of a full turn. From hue 0 to 0.75 the difference becomes -0.25; at p 0.5 that
// gives -0.125, which the floor step brings back into range as 0.875.
gui::Hsla fade_in(gui::Hsla to, float p) {
  gui::Hsla from = gui::transparent();
  float dh = to.h - from.h;
  if (dh > 0.5f) dh -= 1;
  if (dh < -0.5f) dh += 1;
  float h = from.h + dh * p;
  h -= std::floor(h);
  return {h, from.s + (to.s - from.s) * p, from.l + (to.l - from.l) * p, from.a + (to.a - from.a) * p};
}

gui::Block Row::render(gui::Window& window, gui::App&) const {
  const RowProps& r = props;
  const ui_tokens::Palette& p = r.palette;
  const SizeMetrics m = metrics(r.size);
  // Disabled wins over selected: such a row gets no fill and no bar and is not reported as
  // selected.
  bool active = r.selected && !r.disabled;
  std::optional<ui_tokens::Color> rest_fill, hover_fill;
  ui_tokens::Color rest_text, hover_text;
  if (r.disabled) {
    rest_text = hover_text = p.text_disabled;
  } else if (active) {
    // Hover repeats the rest colours, so a selected row does not change under the pointer.
    rest_fill = hover_fill = p.active;
    rest_text = hover_text = p.text;
  } else {
    hover_fill = p.hover;
    rest_text = p.text_secondary;
    hover_text = p.text;
  }
  bool interactive = !r.disabled && r.on_click;
  gui::Block el;
  // The glyphs below are given the same group name, so they change colour when the pointer is
  // anywhere on the row, not just on the glyph.
  el.id(r.id)
      .group(r.id)
      .row()
      .items_center()
      .gap(8)
      .w_full()
      .height(m.height)
      .px(m.padding_x)
      .radius(ui_tokens::radii().sm)
      .border(2, color(ui_tokens::with_alpha(p.tint, 0)))
      .text_color(color(rest_text));
  if (rest_fill) el.background(color(*rest_fill));
  if (interactive) {
    el.focusable().tab_stop(true).cursor(gui::CursorStyle::PointingHand);
    // The colours are captured by value, so the callbacks do not depend on the locals of this
    // call.
    gui::Hsla ht = color(hover_text);
    std::optional<gui::Hsla> hf;
    if (hover_fill) hf = color(*hover_fill);
    el.hover([ht, hf](gui::PaintRefinement& pr) {
      pr.text_color = ht;
      if (hf) pr.background = gui::Background::solid(*hf);
    });
    gui::Hsla accent = color(p.accent);
    // The 2 pixel border is already laid out with alpha 0; focus just colours it, so nothing
    // shifts.
    el.focus_visible([accent](gui::PaintRefinement& pr) { pr.border_color = accent; });
  }
  // Selected and expanded are reported just for rows that have such a state, so a plain row is not
  // announced as unselected or collapsed.
  el.access([&](gui::AccessInfo& a) {
    a.role = r.tree_item ? gui::Role::TreeItem : gui::Role::ListItem;
    a.name = r.name.value_or(r.label);
    if (r.detail) a.description = *r.detail;
    if (r.selectable) a.selected = active;
    if (r.expanded) a.expanded = *r.expanded;
  });
  role_style(el, LABEL_STRONG);

  // The spring is asked for on unselected rows too, with target 0, so the bar can fade out. The
  // bar element also stays in place, which keeps the label from moving when the selection changes.
  float bar = window.spring(r.id + "-selected-bar", active ? 1.f : 0.f);
  float bar_h = r.size == ButtonSize::Small ? 16 : r.size == ButtonSize::Medium ? 20 : 28;
  el.child(gui::block()
               .id(r.id + "-bar")
               .width(2)
               .height(bar_h)
               .flex_none()
               .radius(ui_tokens::radii().pill)
               .background(fade_in(color(p.accent), bar)));
  gui::Hsla rest_c = color(rest_text), hover_c = color(hover_text);
  // The group is hovered even on a row without a click, so the glyphs need equal colours to stay
  // still.
  if (!interactive) hover_c = rest_c;
  if (r.expanded) {
    float turn = window.spring(r.id + "-disclosure", *r.expanded ? 1.f : 0.f);
    gui::Block chevron = glyph(icon::Icon::ChevronRight, m.glyph_code, r.id, rest_c, hover_c);
    // The spring value scales a quarter turn: 0 points right, 1 points down, and 0.5 is 45
    // degrees.
    chevron.id(r.id + "-chevron").rotate(turn * std::numbers::pi_v<float> / 2);
    el.child(std::move(chevron));
  }
  if (r.icon) el.child(glyph(*r.icon, m.glyph_code, r.id, rest_c, hover_c));
  if (r.swatch) {
    el.child(gui::block()
                 .size(r.size == ButtonSize::Large ? 20 : 16)
                 .flex_none()
                 .radius(ui_tokens::radii().xs)
                 .background(color(*r.swatch)));
  }
  // Flex items do not normally shrink below their content; the minimum of 0 lets the label give
  // way and be cut off, while its neighbours keep their width.
  el.child(gui::block().flex_1().min_width(gui::Length::px(0)).overflow_hidden().truncate().child(r.label));
  gui::Hsla quiet = color(r.disabled ? p.text_disabled : p.text_muted);
  if (r.detail) {
    gui::Block d;
    d.flex_none().overflow_hidden().whitespace_nowrap().text_color(quiet).child(*r.detail);
    role_style(d, MONO);
    el.child(std::move(d));
  }
  if (r.value) {
    gui::Block v;
    v.flex_none().text_color(quiet).child(*r.value);
    role_style(v, CAPTION);
    el.child(std::move(v));
  }
  if (r.dot) el.child(gui::block().size(6).flex_none().radius(ui_tokens::radii().pill).background(color(*r.dot)));
  // Render is const and may run again, so a copy is converted and the stored button remains.
  if (r.button) el.child(gui::Element(button::Button(*r.button)));
  clickable(el, r.disabled, r.on_click);
  return el;
}

Row::operator gui::Element() && {
  return component([r = std::move(*this)](gui::Window& w, gui::App& app) -> gui::Element { return r.render(w, app); });
}

}  // namespace ui_kit::primitives::row
