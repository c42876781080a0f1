/*
 * Lays out one tab-like segment per option on a shared track and reports clicks by index. The
 * control never changes its own selection: a click calls on_change, and the highlight moves once
 * the owner builds the control again with another selected index. Setters work on a temporary, and
 * the conversion to an element moves it into a component that calls render with a window, whose
 * text system is needed to measure the labels.
 */
#include "ui_kit/segmented.h"

#include <cmath>

#include "ui_kit/color.h"
#include "ui_kit/component.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives::segmented {

using ui_tokens::ControlState;
using ui_tokens::ControlVariant;

Segmented segmented(std::string id, std::string label, std::vector<std::string> options, size_t selected,
                    const ui_tokens::Palette& palette) {
  Segmented s;
  s.props.id = std::move(id);
  s.props.label = std::move(label);
  s.props.options = std::move(options);
  s.props.selected = selected;
  s.props.palette = palette;
  return s;
}

Segmented Segmented::on_change(ChangeHandler handler) && {
  props.on_change = std::make_shared<const ChangeHandler>(std::move(handler));
  return std::move(*this);
}

Segmented Segmented::disabled(bool on) && {
  props.disabled = on;
  return std::move(*this);
}

Segmented Segmented::size(ButtonSize s) && {
  props.size = s;
  return std::move(*this);
}

gui::Block Segmented::render(gui::Window& window, gui::App&) const {
  const SegmentedProps& s = props;
  const ui_tokens::Palette& p = s.palette;
  const SizeMetrics m = metrics(s.size);
  auto track =
      ui_tokens::control_colors(p, ControlVariant::Secondary, s.disabled ? ControlState::Disabled : ControlState::Rest);
  gui::Block el;
  el.id(s.id)
      .role(gui::Role::TabList, s.label)
      .row()
      .flex_none()
      .items_center()
      .gap(2)
      .padding(2)
      .height(m.height)
      .radius(ui_tokens::radii().md);
  if (track.fill) el.background(color(*track.fill));
  // Without a handler the segments are drawn in their normal colours but are no tab stops and show
  // no hover.
  bool interactive = s.on_change && !s.disabled;
  // Segments share the track's width equally but never get narrower than
  // their text, so a track without a width of its own still fits them.
  auto& ts = window.app().text_system();
  // Family, weight and size are optional in the refinement and are dereferenced here and below, so
  // the LABEL role must set all three.
  auto label = role_refinement(LABEL);
  gui::FontId font = ts.resolve({*label.family, *label.weight, false});
  for (size_t i = 0; i < s.options.size(); ++i) {
    bool sel = i == s.selected;
    ShellStyle style;
    if (s.disabled) {
      auto d = ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Disabled);
      style = {d, d, d, std::nullopt};
    } else {
      style = {ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Rest),
               ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Hover),
               ui_tokens::control_colors(p, ControlVariant::Ghost, ControlState::Pressed), std::nullopt};
    }
    // From here on both branches are overridden. A disabled control still marks its selected
    // segment with the active fill; just the text takes the disabled colour.
    style.rest.fill = sel ? std::optional(p.active) : std::nullopt;
    style.hover.fill = sel ? p.active : p.hover;
    style.pressed.fill = p.active;
    style.rest.text = s.disabled ? p.text_disabled : sel ? p.text : p.text_muted;
    style.hover.text = style.pressed.text = s.disabled ? p.text_disabled : p.text;
    // The shell keeps its 1 pixel border in the layout, and the tint with alpha 0 set further down
    // keeps it invisible.
    style.rest.border = style.hover.border = style.pressed.border = std::nullopt;
    gui::Block seg = shell(s.id + "-" + std::to_string(i), color(p.accent), style, interactive);
    seg.access([&](gui::AccessInfo& a) {
      a.role = gui::Role::Tab;
      a.name = s.options[i];
      a.selected = sel;
      // Positions count from one: index 0 of three options is announced as 1 of 3.
      a.position = static_cast<int>(i + 1);
      a.set_size = static_cast<int>(s.options.size());
    });
    gui::FontRun run{s.options[i].size(), font};
    // Rounded up so that a fraction of a pixel cannot cut the text. A width of 30.2 with a
    // padding_x of 10 gives a minimum of 31 + 20 + 2 = 53, the 2 being the left and right border.
    float text_w = std::ceil(ts.shape_line(s.options[i], *label.size, std::span(&run, 1))->width);
    seg.row()
        .flex_1()
        .min_width(gui::Length::px(text_w + 2 * m.padding_x + 2))
        .items_center()
        .justify_center()
        .h_full()
        .px(m.padding_x)
        .radius(ui_tokens::radii().sm)
        .border_color(color(ui_tokens::with_alpha(p.tint, 0)))
        .child(s.options[i]);
    role_style(seg, LABEL);
    if (s.on_change) {
      // The click holds its own share of the handler and a copy of the index, so it stays valid
      // after this render and after the control itself is gone.
      auto handler = s.on_change;
      auto click = std::make_shared<const gui::ClickHandler>(
          [handler, i](const gui::ClickEvent&, gui::Window& w, gui::App& app) { (*handler)(i, w, app); });
      clickable(seg, s.disabled, click);
    }
    el.child(std::move(seg));
  }
  return el;
}

// Moves the properties into the component's closure, so the source object is not to be used
// afterwards.
Segmented::operator gui::Element() && {
  return component([s = std::move(*this)](gui::Window& w, gui::App& app) -> gui::Element { return s.render(w, app); });
}

}  // namespace ui_kit::primitives::segmented
