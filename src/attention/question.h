#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a question asks, as a person reads it: its own words and its options.
// The screen around it is not the question: the history above it (where a
// mark blinks), a status line or a footer below it, a cursor moved from one
// option to another, the blanks a terminal pads or wraps with. So a question
// keeps its name while it is redrawn, and two questions that ask different
// things never share one (other options under the same words).
//
//   const auto asked = attention::asked_question(screen);
//   if (!asked || question_key(*asked) != status.question) refuse("its question changed just now");
namespace attention {

struct Question {
  // Its own lines, top first: what its dialog holds above its options, or
  // its paragraph down to the line that asks; each with its blanks
  // collapsed, and a countdown's figures ("[auto-no in 26s]") left out.
  std::vector<std::string> words;
  // Each option's words in order, without the cursor's mark and number,
  // its wrapped lines joined.
  std::vector<std::string> options;
  int first_number = 0;  // a numbered list's first option drawn; 0 for a picker
  bool cut = false;      // a small terminal shows only a part of its options
  // Its words start on the screen's top row: a small terminal may cut
  // those above.
  bool from_top = false;
  // The same question: the same words and options (what its key is made of).
  friend bool operator==(const Question& a, const Question& b) {
    return a.words == b.words && a.options == b.options && a.first_number == b.first_number;
  }
};

// The question at the bottom of the screen, read as the attention rules
// read it (a choice, a dialog, a program's known first question, a line that
// asks); nothing when the screen asks none.
std::optional<Question> asked_question(std::string_view screen);

// The question's name as a digest of its words and options: 32 hex digits
// of SHA-256, the same on every machine that reads the same question.
std::string question_key(const Question& question);
// The key of the question the screen asks; nothing when it asks none.
std::optional<std::string> question_key(std::string_view screen);

// The same question drawn again after a resize: the same words and options
// wrapped at other places (a long word broken elsewhere), and, where a small
// terminal cuts its list, the options both show the same, or its words
// above the top, the words it shows the last of the other's.
bool same_rewrapped(const Question& before, const Question& now);
// The same question after the person moved its cursor through a list a
// small terminal cuts: the same words, the list scrolled (the options both
// show the same, at the same numbers).
bool same_scrolled(const Question& before, const Question& now);

// The line of the screen that asks, as a person would point at it: the
// lowest line among the last few that ends in a question mark and asks what
// the rules know, else the lowest of `asking` that asks, else the tail's
// last line. `tail` and `asking` are question_tail's and asking_lines'.
std::string_view asking_line(std::string_view screen, const std::vector<std::string_view>& tail,
                             const std::vector<std::string_view>& asking);

}  // namespace attention
