// One option of a check box list or a radio group: an indicator icon and
// the label in a row that highlights on hover. The view flips `checked`.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/window.h"
#include "ui_kit/button_size.h"
#include "ui_kit/primitives.h"

namespace ui_kit::primitives::choice {

struct ChoiceProps {
  std::string id;
  std::string label;
  std::optional<std::string> name;
  std::optional<std::string> description;
  ui_tokens::Palette palette;
  SharedClick on_click;
  ButtonSize size = ButtonSize::Medium;
  bool radio = false;
  bool checked = false;
  bool disabled = false;
};

class Choice {
 public:
  Choice(std::string id, std::string label, const ui_tokens::Palette& palette);
  Choice name(std::string v) &&;
  Choice description(std::string v) &&;
  Choice on_click(gui::ClickHandler handler) &&;
  Choice size(ButtonSize s) &&;
  Choice radio(bool on = true) &&;
  Choice checked(bool on = true) &&;
  Choice disabled(bool on = true) &&;

  gui::Block render(gui::Window& window, gui::App& app) const;
  operator gui::Element() &&;  // NOLINT

  ChoiceProps props;
};

inline Choice choice(std::string id, std::string label, const ui_tokens::Palette& palette) {
  return Choice(std::move(id), std::move(label), palette);
}

}  // namespace ui_kit::primitives::choice
