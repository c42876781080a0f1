/*
 * Puts the shared fill, border and corners on an empty block; occlude() is what stops presses
 * reaching the canvas.
 */
#include "ui_kit/overlay_card.h"

#include "ui_kit/color.h"

namespace ui_kit::primitives {

gui::Block overlay_card(const ui_tokens::Palette& palette, float radius) {
  gui::Block card;
  card.background(color(palette.overlay)).border(1, color(palette.border)).radius(radius).occlude();
  return card;
}

}  // namespace ui_kit::primitives
