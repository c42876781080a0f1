// The small label shown next to the pointer over a control with a tooltip.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

namespace ui_kit::primitives::tooltip {

class Tooltip {
 public:
  Tooltip(gui::Cx<Tooltip>& cx, std::string text, std::optional<std::string> detail, ui_tokens::Palette palette);

  // A new tooltip entity as a view, for a control's tooltip builder.
  static gui::AnyView view(std::string text, std::optional<std::string> detail, const ui_tokens::Palette& palette,
                           gui::App& app);

  gui::Element render(gui::Window& window, gui::Cx<Tooltip>& cx);

  std::string text;
  std::optional<std::string> detail;
  ui_tokens::Palette palette;
};

}  // namespace ui_kit::primitives::tooltip
