// The input-method handler of a note or project file edited in place
// (text_edit.cpp): committed text, the composition and its end go to the
// edit through the surface's document port.
#pragma once

#include <memory>
#include <optional>

#include "platform/gui/app.h"
#include "platform/gui/input_handler.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::nodes {

std::shared_ptr<gui::InputHandler> make_edit_input(gui::WeakHandle<CanvasSurface> surface, gui::App& app);
// Where the input method places its box this frame: the edit's caret.
void set_edit_bounds(gui::InputHandler& handler, std::optional<gui::Bounds> bounds);

}  // namespace korvale_desktop::canvas::surface::nodes
