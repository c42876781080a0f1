// The pieces every clickable control of the kit is built from: focus
// navigation that stays inside a container, the control shell with its
// hover, pressed and focus looks, click wiring, and hover-tinted glyphs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/action.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/icon.h"
#include "ui_tokens/controls.h"

GUI_ACTION(ui_kit, FocusNext, "Move the keyboard to the next control.")
GUI_ACTION(ui_kit, FocusPrevious, "Move it to the previous one.")

namespace ui_kit::primitives {

// Binds "tab" and "shift-tab" to the focus actions inside the key context.
void bind_keys(gui::App& app, const std::string& key_context);

// Adds FocusNext/FocusPrevious handlers that keep focus inside the
// container whose focus handle is given.
gui::Block& tab_navigation(gui::Block& element, const gui::FocusHandle& container);

// Gives focus back to the handle, if there is one.
void restore(const std::optional<gui::FocusHandle>& handle, gui::Window& window);

using SharedClick = std::shared_ptr<const gui::ClickHandler>;
// Wires the click unless disabled or without a handler.
gui::Block& clickable(gui::Block& element, bool disabled, SharedClick handler);

// One inset ring of 2 pixels in the colour.
std::vector<gui::BoxShadow> focus_ring_inset(gui::Hsla color);

struct ShellStyle {
  ui_tokens::ControlColors rest;
  ui_tokens::ControlColors hover;
  ui_tokens::ControlColors pressed;
  std::optional<ui_tokens::Color> focus_border;
};

// The common box of buttons, chips, segmented controls, choices and rows:
// 1 px border, rest colours, and when interactive a tab stop with pointer
// cursor, hover and pressed looks and a keyboard focus ring. No size,
// radius or spacing: the control adds those.
gui::Block shell(std::string id, gui::Hsla focus_color, const ShellStyle& style, bool interactive);

// An icon that takes the hover colour while the named group is hovered.
gui::Block glyph(icon::Icon which, int size_code, std::string group, gui::Hsla color, gui::Hsla hover_color);

}  // namespace ui_kit::primitives
