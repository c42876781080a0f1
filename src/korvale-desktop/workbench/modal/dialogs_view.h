#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

// The shape the main window's three modal dialogs share (dialogs_view.cpp).
namespace korvale_desktop::workbench {

using DialogAnswer = std::function<void(gui::Window&, gui::App&)>;

// The full-window layer ("Modal", the scrim) centring the dialog box.
gui::Block dialog_layer(const ui_tokens::Palette& p, gui::Element box);
// The box with its title: "Confirm" keys, Enter accepting and Escape
// cancelling.
gui::Block dialog_box(const ui_tokens::Palette& p, std::string id, const std::string& title, float width,
                      const gui::FocusHandle& focus, DialogAnswer accept, DialogAnswer cancel);
gui::Block dialog_text(std::string words, ui_tokens::Color color);
// A dialog button; the primary one has no border and the given fill and
// text colours.
gui::Block dialog_button(std::string id, const std::string& label, const ui_tokens::Palette& p,
                         std::optional<std::pair<ui_tokens::Color, ui_tokens::Color>> primary, DialogAnswer answer);

}  // namespace korvale_desktop::workbench
