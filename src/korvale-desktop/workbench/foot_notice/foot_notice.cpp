/*
 * Builds the line as a row with a fixed 16-pixel icon and a words block that takes the remaining
 * width, and returns it by value so more children can follow.
 */
#include "korvale-desktop/workbench/foot_notice/foot_notice.h"

#include "ui_kit/color.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::workbench {

gui::Block foot_notice(const FootNotice& notice) {
  const auto colour = ui_kit::color(notice.colour);
  gui::Block line = gui::block();
  line.id(notice.id)
      .role(gui::Role::Status, notice.label)
      .row()
      .items_center()
      .gap(6)
      .padding({4, 6, 4, 6})
      .min_height(gui::Length::px(28))
      .margin({0, 0, 4, 0});
  gui::Block icon = gui::svg(std::string(ui_kit::icon::path(notice.icon)));
  icon.size(16).flex_none().text_color(colour);
  line.child(std::move(icon));
  gui::Label text = gui::label(notice.text);
  ui_kit::role_style(text, ui_kit::LABEL);
  text.color(colour);
  gui::Block words = gui::block();
  if (notice.text_id) words.id(*notice.text_id);
  words.flex_1().child(std::move(text));
  // The row's height is a minimum, not fixed, which leaves room for whole words to run past one
  // line.
  if (!notice.whole) words.truncate();
  line.child(std::move(words));
  return line;
}

}  // namespace korvale_desktop::workbench
