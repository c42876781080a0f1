// The frame every modal of the desktop shares: a card over the window and
// the scrim that darkens what is behind it, takes every pointer press and
// carries the "Modal" key context.
#pragma once

#include <string>

#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

namespace ui_kit::primitives {

// A column card of the given width with the modal's padding, spacing,
// corner, colours and shadow; the caller adds its id, role and children.
gui::Block modal_card(const ui_tokens::Palette& palette, float width);

// The card of a modal sheet: a column of `width` with the sheets' 32-pixel
// padding, colours, corner and shadow, named as a dialog by its title, in
// its own key context, holding the keyboard through `focus` with Tab kept
// inside. The caller adds its key listener, gap, height limits and
// children.
struct SheetCard {
  std::string id;
  std::string title;
  std::string key_context;
  gui::FocusHandle focus;
  float width = 0;
};
gui::Block sheet_card(const ui_tokens::Palette& palette, const SheetCard& card);

// A sheet's title: its level-1 heading, in the title text role.
gui::Block sheet_title(const ui_tokens::Palette& palette, std::string id, std::string title);

// The card centred on a scrim that covers its parent.
gui::Block modal_scrim(const ui_tokens::Palette& palette, gui::Element card);
// The card on such a scrim, centred across with its top `top` pixels down:
// a card whose content grows while it is open grows downwards, and nothing
// already drawn on it moves.
gui::Block modal_scrim_from_top(const ui_tokens::Palette& palette, gui::Element card, float top);

}  // namespace ui_kit::primitives
