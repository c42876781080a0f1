// Kit controls are values built in a view's render and turned into
// elements when the layout reaches them.
#pragma once

#include <functional>

#include "platform/gui/element.h"

namespace ui_kit {

// An element whose tree `build` makes when the layout asks for it.
gui::Element component(std::function<gui::Element(gui::Window&, gui::App&)> build);

}  // namespace ui_kit
