#include "ui_kit/modal.h"

#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives {

gui::Block modal_card(const ui_tokens::Palette& palette, float width) {
  gui::Block card;
  card.width(width)
      .padding(16)
      .column()
      .gap(12)
      .radius(ui_tokens::radii().modal)
      .background(color(palette.overlay))
      .border(1, color(palette.border))
      .shadow({gui::BoxShadow{gui::black(0.5f), {0, 8}, 24, 0, false}});
  return card;
}

gui::Block modal_scrim(const ui_tokens::Palette& palette, gui::Element card) {
  gui::Block scrim;
  scrim.key_context("Modal")
      .occlude()
      .absolute()
      .top(0)
      .left(0)
      .size_full()
      .background(color(palette.scrim))
      .row()
      .justify_center()
      .items_center()
      .child(std::move(card));
  return scrim;
}

}  // namespace ui_kit::primitives
