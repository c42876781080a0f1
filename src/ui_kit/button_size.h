// The three control sizes shared by buttons, chips, choices, segmented
// controls and rows.
#pragma once

namespace ui_kit {

enum class ButtonSize {
  Small,
  Medium,
  Large
};

struct SizeMetrics {
  float height;
  float padding_x;
  float gap;
  float avatar;
  int glyph_code;  // icon size code: 0 is 16 px, 1 is 20 px
};

constexpr SizeMetrics metrics(ButtonSize s) {
  switch (s) {
    case ButtonSize::Small:
      return {24, 8, 6, 18, 0};
    case ButtonSize::Medium:
      return {28, 12, 8, 18, 0};
    case ButtonSize::Large:
      return {36, 16, 8, 22, 1};
  }
  return {28, 12, 8, 18, 0};
}

}  // namespace ui_kit
