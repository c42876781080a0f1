#pragma once

#include <expected>
#include <optional>
#include <string>

#include "host_wire/attention.h"
#include "term/modes.h"

// The keys that answer a question as the host read it (its record), for
// the desk's and the devices' answers (approvals.cpp) and the walks through
// a list a small terminal cuts (settle.cpp). Nothing here reads a screen:
// the record says what approving and denying take.
namespace korvale_desktop::canvas::agents::approvals {

// A question told without a record (an older host, or a hook's word before
// the screen drew it) that offers "y" and "n" itself.
bool letters_answer(const host_wire::attention::Status& status);

// The keys that answer the question: the option that approves (or denies)
// picked as the record says, or "y" or "n" for a question that offers
// those letters; else why there are none. A step only moves the cursor
// towards an option the screen hides.
struct Keys {
  std::string bytes;
  bool step = false;
};
std::expected<Keys, std::string> answer_keys(const host_wire::attention::Status& status, const term::Modes& modes,
                                             bool approve);

// The option the cursor is on, as drawn; empty when none shows.
std::string marked_option(const host_wire::attention::Asked& asked);

// One step of the cursor down (or up), in the terminal's cursor mode.
std::string step_keys(bool down, const term::Modes& modes);

}  // namespace korvale_desktop::canvas::agents::approvals
