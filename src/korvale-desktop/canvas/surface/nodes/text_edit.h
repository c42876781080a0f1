// The input-method handler of a note or project file edited in place
// (text_edit.cpp): committed text, the composition and its end go to the
// edit through the text input port; `stepped` runs after each, for the
// surface to take up what the edit now is.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/gui/app.h"
#include "platform/gui/input_handler.h"

namespace korvale_desktop::canvas::surface {
class TextInputPort;
}

namespace korvale_desktop::canvas::surface::nodes {

std::shared_ptr<gui::InputHandler> make_edit_input(std::shared_ptr<TextInputPort> input, std::function<void()> stepped);
// Where the input method places its box this frame: the edit's caret.
void set_edit_bounds(gui::InputHandler& handler, std::optional<gui::Bounds> bounds);

}  // namespace korvale_desktop::canvas::surface::nodes
