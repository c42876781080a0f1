#pragma once

#include <string>
#include <string_view>

#include "korvale-desktop/desk/askpass/broker.h"

// What the prompt dialog makes of a prompt: whether it types into a field,
// the reply of its buttons, and the words when it closes by itself.
namespace korvale_desktop::workbench {

// Only a secret that is not ssh's host-key question is typed into a field;
// the rest are answered with the dialog's buttons.
bool gets_password_field(const desk::askpass::Prompt& prompt);

// The reply the dialog's accept (yes) or cancel (no) button gives: `typed`
// is the password field's text.
desk::askpass::Reply choice_reply(const desk::askpass::Prompt& prompt, bool yes, std::string_view typed);

// The notice shown when an open prompt's asker went away.
std::string vanished_message(const desk::askpass::Prompt& prompt);

// Whether typed text holds a byte no plain keyboard types: the hint then
// says that the input method may have changed the password.
bool outside_ascii(std::string_view text);

inline constexpr std::string_view kInputMethodHint =
    "This has characters a plain keyboard doesn't type, such as Chinese characters or accents. If your password has "
    "none, your input method changed what you typed: switch it to English, clear the field and type the password "
    "again.";

}  // namespace korvale_desktop::workbench
