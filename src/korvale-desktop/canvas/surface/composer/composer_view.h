// The prompt composer's card over the canvas: a header with the target
// names, the attach button and the key hints, the "@" offers while a list
// is open, one chip per attachment and the prompt field last. It keeps no
// state; the surface builds it every frame from what the composer shows.
//
//   if (auto shown = composer_port.shown())
//     outer.child(composer_card(*shown, palette, gui::view(field), clicks));
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "korvale-desktop/canvas/surface/composer/composer_port.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::surface {

// What the card's rows and buttons do when clicked.
struct ComposerClicks {
  std::function<void(std::size_t, gui::Window&, gui::App&)> offer;       // takes that offer
  std::function<void(std::size_t, gui::Window&, gui::App&)> attachment;  // removes that chip's path
  std::function<void(gui::Window&, gui::App&)> attach;                   // opens the file dialog
};

// "Enter sends · Shift+Enter new line · Esc keeps the draft".
std::string composer_hint();

// Element ids: "composer" (the card, its label "Prompt {names}"),
// "composer-attach", "composer-mentions" with rows "composer-mention{i}",
// "composer-attachment{i}"; the layer around it has the key context
// "Modal".
gui::Element composer_card(const ComposerShown& shown, const ui_tokens::Palette& palette, gui::Element field,
                           ComposerClicks clicks);

}  // namespace korvale_desktop::canvas::surface
