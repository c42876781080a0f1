#pragma once

#include <string>

#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

// The two buttons at the foot of the small forms drawn over the canvas
// (new layer, save arrangement): the accent-filled one that acts and the
// outlined one that cancels. The caller adds the click.
namespace korvale_desktop::canvas::surface::forms {

gui::Block form_button(std::string id, std::string label, bool primary, const ui_tokens::Palette& pal);

}  // namespace korvale_desktop::canvas::surface::forms
