#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Answering an approval prompt as a person does: find the option that
// approves (or denies) among those the screen shows, move the prompt's
// cursor to it and confirm. A fixed key cannot do that, since the programs
// draw their choices in different orders and mark different ones first
// ("❯ No" above "Yes" in one, "❯ 1. Yes" in another).
//
//   auto pick = attention::pick_answer(screen_text, /*approve=*/true);
//   if (pick) hub.send_input(key, attention::answer_keys(*pick, modes.app_cursor), false);
//   else show(pick.error().text());  // "the screen does not show which option approves"
namespace attention {

// Where the cursor is and where the answer is, among the options top first;
// or the one key that answers (Enter goes on with a notice, Esc cancels, a
// menu's number picks its option). A step only moves the cursor one option
// (`to` is one past or before `from`) in a list the terminal cuts, to show
// the options it hides: the answer is picked again from the screen that
// follows.
struct AnswerPick {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string option;       // the answer's words, as drawn
  std::string_view key;     // empty: move the cursor and confirm
  bool step = false;
  friend bool operator==(const AnswerPick&, const AnswerPick&) = default;
};

// Why the screen gives no answer to pick; text() is what people read.
class AnswerError {
 public:
  enum class Kind : std::uint8_t {
    NoChoice,      // "the screen shows no choice to answer"
    NoCursor,      // "the screen does not show which option is chosen"
    NoneApproves,  // "the screen does not show which option approves"
    NoneDenies,    // "the screen does not show which option denies"
    NoAnswer,      // "the screen gives no answer": none that Korvale can type
  };

  explicit AnswerError(Kind kind) : kind_(kind) {}
  // The error whose text this is (a record's word of why); NoAnswer for
  // any other.
  static AnswerError of_text(std::string_view text);

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const AnswerError&, const AnswerError&) = default;

 private:
  Kind kind_;
};

// The option of the choice at the bottom of the screen that approves
// ("Yes", "Allow once", "Yes, proceed (y)"): the first one whose words begin
// so; where a small terminal cuts the list and hides it, a step towards it
// (down from the chosen option, up once the list's end is reached), or in
// a numbered menu whose first options and cursor are above the screen, its
// first option by its number (every program Korvale knows puts the one
// that approves first). Denying is Esc wherever the prompt offers it (an
// option or the footer names it): one key that needs no cursor and that
// the programs take at once; else the option that denies ("No"). A notice
// that asks approval (a dialog without options) goes on with Enter and is
// cancelled with Esc.
// Refused when the screen shows no choice, no cursor, or no option that
// answers so.
std::expected<AnswerPick, AnswerError> pick_answer(std::string_view screen, bool approve);

// Both answers of the screen's choice, read once.
struct Answers {
  std::expected<AnswerPick, AnswerError> approve;
  std::expected<AnswerPick, AnswerError> deny;
};
Answers pick_answers(std::string_view screen);

// The keys that move the cursor from the one option to the other (the
// cursor keys in the form the terminal's mode asks for) and confirm, or
// only move it for a step; or the one key.
std::string answer_keys(const AnswerPick& pick, bool app_cursor);

}  // namespace attention
