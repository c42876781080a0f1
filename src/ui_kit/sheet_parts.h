// Small building blocks of sheets: the heading that opens a section, the
// placeholder of an empty list, the frame that gives a single-line text
// field its input look, and a line of text read out as a label.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/window.h"
#include "ui_kit/button.h"
#include "ui_kit/icon.h"
#include "ui_tokens/palette.h"

namespace ui_kit::primitives {

namespace section_heading {

struct SectionHeading {
  std::string id;
  std::string title;
  std::optional<std::string> caption;
  unsigned level = 2;
  bool flush = false;  // starts its sheet: no space above
  ui_tokens::Palette palette;
  gui::Block render() const;
};

}  // namespace section_heading

namespace empty_state {

struct EmptyState {
  std::string id;
  icon::Icon icon = icon::Icon::Info;
  std::optional<std::string> title;
  std::string message;
  std::optional<button::Button> action;
  ui_tokens::Palette palette;
  gui::Block render() const;
};

}  // namespace empty_state

// A 32-pixel input frame around a text field (or any element) that takes
// all the width between its paddings.
gui::Block text_field_frame(const ui_tokens::Palette& palette, ui_tokens::Color border, gui::Element field);

// One line of a sheet's text at its own height, which assistive technology
// reads as a label holding the text.
gui::Block text_line(std::string id, std::string text, float size, ui_tokens::Color colour);

}  // namespace ui_kit::primitives
