// Which presses an entered terminal or portal takes as keys; the others
// come to it as typed text.
#pragma once

#include "platform/gui/keystroke.h"

namespace korvale_desktop::canvas::surface::nodes {

// Ctrl or Alt chords and the named keys, never with Super.
bool takes_key_directly(const gui::Keystroke& keystroke);

}  // namespace korvale_desktop::canvas::surface::nodes
