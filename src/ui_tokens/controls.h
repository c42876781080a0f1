// The colours of a control for its variant and state.
#pragma once

#include <optional>

#include "ui_tokens/palette.h"

namespace ui_tokens {

enum class ControlVariant {
  Primary,
  Secondary,
  Ghost,
  Danger
};
enum class ControlState {
  Rest,
  Hover,
  Pressed,
  Disabled
};

struct ControlColors {
  std::optional<Color> fill;  // none: no background
  std::optional<Color> border;
  Color text = 0;
  friend bool operator==(const ControlColors&, const ControlColors&) = default;
};

ControlColors control_colors(const Palette& p, ControlVariant variant, ControlState state);

}  // namespace ui_tokens
