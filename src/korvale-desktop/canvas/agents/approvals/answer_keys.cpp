/*
 * Turns an approve or deny decision into terminal input bytes, without sending them. A question's
 * record takes precedence; without one, the letters offered in the reason decide, and failing both
 * the caller gets an error text. Approvals::decide sends the bytes and, when a step comes with a
 * record, starts a walk.
 */
#include "korvale-desktop/canvas/agents/approvals/answer_keys.h"

#include <cctype>

#include "attention/answers.h"
#include "attention/asked_record.h"

namespace korvale_desktop::canvas::agents::approvals {
namespace {

namespace attention = host_wire::attention;

std::string lowered(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which non-ASCII bytes can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool letters_answer(const attention::Status& status) {
  const std::string reason = lowered(status.reason.value_or(""));
  return reason.find("(y/n)") != std::string::npos || reason.find("[y/n]") != std::string::npos;
}

std::expected<Keys, std::string> answer_keys(const attention::Status& status, const term::Modes& modes, bool approve) {
  if (status.asked) {
    auto pick = ::attention::pick_of(approve ? status.asked->approve : status.asked->deny);
    if (!pick) return std::unexpected(pick.error().text());
    return Keys{::attention::answer_keys(*pick, modes.app_cursor), pick->step};
  }
  if (letters_answer(status)) return Keys{std::string(approve ? "y\r" : "n\r")};
  return std::unexpected("its screen does not show the question yet");
}

std::string marked_option(const attention::Asked& asked) {
  // Guards the index below: with 3 options shown, a mark of 3 already yields the empty string.
  if (!asked.marked || *asked.marked >= asked.shown_options.size()) return {};
  return asked.shown_options[*asked.marked];
}

std::string step_keys(bool down, const term::Modes& modes) {
  // Application cursor mode takes arrows as ESC O, normal mode as ESC [.
  if (modes.app_cursor) return down ? "\x1bOB" : "\x1bOA";
  return down ? "\x1b[B" : "\x1b[A";
}

}  // namespace korvale_desktop::canvas::agents::approvals
