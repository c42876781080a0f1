/*
 * Wraps the field in a flex_1 block, so it takes the width the row has left: 180 pixels less 2 of
 * border and 16 of padding leaves 162.
 */
#include "ui_kit/overlay_field.h"

#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives {

gui::Block overlay_field(gui::Element field, const ui_tokens::Palette& palette, float height) {
  gui::Block row;
  row.height(height)
      .px(8)
      .row()
      .items_center()
      .radius(ui_tokens::radii().input)
      .border(1, color(palette.border))
      .background(color(palette.canvas))
      .child(gui::block().flex_1().child(std::move(field)));
  return row;
}

}  // namespace ui_kit::primitives
