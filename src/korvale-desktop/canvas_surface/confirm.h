// The canvas's confirmation dialog: a question before the canvas does
// something that loses work, with a keep and an accept button. It lies over
// the canvas on a scrim that takes the pointer; while it shows, Enter and
// Escape are its own ("Confirm" key context).
//
//   if (auto asked = port.pending())
//     outer.child(confirm_dialog(*asked, palette, confirm_focus, on_keep, on_accept));
#pragma once

#include <functional>
#include <string>

#include "korvale-desktop/canvas_surface/document_port.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas_surface {

// What a button or its key does.
using Answer = std::function<void(gui::Window&, gui::App&)>;

// Element ids: "confirm-dialog", "confirm-title", "confirm-keep" ("Keep
// (Esc)", confirm::ConfirmCancel) and "confirm-accept" (the accept label,
// confirm::ConfirmAccept).
gui::Element confirm_dialog(const Confirmation& asked, const ui_tokens::Palette& palette, const gui::FocusHandle& focus,
                            Answer keep, Answer accept);

}  // namespace korvale_desktop::canvas_surface
