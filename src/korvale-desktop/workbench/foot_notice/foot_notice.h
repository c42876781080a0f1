#pragma once

#include <optional>
#include <string>

#include "platform/gui/element.h"
#include "ui_kit/icon.h"
#include "ui_tokens/palette.h"

// A notice line at the sidebar's foot (the service's update, the desktop's
// own): its icon and words in one colour, the words cut to one line unless
// whole. The caller adds the line's button.
//
//   gui::Block line = foot_notice({.id = "service-update", .label = label, .icon = Icon::Warning,
//                                  .colour = p.warning_subtle_on, .text = "Update ready"});
//   line.child(button::button("service-update-go", "Restart", p));
namespace korvale_desktop::workbench {

struct FootNotice {
  std::string id;
  // What a screen reader says of the line.
  std::string label;
  ui_kit::icon::Icon icon = ui_kit::icon::Icon::Info;
  ui_tokens::Color colour;
  std::string text;
  std::optional<std::string> text_id;
  bool whole = false;
};

gui::Block foot_notice(const FootNotice& notice);

}  // namespace korvale_desktop::workbench
