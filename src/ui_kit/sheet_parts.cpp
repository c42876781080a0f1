/*
 * Builds small layout blocks by styling a gui::Block and moving finished child blocks into it, so
 * the order of the child() calls is the order on screen. Optional parts add a child only when they
 * hold a value, which leaves no gap for an absent one. Colours come from the palette that is
 * passed in or kept in the struct.
 */
#include "ui_kit/sheet_parts.h"

#include "ui_kit/color.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives {

gui::Block section_heading::SectionHeading::render() const {
  gui::Block root;
  root.column().gap(4);
  // A heading that opens its sheet is flush; others keep 24 pixels away from what stands above.
  if (!flush) root.margin(gui::Edges{24, 0, 0, 0});
  gui::Block t;
  t.id(id).text_color(color(palette.text_secondary)).child(title);
  t.access([&](gui::AccessInfo& a) {
    a.role = gui::Role::Heading;
    a.name = title;
    a.level = static_cast<int>(level);
  });
  role_style(t, LABEL_STRONG);
  root.child(std::move(t));
  if (caption) {
    gui::Block c;
    c.text_color(color(palette.text_muted)).child(*caption);
    role_style(c, BODY);
    root.child(std::move(c));
  }
  return root;
}

gui::Block empty_state::EmptyState::render() const {
  gui::Block root;
  // The group is announced by its message alone; the title is not part of the name.
  root.id(id).role(gui::Role::Group, message).column().w_full().items_center().justify_center().gap(12).padding(16);
  root.child(icon::icon(icon, 0, color(palette.text_faint)).size(20).flex_none());
  if (title) {
    gui::Block t;
    t.text_color(color(palette.text)).child(*title);
    role_style(t, HEADING);
    root.child(std::move(t));
  }
  gui::Block m;
  m.max_width(gui::Length::px(320))
      .text_color(color(palette.text_muted))
      .text_align(gui::TextAlign::Center)
      .child(message);
  role_style(m, BODY);
  root.child(std::move(m));
  // render() is const, so the button is copied out of action and the struct can be rendered again.
  if (action) root.child(gui::Element(button::Button(*action)));
  return root;
}

// The wrapper's zero minimum width lets it shrink below its content, so long text cannot push the
// frame wider.
gui::Block text_field_frame(const ui_tokens::Palette& palette, ui_tokens::Color border, gui::Element field) {
  gui::Block frame;
  // The frame fills the space it is given across, in a row as in a column:
  // a field is never narrower than the place the sheet made for it.
  frame.row()
      .w_full()
      .height(32)
      .px(8)
      .items_center()
      .radius(ui_tokens::radii().input)
      .border(1, color(border))
      .background(color(palette.canvas))
      .child(gui::block().flex_1().min_width(gui::Length::px(0)).child(std::move(field)));
  return frame;
}

gui::Block text_line(std::string id, std::string text, float size, ui_tokens::Color colour) {
  gui::Block b;
  // The lambda keeps its own copy of text, because the parameter is moved into the child below.
  b.id(std::move(id))
      .access([text](gui::AccessInfo& a) {
        a.role = gui::Role::Label;
        a.name = text;
        a.value = text;
      })
      .flex_none()
      .text_size(size)
      .text_color(color(colour));
  b.child(std::move(text));
  return b;
}

}  // namespace ui_kit::primitives
