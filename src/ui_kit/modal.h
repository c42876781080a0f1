// The frame every modal of the desktop shares: a card over the window and
// the scrim that darkens what is behind it, takes every pointer press and
// carries the "Modal" key context.
#pragma once

#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

namespace ui_kit::primitives {

// A column card of the given width with the modal's padding, spacing,
// corner, colours and shadow; the caller adds its id, role and children.
gui::Block modal_card(const ui_tokens::Palette& palette, float width);

// The card centred on a scrim that covers its parent.
gui::Block modal_scrim(const ui_tokens::Palette& palette, gui::Element card);

}  // namespace ui_kit::primitives
