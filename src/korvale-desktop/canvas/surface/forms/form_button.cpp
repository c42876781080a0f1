/*
 * Builds a form's button with shared size, role and keyboard focus, then colours it as filled or
 * outlined; it sets no click handler.
 */
#include "korvale-desktop/canvas/surface/forms/form_button.h"

#include <vector>

#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::forms {

gui::Block form_button(std::string id, std::string label, bool primary, const ui_tokens::Palette& pal) {
  gui::Block button;
  button.id(std::move(id))
      .role(gui::Role::Button, label)
      .px(12)
      .height(28)
      .row()
      .items_center()
      .radius(ui_tokens::radii().md)
      .text_size(12)
      .cursor(gui::CursorStyle::PointingHand)
      // Tab reaches it and Enter or Space presses it; the ring shows where
      // the keyboard is.
      .focusable()
      .tab_stop(true)
      .focus_visible([ring = ui_kit::color(pal.accent)](gui::PaintRefinement& r) {
        // Only the shadows change, so an outlined button keeps its border while the ring shows.
        r.shadows = std::vector<gui::BoxShadow>{gui::BoxShadow{ring, {0, 0}, 0, 2, false}};
      });
  if (primary) {
    button.background(ui_kit::color(pal.accent)).text_color(ui_kit::color(pal.accent_on));
  } else {
    button.border(1, ui_kit::color(pal.border)).text_color(ui_kit::color(pal.text));
  }
  // The label is moved last because the role above also needs it, as the button's accessible name.
  button.child(gui::label(std::move(label)));
  return button;
}

}  // namespace korvale_desktop::canvas::surface::forms
