// The row a text field sits in on a card floating over a canvas: the
// canvas fill inside a one-pixel border with the input's corners, the field
// filling it across between 8-pixel margins.
//
//   card.child(ui_kit::primitives::overlay_field(gui::view(name_field), palette, 30));
#pragma once

#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

namespace ui_kit::primitives {

gui::Block overlay_field(gui::Element field, const ui_tokens::Palette& palette, float height);

}  // namespace ui_kit::primitives
