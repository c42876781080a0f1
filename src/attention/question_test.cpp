#include "attention/question.h"

#include <gtest/gtest.h>

#include <string>

#include "attention/lines.h"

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
// cursor, the padding or a footer changes the name; other words or other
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

// Its words are its dialog's, from the dialog's top down, blank rows
// inside included; without a dialog, every row written since the last key
// (a lone screen: all of it).
TEST(Question, ItsOwnWordsAreItsDialogOrAllWrittenSinceTheLastKey) {
  struct Case {
    const char* name;
    std::string_view screen;
    std::optional<std::size_t> written_top;
    std::vector<std::string> words;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"a dialog under a rule", kPermission, 0,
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
       0,
       {"? Shell touch x.txt", "touch x.txt", "Allow execution of [Shell]?"},
       {"Allow once", "No, suggest changes (esc)"}},
      // The command, a quoted note and a blank row above the line that
      // asks: all of the dialog.
      {"a rule dialog with blank rows around its command",
       "\u25CF Running it.\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n Bash command\n\n"
       " rm -rf /srv/staging\n\n \u2502 Auto mode can't check this one\n\n Do you want to proceed?\n \u276F No\n   Yes\n\n"
       " tab to amend \u00B7 esc to cancel",
       0,
       {"Bash command", "rm -rf /srv/staging", "Auto mode can't check this one", "Do you want to proceed?"},
       {"No", "Yes"}},
      {"no dialog: the whole of a lone screen",
       "\u2022 Running the command.\n\n  Would you like to run the following command?\n\n  Reason: Run it outside the\n"
       "  sandbox?\n\n  $ touch x.txt\n\n\u203A 1. Yes, proceed (y)\n  2. No (esc)\n\n  Press enter to confirm or esc to "
       "cancel",
       0,
       {"\u2022 Running the command.", "Would you like to run the following command?", "Reason: Run it outside the",
        "sandbox?", "$ touch x.txt"},
       {"Yes, proceed (y)", "No (esc)"}},
      {"no dialog: what was written since the key", "older output\n\n$ ./clean\nAbout to remove build-7/\n\nProceed? (y/n)",
       3,
       {"About to remove build-7/", "Proceed? (y/n)"},
       {}},
      {"nothing written since the key: where it asks", "older output\n\n$ ./clean\nAbout to remove build-7/\nProceed? (y/n)",
       std::nullopt,
       {"Proceed? (y/n)"},
       {}},
      {"a figure is words as drawn", "[auto-no in 26s] Overwrite data-1.db? (y/n)", 0,
       {"[auto-no in 26s] Overwrite data-1.db? (y/n)"},
       {}},
  };
  for (const auto& c : cases) {
    const auto asked = read_question(Frame{.text = c.screen}, Reading{.written_top = c.written_top});
    ASSERT_TRUE(asked) << c.name;
    EXPECT_EQ(asked->words, c.words) << c.name;
    EXPECT_EQ(asked->options, c.options) << c.name;
  }
  EXPECT_FALSE(asked_question("$ ls\nREADME  src\n$ "));
}

// What moves by itself is known from the frames, never from the words: on
// a lone screen every figure is the question's own, and a figure the
// frames showed moving is no part of its name, wherever it stands.
TEST(Question, OnlyWhatMovesIsLeftOutOfItsName) {
  const auto key = [](std::string_view screen, std::vector<LiveSpan> live = {}) {
    const auto asked = read_question(Frame{.text = screen}, Reading{.live = live});
    EXPECT_TRUE(asked) << screen;
    return asked ? question_key(*asked) : std::string();
  };
  EXPECT_NE(key("Restart the database (in 5 min)? (y/n)"), key("Restart the database (in 50 min)? (y/n)"));
  EXPECT_NE(key("[auto-no in 26s] Overwrite data-1.db? (y/n)"), key("[auto-no in 25s] Overwrite data-1.db? (y/n)"));
  // Row 1's cells 13 and 14 move: the figure there, whatever it shows.
  const std::vector<LiveSpan> ticking = {{.row = 1, .from = 13, .to = 15}};
  const std::string asked = key("$ ./deploy\nAuto-deny in 16 s\nProceed with deploy-1? (y/n)", ticking);
  EXPECT_EQ(key("$ ./deploy\nAuto-deny in 15 s\nProceed with deploy-1? (y/n)", ticking), asked);
  EXPECT_EQ(key("$ ./deploy\nAuto-deny in 9 s\nProceed with deploy-1? (y/n)", ticking), asked);
  EXPECT_NE(key("$ ./deploy\nAuto-deny in 15 s\nProceed with deploy-2? (y/n)", ticking), asked);
  EXPECT_NE(key("$ ./deploy\nAuto-yes in 15 s\nProceed with deploy-1? (y/n)", ticking), asked);
}

// Shown on a phone or a row: the line that asks first, then what it asks
// about (the lines under it, then those above, the far end cut first),
// then its options; never longer than the room it has, and never cut
// before the line that asks.
TEST(Question, ItIsShownFromTheLineThatAsks) {
  const auto asked = asked_question(
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n Bash command\n curl -s https://staging/deploy\n\n"
      " \u2502 Auto mode can't check this one\n\n Do you want to proceed?\n \u276F No\n   Yes\n\n esc to cancel");
  ASSERT_TRUE(asked);
  struct Case {
    std::size_t chars;
    bool options;
    std::string shown;
  };
  const Case cases[] = {
      {600, true,
       "Do you want to proceed? \u00B7 Bash command \u00B7 curl -s https://staging/deploy \u00B7 Auto mode can't check this one "
       "\u2014 No / Yes"},
      {600, false,
       "Do you want to proceed? \u00B7 Bash command \u00B7 curl -s https://staging/deploy \u00B7 Auto mode can't check this one"},
      {110, true,
       "Do you want to proceed? \u00B7 \u2026 \u00B7 curl -s https://staging/deploy \u00B7 Auto mode can't check this one \u2014 No / "
       "Yes"},
      {100, true, "Do you want to proceed? \u00B7 \u2026 \u00B7 Auto mode can't check this one \u2014 No / Yes"},
      {60, true, "Do you want to proceed? \u00B7 \u2026 \u2014 No / Yes"},
      {30, true, "Do you want to proceed? \u2014 No \u2026"},
      {10, true, "Do you wa\u2026"},
  };
  for (const auto& c : cases) {
    const std::string shown = shown_text(*asked, c.chars, {}, c.options);
    EXPECT_EQ(shown, c.shown) << c.chars;
    EXPECT_LE(char_count(shown), c.chars) << c.chars;
  }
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
