/*
 * Builds modals from two halves: a card that the caller fills, and a scrim that takes the finished
 * card as its child. Both scrims share scrim_of and differ only in where they put the card
 * vertically.
 */
#include "ui_kit/modal.h"

#include "ui_kit/color.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_role.h"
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

gui::Block sheet_card(const ui_tokens::Palette& palette, const SheetCard& card) {
  gui::Block block;
  block.id(card.id)
      .role(gui::Role::Dialog, card.title)
      .key_context(card.key_context)
      .track_focus(card.focus)
      .focus_place()
      .column()
      .flex_none()
      .width(card.width)
      .padding(32)
      .background(color(palette.overlay))
      .border(1, color(palette.border))
      .radius(ui_tokens::radii().modal)
      .shadow({gui::BoxShadow{gui::black(0.5f), {0, 8}, 24, 0, false}});
  // This adds only the handlers for the focus actions; Tab reaches them where bind_keys has bound
  // it for card.key_context.
  tab_navigation(block, card.focus);
  return block;
}

// The access callback captures its own copy of the title, taken before the last call in the chain
// moves the string into the child.
gui::Block sheet_title(const ui_tokens::Palette& palette, std::string id, std::string title) {
  gui::Block block;
  block.id(std::move(id))
      .access([title](gui::AccessInfo& a) {
        a.role = gui::Role::Heading;
        a.name = title;
        a.value = title;
        a.level = 1;
      })
      .flex_none()
      .text_color(color(palette.text))
      .child(std::move(title));
  role_style(block, TITLE);
  return block;
}

namespace {

// The scrim is a row, so justify_center centres the card across; the vertical alignment is left to
// the caller.
gui::Block scrim_of(const ui_tokens::Palette& palette) {
  gui::Block scrim;
  scrim.key_context("Modal")
      .occlude()
      .absolute()
      .top(0)
      .left(0)
      .size_full()
      .background(color(palette.scrim))
      .row()
      .justify_center();
  return scrim;
}

}  // namespace

gui::Block modal_scrim(const ui_tokens::Palette& palette, gui::Element card) {
  gui::Block scrim = scrim_of(palette);
  scrim.items_center().child(std::move(card));
  return scrim;
}

gui::Block modal_scrim_from_top(const ui_tokens::Palette& palette, gui::Element card, float top) {
  gui::Block scrim = scrim_of(palette);
  // With items_start the card hangs from the padding edge: a top of 80 keeps its upper edge 80
  // pixels down, whatever its height.
  scrim.items_start().padding(gui::Edges{top, 0, 0, 0}).child(std::move(card));
  return scrim;
}

}  // namespace ui_kit::primitives
