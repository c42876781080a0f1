#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "host_wire/attention.h"
#include "term/modes.h"

// The keys that answer a question as its screen draws it, for the desk's
// and the devices' answers (approvals.cpp) and the walks through a list a
// small terminal cuts (settle.cpp).
namespace korvale_desktop::canvas::agents::approvals {

// A question that offers "y" and "n" itself, whatever its screen draws.
bool letters_answer(const host_wire::attention::Status& status);

// The keys that answer the question on this screen: the option that
// approves (or denies) picked, or "y" or "n" for a question that offers
// those letters itself; else why there are none. A step only moves the
// cursor towards an option the screen hides.
struct Keys {
  std::string bytes;
  bool step = false;
};
std::expected<Keys, std::string> answer_keys(std::string_view screen, const host_wire::attention::Status& status,
                                             const term::Modes& modes, bool approve);

// The option the cursor is on, as drawn; empty when none shows.
std::string marked_option(std::string_view screen);

// One step of the cursor down (or up), in the terminal's cursor mode.
std::string step_keys(bool down, const term::Modes& modes);

}  // namespace korvale_desktop::canvas::agents::approvals
