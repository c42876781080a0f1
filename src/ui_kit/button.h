// The kit's push button: a value built in a view's render by builder calls
// and consumed by its own render. Hover, press and focus belong to the
// layer, keyed by the button's id.
//
//   ui_kit::primitives::button::button("save", "Save", palette)
//       .variant(ui_tokens::ControlVariant::Primary)
//       .hint("Ctrl-S")
//       .on_click(cx.listener([](Sheet& s, const gui::ClickEvent&, gui::Window&, auto& cx) { s.save(cx); }))
#pragma once

#include <optional>
#include <string>

#include "platform/gui/platform.h"
#include "platform/gui/window.h"
#include "ui_kit/button_size.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_tokens/controls.h"

namespace ui_kit::primitives::button {

struct Avatar {
  std::string initials;
  ui_tokens::Color fill = 0;
  ui_tokens::Color text = 0;
};

struct ButtonProps {
  std::string id;
  std::string label;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> hint;
  std::optional<Avatar> avatar;
  std::optional<std::string> tooltip_text;
  ui_tokens::Palette palette;
  SharedClick on_click;
  std::optional<ui_tokens::Color> icon_color;
  bool icon_only = false;
  bool with_tooltip = false;
  bool full_width = false;
  bool disabled = false;
  bool tab_stop = true;
  ButtonSize size = ButtonSize::Medium;
  std::optional<bool> selected;
  ui_tokens::ControlVariant variant = ui_tokens::ControlVariant::Secondary;
  std::optional<icon::Icon> icon;
  std::optional<icon::Icon> trailing_icon;
  std::optional<gui::WindowControlArea> window_control;
};

class Button {
 public:
  Button(std::string id, std::string label, const ui_tokens::Palette& palette);

  Button name(std::string v) &&;
  Button description(std::string v) &&;
  Button hint(std::string v) &&;
  Button avatar(std::string initials, ui_tokens::Color fill, ui_tokens::Color text) &&;
  Button tooltip_text(std::string v) &&;
  Button on_click(gui::ClickHandler handler) &&;
  Button icon_color(ui_tokens::Color c) &&;
  Button icon_only(bool on = true) &&;
  Button with_tooltip(bool on = true) &&;
  Button full_width(bool on = true) &&;
  Button disabled(bool on = true) &&;
  Button tab_stop(bool on) &&;
  Button size(ButtonSize s) &&;
  Button selected(bool on) &&;
  Button variant(ui_tokens::ControlVariant v) &&;
  Button icon(icon::Icon i) &&;
  Button trailing_icon(icon::Icon i) &&;
  Button window_control(gui::WindowControlArea area) &&;

  gui::Block render(gui::Window& window, gui::App& app) const;
  operator gui::Element() &&;  // NOLINT: a button is an element

  ButtonProps props;
};

Button button(std::string id, std::string label, const ui_tokens::Palette& palette);

}  // namespace ui_kit::primitives::button
