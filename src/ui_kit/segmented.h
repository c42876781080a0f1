// A row of mutually exclusive options on one rounded track; the view keeps
// the chosen index and learns of clicks through on_change.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/window.h"
#include "ui_kit/button_size.h"
#include "ui_tokens/palette.h"

namespace ui_kit::primitives::segmented {

using ChangeHandler = std::function<void(size_t index, gui::Window&, gui::App&)>;

struct SegmentedProps {
  std::vector<std::string> options;
  std::string id;
  std::string label;
  size_t selected = 0;  // past the last option: none
  ui_tokens::Palette palette;
  std::shared_ptr<const ChangeHandler> on_change;
  bool disabled = false;
  ButtonSize size = ButtonSize::Medium;
};

class Segmented {
 public:
  Segmented on_change(ChangeHandler handler) &&;
  Segmented disabled(bool on = true) &&;
  Segmented size(ButtonSize s) &&;

  gui::Block render(gui::Window& window, gui::App& app) const;
  operator gui::Element() &&;  // NOLINT

  SegmentedProps props;
};

Segmented segmented(std::string id, std::string label, std::vector<std::string> options, size_t selected,
                    const ui_tokens::Palette& palette);

}  // namespace ui_kit::primitives::segmented
