// The canvas's confirmation dialog: a question before the canvas does
// something that loses work or interrupts it, with a keep button, an accept
// button and, for a question with a third answer, one between them. It lies
// over the canvas on a scrim that takes the pointer; while it shows, Enter
// and Escape are its own ("Confirm" key context).
//
//   if (auto asked = port.pending())
//     outer.child(confirm_dialog(*asked, palette, confirm_focus, on_keep, on_accept, on_other));
#pragma once

#include <functional>
#include <string>

#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::surface {

// What a button or its key does.
using Answer = std::function<void(gui::Window&, gui::App&)>;

// The keep button's words: "Later (Esc)" for a question with a third answer
// and for the restart offered after an update, "Cancel (Esc)" for ending the
// terminal service, else "Keep (Esc)".
std::string keep_label(const Confirmation& asked);
// The accept button's words: the accept label and the key that answers so,
// "Delete (Enter)".
std::string accept_text(const Confirmation& asked);

// Element ids: "confirm-dialog", "confirm-title", "confirm-keep" (keep_label,
// confirm::ConfirmCancel), "confirm-other" (the other label, only when the
// question has one) and "confirm-accept" (accept_text,
// confirm::ConfirmAccept). Without `other` the third button does what keep
// does.
gui::Element confirm_dialog(const Confirmation& asked, const ui_tokens::Palette& palette, const gui::FocusHandle& focus,
                            Answer keep, Answer accept, Answer other = nullptr);

}  // namespace korvale_desktop::canvas::surface
