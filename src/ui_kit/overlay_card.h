// The look every card floating over a canvas shares: the overlay fill, a
// one-pixel border in the border colour, rounded corners (the modal's
// unless given) and a press on it that stays its own, never falling through
// to what lies beneath. The caller adds the rest (id, role, layout,
// padding, a shadow, children), before or after, in one chain:
//
//   gui::Block card = ui_kit::primitives::overlay_card(palette);
//   card.id("new-layer").role(gui::Role::Dialog, "New layer").width(320).padding(12).child(...);
//
//   gui::Block menu = ui_kit::primitives::overlay_card(palette, ui_tokens::radii().menu);
#pragma once

#include "platform/gui/element.h"
#include "ui_tokens/palette.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives {

gui::Block overlay_card(const ui_tokens::Palette& palette, float radius = ui_tokens::radii().modal);

}  // namespace ui_kit::primitives
