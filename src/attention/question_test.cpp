#include "attention/question.h"

#include <gtest/gtest.h>

#include <string>

namespace attention {
namespace {

using namespace std::string_view_literals;

std::string key_of(std::string_view screen) {
  const auto asked = asked_question(screen);
  EXPECT_TRUE(asked) << screen;
  return asked ? question_key(*asked) : std::string();
}

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// Claude Code's permission dialog at a new node's size, its history above.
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

// A question is named by what it asks: neither the screen around it nor the
// cursor, the padding or a countdown changes the name; other words or other
// options do.
TEST(Question, ItsNameIsItsWordsAndOptions) {
  struct Case {
    const char* name;
    std::string screen;
    bool same;
  };
  const std::string moved = replaced(replaced(kPermission, " \u276F 1. Yes", "   1. Yes"), "   4. No", " \u276F 4. No");
  const Case cases[] = {
      {"redrawn as it was", std::string(kPermission), true},
      {"its cursor on another option", moved, true},
      {"the bullet above it blinked off", replaced(kPermission, "\u25CF Running", "  Running"), true},
      {"other history above it", replaced(kPermission, "Running the command.", "Reading the plan."), true},
      {"drawn a row lower", "\n" + std::string(kPermission), true},
      {"padded otherwise", replaced(kPermission, " touch made-by-claude.txt", "    touch   made-by-claude.txt"), true},
      {"another footer", replaced(kPermission, "tab to amend", "shift+tab to amend"), true},
      {"another command", replaced(kPermission, "touch made-by-claude.txt", "rm -rf made-by-claude"), false},
      {"worded otherwise", replaced(kPermission, "proceed?", "run this?"), false},
      {"another option", replaced(kPermission, "4. No", "4. No, and tell Claude what to do"), false},
      {"one option fewer",
       replaced(kPermission,
                "   2. Yes, and always allow access to\n      /var/tmp/korvale-agent-record/home/project from this\n"
                "      project\n",
                ""),
       false},
  };
  const std::string asked = key_of(kPermission);
  EXPECT_EQ(asked.size(), 32u);
  for (const auto& c : cases) EXPECT_EQ(key_of(c.screen) == asked, c.same) << c.name;
}

TEST(Question, ItsOwnWordsAreItsDialogsOrItsParagraph) {
  struct Case {
    const char* name;
    std::string_view screen;
    std::vector<std::string> words;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"a dialog under a rule", kPermission,
       {"Bash command", "touch made-by-claude.txt", "Do you want to proceed?"},
       {"Yes", "Yes, and always allow access to /var/tmp/korvale-agent-record/home/project from this project", "No"}},
      {"a box, with a box inside it",
       "\u2726 Running the command.\n\n"
       "\u256D\u2500\u2500\u2500\u256E\n"
       "\u2502 ? Shell  touch x.txt \u2502\n"
       "\u2502 \u256D\u2500\u2500\u256E \u2502\n"
       "\u2502 \u2502 touch x.txt \u2502 \u2502\n"
       "\u2502 \u2570\u2500\u2500\u256F \u2502\n"
       "\u2502 Allow execution of [Shell]? \u2502\n"
       "\u2502                             \u2502\n"
       "\u2502 \u25CF 1. Allow once \u2502\n"
       "\u2502   2. No, suggest changes (esc) \u2502\n"
       "\u2570\u2500\u2500\u2500\u256F",
       {"? Shell touch x.txt", "touch x.txt", "Allow execution of [Shell]?"},
       {"Allow once", "No, suggest changes (esc)"}},
      {"paragraphs from its question down",
       "\u2022 Running the command.\n\n  Would you like to run the following command?\n\n  Reason: Run it outside the\n"
       "  sandbox?\n\n  $ touch x.txt\n\n\u203A 1. Yes, proceed (y)\n  2. No (esc)\n\n  Press enter to confirm or esc to "
       "cancel",
       {"Would you like to run the following command?", "Reason: Run it outside the", "sandbox?", "$ touch x.txt"},
       {"Yes, proceed (y)", "No (esc)"}},
      {"a line that asks, its paragraph", "older output\n\n$ ./clean\nAbout to remove build-7/\nProceed? (y/n)",
       {"$ ./clean", "About to remove build-7/", "Proceed? (y/n)"},
       {}},
      {"a countdown's figures left out", "[auto-no in 26s] Overwrite data-1.db? (y/n)",
       {"[auto-no in #] Overwrite data-1.db? (y/n)"},
       {}},
  };
  for (const auto& c : cases) {
    const auto asked = asked_question(c.screen);
    ASSERT_TRUE(asked) << c.name;
    EXPECT_EQ(asked->words, c.words) << c.name;
    EXPECT_EQ(asked->options, c.options) << c.name;
  }
  EXPECT_FALSE(asked_question("$ ls\nREADME  src\n$ "));
}

// A question that counts down keeps its name while it does; one that asks
// of another file, or whose countdown stands for something else, does not.
TEST(Question, ACountdownIsNoOtherQuestion) {
  const std::string asked = key_of("$ ./sync\n[auto-no in 26s] Overwrite data-1.db? (y/n)");
  EXPECT_EQ(key_of("$ ./sync\n[auto-no in 25s] Overwrite data-1.db? (y/n)"), asked);
  EXPECT_EQ(key_of("$ ./sync\n[auto-no in 9 seconds] Overwrite data-1.db? (y/n)"), asked);
  EXPECT_NE(key_of("$ ./sync\n[auto-no in 25s] Overwrite data-2.db? (y/n)"), asked);
  EXPECT_NE(key_of("$ ./sync\n[auto-yes in 25s] Overwrite data-1.db? (y/n)"), asked);
  // A time that does not count down is the question's own.
  EXPECT_NE(key_of("Run it with a time limit (30s)? (y/n)"), key_of("Run it with a time limit (90s)? (y/n)"));
  EXPECT_EQ(key_of("Overwrite it? (closes in 0:26) (y/n)"), key_of("Overwrite it? (closes in 0:25) (y/n)"));
  EXPECT_EQ(key_of("Overwrite it? (12s left) (y/n)"), key_of("Overwrite it? (11s left) (y/n)"));
}

TEST(Question, AResizeOrAScrolledListIsTheSameQuestionOnlyWhereTheyAgree) {
  const Question wide{.words = {"Bash command", "touch a-long-file-name.txt", "Do you want to proceed?"},
                      .options = {"Yes", "Yes, and always allow access to /var/tmp/project from this project", "No"},
                      .first_number = 1};
  Question narrow = wide;
  narrow.words[1] = "touch a-long-fi le-name.txt";  // broken where a narrow terminal breaks it
  narrow.options[1] = "Yes, and always allow access to /var/tmp/pro ject from this project";
  EXPECT_TRUE(same_rewrapped(wide, narrow));
  EXPECT_FALSE(same_rewrapped(wide, Question{.words = wide.words, .options = {"Yes", "No"}, .first_number = 1}));
  // A small node shows a part of the list.
  const Question part{.words = wide.words, .options = {"Yes, and always allow access to /var/tmp/project from this project"},
                      .first_number = 2, .cut = true};
  EXPECT_TRUE(same_rewrapped(wide, part));
  EXPECT_TRUE(same_scrolled(wide, part));
  Question other = part;
  other.options[0] = "Yes, and always allow access to /etc from this project";
  EXPECT_FALSE(same_rewrapped(wide, other));
  EXPECT_FALSE(same_scrolled(wide, other));
  // Scrolled one option on, and the same list drawn whole: no scroll.
  const Question next{.words = wide.words, .options = {"No"}, .first_number = 3, .cut = true};
  EXPECT_TRUE(same_scrolled(part, next));
  EXPECT_FALSE(same_scrolled(wide, wide));
  Question reworded = next;
  reworded.words[1] = "touch another.txt";
  EXPECT_FALSE(same_scrolled(part, reworded));
}

TEST(Question, AnyBytesGiveAQuestionOrNone) {
  for (const std::string_view screen : {""sv, "\n\n\n"sv, "\xff\xfe\x80"sv, "\u276F"sv, " \u276F 1."sv,
                                        "[in 9999999999999999999999s] Go? (y/n)"sv, "((((in 1s"sv}) {
    if (const auto asked = asked_question(screen)) {
      EXPECT_EQ(question_key(*asked).size(), 32u);
    }
  }
}

}  // namespace
}  // namespace attention
