// The full-width list and tree row of the sidebar: disclosure chevron,
// icon or swatch, label, secondary texts, status dot and a trailing
// button; the selection bar and the chevron move on springs.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/window.h"
#include "ui_kit/button.h"
#include "ui_kit/button_size.h"
#include "ui_kit/icon.h"

namespace ui_kit::primitives::row {

struct RowProps {
  std::string id;
  std::string label;
  std::optional<std::string> name;
  std::optional<std::string> detail;
  std::optional<std::string> value;
  std::optional<ui_tokens::Color> swatch;
  std::optional<ui_tokens::Color> dot;
  std::optional<button::Button> button;
  ui_tokens::Palette palette;
  SharedClick on_click;
  bool tree_item = false;
  bool selected = false;
  bool selectable = false;
  bool disabled = false;
  ButtonSize size = ButtonSize::Medium;
  std::optional<bool> expanded;
  std::optional<icon::Icon> icon;
};

class Row {
 public:
  Row(std::string id, std::string label, const ui_tokens::Palette& palette);
  Row name(std::string v) &&;
  Row detail(std::string v) &&;
  Row value(std::string v) &&;
  Row swatch(ui_tokens::Color c) &&;
  Row dot(ui_tokens::Color c) &&;
  Row button(button::Button b) &&;
  Row on_click(gui::ClickHandler handler) &&;
  Row tree_item(bool on = true) &&;
  Row selected(bool on = true) &&;
  Row selectable(bool on = true) &&;
  Row disabled(bool on = true) &&;
  Row size(ButtonSize s) &&;
  Row expanded(bool on) &&;
  Row icon(icon::Icon i) &&;

  gui::Block render(gui::Window& window, gui::App& app) const;
  operator gui::Element() &&;  // NOLINT

  RowProps props;
};

inline Row row(std::string id, std::string label, const ui_tokens::Palette& palette) {
  return Row(std::move(id), std::move(label), palette);
}

// Interpolates from a transparent colour to `to`: hue the shorter way
// round, saturation, lightness and alpha linearly.
gui::Hsla fade_in(gui::Hsla to, float p);

}  // namespace ui_kit::primitives::row
