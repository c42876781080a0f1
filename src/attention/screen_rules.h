#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/attention.h"

// What an agent's screen says: the text rules that tell a question, a menu,
// a request for approval, a hooks review or a usage limit from ordinary work.
// They read the screen text that term::TerminalModel::screen_text makes
// (rows top to bottom, joined by line feeds), keep no state, never fail and
// look only at a few lines from the bottom, since the tick runs them on every
// agent about twice a second.
//
//   if (attention::asks_now(screen)) ...           // a question or menu now
//   if (auto notice = attention::limit_notice(screen)) ...
namespace attention {

using State = host_wire::attention::State;

// The line trimmed, one layer of box bars (│ ┃ ║) taken off each end, and
// trimmed again.
std::string_view bare(std::string_view line);

// A line drawn only of box and block characters (U+2500 to U+259F) and
// spaces: a rule, a box's edge; not a blank row inside a frame.
bool drawn_line(std::string_view line);

// A key-hint footer: " · " at least twice.
bool hint_bar(std::string_view line);

// Something is written on the line: its bare form is not empty and it is not
// a hint bar.
bool said(std::string_view line);

// A numbered choice of a menu ("› 1. Yes", "❯ 10. Other", and "↓ 2. No",
// the last one a cut list draws).
bool menu_option(std::string_view line);

// needs_approval or needs_input when the text (one line or several) holds one
// of the phrases agents ask with, approval phrases first; else nothing.
std::optional<State> classify(std::string_view text);

bool contains_any(std::string_view text, std::span<const std::string_view> phrases);

// The bottom of the screen as a person reads it: up to 3 lines that say
// something, top first, whole (not bare).
std::vector<std::string_view> question_tail(std::string_view screen);

// A Codex history line (a command that ran or was cancelled), not a question.
bool codex_transcript_line(std::string_view line);

// The lines that are not Codex history lines, in order.
std::vector<std::string_view> asking_lines(std::span<const std::string_view> lines);

// A question that a program draws above its choices, as agents draw their
// permission prompts, trust questions and first-run pickers, a few lines
// above their footer and so out of the question tail's reach.
struct ChoicePrompt {
  // The question's sentence, bare; the lines a narrow terminal wrapped it
  // onto joined by a space.
  std::string question;
  State state;
  bool dialog = false;  // a dialog without choices: its title is the question
  // Where it stands on the screen: the row its question's first line is on,
  // and one past the last row of what it says (its first option's row, or
  // its footer's).
  std::size_t row = 0;
  std::size_t end = 0;
  // The program's own question, known by words its dialog ends with: the
  // screen does not show it.
  bool known = false;
};

// The choice prompt at the bottom of the screen: a numbered menu (each
// option its numbered line and every line indented under it, however many
// a narrow terminal wraps it onto; fewer than 8 lines that say something
// under the menu) below a line that asks ("?" at its end or ending a
// sentence) among the 11 above its first option, or, when the menu's cursor
// marks an option and the footer names Enter, below the paragraph it shows;
// or a picker without numbers, which only a footer
// naming Enter confirms, within the last 20, its question the line that asks
// above its marked choice, else the first sentence of the paragraph above
// the list. A numbered menu needs approval when its question asks for it
// (classify); everything else needs input, since Enter takes whichever
// choice is marked, even "No, exit". Two more forms need no Enter in the
// footer of a picker: a yes or no without numbers right under a question
// that asks for approval ("Do you want to proceed?" over "❯ No" and
// "Yes"), which needs approval; and a dialog whose footer takes Enter and
// Esc to cancel (a notice, an entry field), asking its title, below the
// rule or box edge above it. Nothing when the screen shows none.
std::optional<ChoicePrompt> choice_prompt(std::string_view screen);

// A first question of an agent program that the screen shows too little of
// to read, its question and choices cut above the top or below the last row
// of a small terminal: known by words its dialog ends with, which stay on
// the lowest rows (Codex's "Your trust decision will be saved", Gemini
// CLI's terms notice under its sign-in). Its question is the program's
// own, which the screen may not show; it needs input. Nothing for any
// other screen.
std::optional<ChoicePrompt> known_question(std::string_view screen);

// One option of the choice at the bottom of the screen, as drawn: the words
// of its first line without marker or number, and whether the cursor (which
// marks an option's first line) is on it.
struct ChoiceOption {
  std::string_view text;
  bool marked = false;
  // All its words: its first line's and those of the lines it wraps onto,
  // joined by a space.
  std::string words;
  // Its lines: from its first one to one past its last.
  std::size_t row = 0;
  std::size_t end = 0;
};

// The options of the choice at the bottom of the screen, as far as it is
// drawn: a small terminal may cut a list and show only a part of it.
struct ChoiceList {
  std::vector<ChoiceOption> options;  // top first
  // More options than those drawn: a line says so ("↑ 6 more lines"), or a
  // numbered menu's first option is above the screen.
  bool cut = false;
  // A numbered menu's number of its first option drawn; 0 for a picker.
  int first_number = 0;
  std::size_t first_row = 0;  // the row of its first option drawn
  std::size_t end_row = 0;    // one past its last option's last row
};

// The options of the numbered menu or the picker at the bottom of the
// screen that choice_prompt reads; also, without a question to read, those
// of a numbered menu whose first options and question a small terminal
// left above its top (which only the program's hook told of). Empty when
// the screen shows none.
ChoiceList choice_options(std::string_view screen);

// The screen shows a question, a menu or a request for approval now (a
// known first question too).
bool asks_now(std::string_view screen);

// The Codex composer shows its placeholder and nothing below it asks.
bool idle_codex_composer(std::span<const std::string_view> tail);

// The screen shows the agent at work near the bottom: a key that stops the
// work, or a spinner before "Working" or "Thinking".
bool shows_work(std::string_view screen);

// The agent was interrupted (its question denied, or Esc pressed) and waits
// at its prompt: its screen says so near the bottom and shows no work.
bool interrupted(std::string_view screen);

// The agent asks to review and trust its hooks.
bool hook_review(std::string_view screen);

// The text of find_limit_notice (service_notices.h).
std::optional<std::string> limit_notice(std::string_view screen);

}  // namespace attention
