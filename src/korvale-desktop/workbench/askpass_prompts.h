#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/desk/askpass/broker.h"
#include "platform/gui/app.h"
#include "ui_kit/text_field.h"

// The workbench's side of askpass prompts: one prompt at a time is open in
// the main window's prompt dialog, answered once, and closed with a notice
// when nobody waits for it any more.
namespace korvale_desktop::workbench {

// The prompt the dialog shows, with its password field when it has one.
struct OpenPrompt {
  desk::askpass::Prompt prompt;
  gui::FocusHandle focus;
  std::optional<gui::Handle<ui_kit::text_field::TextField>> field;
  gui::Subscription field_events;
};

// The window's askpass side: the broker, the prompt on show, and the hub
// connection it was last lent to.
struct AskpassState {
  // The broker start-up handed the window (a test's starts its own).
  std::shared_ptr<const desk::askpass::AskpassServer> server;
  std::optional<OpenPrompt> prompt;
  bool focus_prompt = false;
  bool input_warning = false;
  std::uint64_t offered_generation = 0;
};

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
