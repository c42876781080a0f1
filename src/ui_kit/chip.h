// A compact pill-shaped tag, optionally clickable and selected; built and
// consumed like the button.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/window.h"
#include "ui_kit/button_size.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace ui_kit::primitives::chip {

struct ChipProps {
  std::string id;
  std::string label;
  std::optional<std::string> name;
  std::optional<std::string> tooltip;
  ui_tokens::Palette palette;
  // Empty until on_click is called; a chip without a handler renders as a label.
  SharedClick on_click;
  // Applies to the leading icon only; the trailing one follows the text colour.
  std::optional<ui_tokens::Color> icon_color;
  bool mono = false;
  bool disabled = false;
  // Looks disabled at rest, but the text brightens on hover and clicks still arrive.
  bool dimmed = false;
  ButtonSize size = ButtonSize::Small;
  // Empty means an ordinary button, false an unchecked radio button, true a checked one.
  std::optional<bool> selected;
  std::optional<icon::Icon> icon;
  std::optional<icon::Icon> trailing_icon;
};

class Chip {
 public:
  Chip(std::string id, std::string label, const ui_tokens::Palette& palette);
  Chip name(std::string v) &&;
  Chip tooltip(std::string v) &&;
  Chip on_click(gui::ClickHandler handler) &&;
  Chip icon_color(ui_tokens::Color c) &&;
  Chip mono(bool on = true) &&;
  Chip disabled(bool on = true) &&;
  Chip dimmed(bool on = true) &&;
  Chip size(ButtonSize s) &&;
  Chip selected(bool on) &&;
  Chip icon(icon::Icon i) &&;
  Chip trailing_icon(icon::Icon i) &&;

  gui::Block render(gui::Window& window, gui::App& app) const;
  // Consumes the chip, so a named one has to be moved or returned to become an element.
  operator gui::Element() &&;  // NOLINT

  ChipProps props;
};

inline Chip chip(std::string id, std::string label, const ui_tokens::Palette& palette) {
  return Chip(std::move(id), std::move(label), palette);
}

}  // namespace ui_kit::primitives::chip
