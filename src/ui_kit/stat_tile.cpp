/*
 * Builds a bordered tile as a column: a head row with the label and optional badge, then the
 * value, then the optional detail. The whole tile is one accessible group whose name is put
 * together from the same fields.
 */
#include "ui_kit/stat_tile.h"

#include "ui_kit/color.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace ui_kit::charts::stat_tile {

StatTile stat_tile(std::string id, std::string label, std::string value, const ui_tokens::Palette& palette) {
  return StatTile{std::move(id), std::move(label), std::move(value), std::nullopt, std::nullopt, palette};
}

// Detail joins the first sentence and badge forms its own: "Cost", "$5", "today" and "New" give
// "Cost: $5, today. New."
std::string StatTile::accessible_name() const {
  std::string n = label + ": " + value;
  if (detail) n += ", " + *detail;
  n += ".";
  if (badge) n += " " + *badge + ".";
  return n;
}

gui::Block StatTile::render() const {
  const auto& r = ui_tokens::radii();
  gui::Block root;
  root.id(id)
      .role(gui::Role::Group, accessible_name())
      .column()
      .gap(4)
      .min_width(gui::Length::px(140))
      .padding(12)
      .radius(r.md)
      .background(color(palette.raised))
      .border(1, color(palette.border));
  gui::Block head;
  head.row().items_center().gap(6);
  gui::Block l;
  l.text_color(color(palette.text_muted)).child(label);
  role_style(l, LABEL);
  head.child(std::move(l));
  if (badge) {
    gui::Block b;
    b.px(4)
        .radius(r.sm)
        .background(color(palette.neutral_fill))
        .text_color(color(palette.neutral_subtle_on))
        .child(*badge);
    role_style(b, CAPTION);
    head.child(std::move(b));
  }
  root.child(std::move(head));
  gui::Block v;
  v.text_color(color(palette.text)).child(value);
  role_style(v, TITLE);
  // Set after role_style(), so the mono family stands whatever the role sets.
  v.font_family(family_name(Family::Mono));
  root.child(std::move(v));
  if (detail) {
    gui::Block d;
    d.text_color(color(palette.text_faint)).child(*detail);
    role_style(d, CAPTION);
    root.child(std::move(d));
  }
  return root;
}

}  // namespace ui_kit::charts::stat_tile
