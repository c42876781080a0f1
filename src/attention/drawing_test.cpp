/*
 * Checks that question_drawing depends on the rows above the choices and on where the choices
 * start, and on nothing below that. One recorded dialog is edited a little at a time and each
 * digest is compared with that of the unedited screen; screens without choices and odd bytes
 * follow.
 */
#include "attention/drawing.h"

#include <gtest/gtest.h>

#include <string>

namespace attention {
namespace {

using namespace std::string_view_literals;

// Claude Code's permission dialog at a new node's size, as recorded.
constexpr std::string_view kPermission =
    "\n\u25CF Running the command.\n\n"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
    " Bash command\n touch made-by-claude.txt\n Do you want to proceed?\n"
    " \u276F 1. Yes\n"
    "   2. Yes, and always allow access to\n"
    "      /var/tmp/korvale-agent-record/home/project from this\n"
    "      project\n"
    "   4. No\n\n"
    " tab to amend \u00B7 esc to cancel";

// Replaces the first match. A text that is not found fails the test, since an unedited screen
// would let a "same" case pass without testing anything.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

TEST(QuestionDrawing, TheSameQuestionReadsTheSameAndOneDrawnAnewDoesNot) {
  const std::string moved = replaced(replaced(kPermission, " \u276F 1. Yes", "   1. Yes"), "   4. No", " \u276F 4. No");
  // A small node's list scrolled: its options drawn from the second on.
  const std::string scrolled = replaced(kPermission, " \u276F 1. Yes", " \u2191 1 more");
  struct Case {
    const char* name;
    std::string screen;
    bool same;
  };
  // The choices start at row 7, counted from 0, right below the question. The first three cases
  // change nothing above that row; the command and the question are rows 5 and 6, and the extra
  // line moves the start to row 8.
  const Case cases[] = {
      {"redrawn as it was", std::string(kPermission), true},
      {"its cursor on another option", moved, true},
      {"its cut list scrolled", scrolled, true},
      {"another command", replaced(kPermission, "touch made-by-claude.txt", "rm -rf made-by-claude"), false},
      {"drawn a row lower", "\n" + std::string(kPermission), false},
      {"its question worded otherwise", replaced(kPermission, "proceed?", "run this?"), false},
  };
  const std::string asked = question_drawing(kPermission);
  EXPECT_EQ(asked.size(), 16u);
  for (const auto& c : cases) EXPECT_EQ(question_drawing(c.screen) == asked, c.same) << c.name;
}

TEST(QuestionDrawing, AQuestionWithoutChoicesIsTheWholeScreen) {
  const std::string asked = question_drawing("$ ./clean\nAbout to remove build-7/\nProceed? (y/n)");
  EXPECT_EQ(question_drawing("$ ./clean\nAbout to remove build-7/\nProceed? (y/n)"), asked);
  EXPECT_NE(question_drawing("$ ./clean\nAbout to remove build-8/\nProceed? (y/n)"), asked);
  // Without choices the row count stands for their start, so a repeated prompt changes it from 3
  // to 4.
  EXPECT_NE(question_drawing("$ ./clean\nAbout to remove build-7/\nProceed? (y/n)\nProceed? (y/n)"), asked);
  // A line of history that starts like a chosen option makes no choice of
  // the question below it.
  const std::string history = "\u203A fix the tests\nOverwrite data-1.db? (y/n)";
  // If the marked line counted as a choice, the choices would start at row 0 and nothing above
  // them would be hashed, so both screens would give one digest.
  EXPECT_NE(question_drawing(history), question_drawing("\u203A fix the tests\nOverwrite data-2.db? (y/n)"));
}

TEST(QuestionDrawing, AnyBytesGiveADigest) {
  // The lone mark has no character after it, which choice_row must check before it looks for a
  // blank there.
  for (const std::string_view screen : {""sv, "\n\n\n"sv, "\xff\xfe\x80"sv, "\u276F"sv, " \u276F 1."sv}) {
    EXPECT_EQ(question_drawing(screen).size(), 16u);
  }
}

}  // namespace
}  // namespace attention
