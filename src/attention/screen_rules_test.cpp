#include "attention/screen_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attention/answers.h"

namespace attention {
namespace {

using Lines = std::vector<std::string_view>;

TEST(AttentionScreenRules, BareTakesOneLayerOfBars) {
  EXPECT_EQ(bare("  \u2551  Do you want to proceed? \u2502 "), "Do you want to proceed?");
  EXPECT_EQ(bare("\u2502\u2502\u2502"), "");
  EXPECT_EQ(bare("\u2502 \u2502 text \u2502"), "\u2502 text");
  EXPECT_EQ(bare("\u2503x\u2503"), "x");
}

TEST(AttentionScreenRules, HintBarsAreNotSaid) {
  EXPECT_TRUE(hint_bar("esc \u00B7 enter \u00B7 tab"));
  EXPECT_FALSE(hint_bar("esc \u00B7 enter"));
  EXPECT_FALSE(said("esc \u00B7 enter \u00B7 tab"));
  EXPECT_FALSE(said(" \u2502   \u2502 "));
  EXPECT_TRUE(said("\u2570\u2500\u2500\u256F"));  // box corners are not bars
}

TEST(AttentionScreenRules, MenuOptions) {
  const std::pair<std::string_view, bool> cases[] = {
      {"\u276F 1. Yes", true},
      {"\u25CB 12. Skip", true},
      {"\u203A 1. Yes", true},
      {"2. No, and tell Claude what to do differently", true},
      {"\u276F 10. Other", true},
      {"\u2502 >\u25CF 3. Maybe \u2502", true},
      {"> \u25CF 3. Maybe", false},  // markers run together, no space between
      {"123. No", false},
      {"1) Yes", false},
      {"1.Yes", false},
      {"Step 1. done", false},
      {"\u276F", false},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(menu_option(line), expected) << line;
}

TEST(AttentionScreenRules, Classify) {
  const std::pair<std::string_view, std::optional<State>> cases[] = {
      {"Do you want to make this edit?", State::NeedsApproval},
      {"Type your answer below", State::NeedsInput},
      {"Proceed", std::nullopt},
      {"Proceed?", State::NeedsApproval},
      {"Yes, and don\u2019t ask again", State::NeedsApproval},
      {"type your answer (y/n)", State::NeedsApproval},  // approval wins
      {"ALLOW once", State::NeedsApproval},
      {"allowed", std::nullopt},
      {"Press Enter to continue", State::NeedsInput},
      {"\u201CWaiting for input\u201D", State::NeedsInput},
      {"Compiling korvale v0.1", std::nullopt},
      // A mode's name and the spinner drawn before a question ask nothing;
      // the question itself still does.
      {" Interactive \u00B7 Manual Approval", std::nullopt},
      {"\u273B Waiting for permission\u2026 (esc to interrupt)", std::nullopt},
      {"Waiting for permission\u2026 Do you want to proceed?", State::NeedsApproval},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(classify(text), expected) << text;
}

TEST(AttentionScreenRules, QuestionTailSkipsBlankBarsAndHints) {
  const std::string screen =
      "top\nabove\nContinue?\n\u2570\u2500\u2500\u2500\u2500\u256F\n\nesc \u00B7 enter \u00B7 tab";
  EXPECT_EQ(question_tail(screen), (Lines{"above", "Continue?", "\u2570\u2500\u2500\u2500\u2500\u256F"}));
  EXPECT_EQ(question_tail("only\n\n"), (Lines{"only"}));
  EXPECT_EQ(question_tail(""), Lines{});
}

TEST(AttentionScreenRules, CodexHistoryLinesAreNotQuestions) {
  const Lines tail = {"\u2022 Ran rm -rf build? (y/n)", "\u2022 Ran make test", "\u25B8 Ran ls",
                      "\u2717 You canceled the request to run rm", "\u2022 Ran it? "};
  EXPECT_EQ(asking_lines(tail), (Lines{"\u2022 Ran rm -rf build? (y/n)", "\u2022 Ran it? "}));
}

TEST(AttentionScreenRules, AsksNow) {
  const std::pair<std::string_view, bool> cases[] = {
      {"work\n\u276F 1. Yes\n  2. No", true},
      {"Do you want to proceed?\n\n", true},
      {"\u2022 Ran grant permission script\n\u203A Ask Codex to do anything", false},
      {"Build finished\n$ ", false},
      {"Hooks need review\n\nTrust all and continue", true},
  };
  for (const auto& [screen, expected] : cases) EXPECT_EQ(asks_now(screen), expected) << screen;
}

TEST(AttentionScreenRules, IdleCodexComposer) {
  EXPECT_TRUE(idle_codex_composer(Lines{"done", "\u203A Ask Codex to do anything"}));
  EXPECT_TRUE(idle_codex_composer(Lines{"\u203A Ask Codex to do anything", "? for shortcuts"}));
  EXPECT_FALSE(idle_codex_composer(Lines{"\u203A Ask Codex to do anything", "Press enter to continue"}));
  EXPECT_FALSE(idle_codex_composer(Lines{"\u203A Ask Codex to do anything", "\u203A 1. Yes"}));
  EXPECT_FALSE(idle_codex_composer(Lines{"\u203A fix the tests"}));
  EXPECT_FALSE(idle_codex_composer(Lines{}));
}

// The question a program draws above its choices, where the question tail
// does not reach: what makes one, and what does not.
TEST(AttentionScreenRules, ChoicePromptsAboveTheirFooter) {
  const std::string notes = "\n  note one\n  note two\n  note three\n  note four\n  note five\n  note six";
  struct Case {
    const char* name;
    std::string screen;
    std::optional<std::string_view> question;
    State state = State::NeedsInput;
  };
  const Case cases[] = {
      {"numbered, approval asked",
       "Do you want to proceed?\n\u276F 1. Yes\n  2. No\n\ntab to amend \u00B7 esc to cancel",
       "Do you want to proceed?", State::NeedsApproval},
      {"numbered, a choice asked", "Do you trust the files in this folder?\n\u25CF 1. Trust folder\n  2. Don't trust",
       "Do you trust the files in this folder?"},
      {"the question's own sentence", "Trust this folder? Codex can run files here.\n\u203A 1. Trust and continue",
       "Trust this folder?"},
      {"a question mark inside an option is not the question", "Pick one?\n\u276F 1. Keep it?\n  2. Drop it",
       "Pick one?"},
      {"a menu's cursor and a footer naming Enter, no question mark",
       "Meet the new model\n\nIt is faster. Try it.\n\n\u203A 1. Try new model\n  2. Use existing model\n\n"
       "enter/esc confirm \u00B7 ^c quit",
       "It is faster."},
      {"the same menu without a footer naming Enter",
       "It is faster. Try it.\n\n\u203A 1. Try new model\n  2. Use existing model\n\n^c quit", std::nullopt},
      {"an answer that begins with a list", "\u25CF 1. Build it\n  2. Test it\n\n\u276F \n\n? for shortcuts",
       std::nullopt},
      {"numbered, no question above: a list in an answer", "Here is the plan:\n  1. Build\n  2. Test\n\u276F",
       std::nullopt},
      // Lines indented under an option are its own, however many; lines
      // under the menu are not.
      {"an option's lines under it", "Continue?\n\u276F 1. Yes" + notes + "\n  note seven\n  note eight", "Continue?"},
      {"the lowest option too far up",
       "Continue?\n\u276F 1. Yes\nnote 1\nnote 2\nnote 3\nnote 4\nnote 5\nnote 6\nnote 7\nnote 8", std::nullopt},
      // Twelve lines up is the last that counts.
      {"the question too far up", "Continue?" + notes + notes + "\n\u276F 1. Yes", std::nullopt},
      {"the question just in reach", "Continue?" + notes + "\n  a\n  b\n  c\n  d\n\u276F 1. Yes", "Continue?"},
      {"a picker confirmed by its footer",
       "Trust this folder?\n\n\u276F No, exit\n  Yes, I trust it\n\nenter to confirm", "Trust this folder?"},
      {"a picker without a question: the paragraph above its list",
       "Welcome\n\nChoose a style\nChange it later\n\n\u276F Dark\n  Light\n\n\u2191/\u2193 \u00B7 enter to continue",
       "Choose a style"},
      // A typed reply below an agent's question is no picker: no footer names Enter.
      {"a reply under a question", "Which file should I edit?\n\n\u276F main.rs\n  and the tests\n\n? for shortcuts",
       std::nullopt},
      {"nothing asked", "\u25CF Done.\n\n\u276F \n\n? for shortcuts", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = choice_prompt(c.screen);
    ASSERT_EQ(found.has_value(), c.question.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->question, *c.question) << c.name;
    EXPECT_EQ(found->state, c.state) << c.name;
    EXPECT_TRUE(asks_now(c.screen)) << c.name;
  }
}

// The lines after the first of an option wrapped onto `lines`, each with
// `indent` before it and `right` after it.
std::string lines_of(int lines, std::string_view indent, std::string_view right) {
  std::string out;
  for (int i = 1; i < lines; ++i) {
    out += std::string(indent) + "words of line " + std::to_string(i) + std::string(right) + "\n";
  }
  return out;
}

// An option is its numbered line and every line indented under it, however
// many (a long path wraps an option onto eight lines in a narrow node), up
// to the next option or the menu's end, as the programs draw them: wrapped
// under the option's words; in a box, right under its number; with the
// footer at the number's column right under the last option. The cursor
// marks an option's first line; the menu is answered the same whatever
// wraps.
TEST(AttentionScreenRules, AnOptionIsItsNumberedLineAndEveryLineIndentedUnderIt) {
  struct Style {
    const char* name;
    // The screen with the second option, or the last, wrapped onto `lines`.
    std::string (*draw)(int lines, bool last);
    const char* question;
    const char* approves;
  };
  const Style styles[] = {
      {"under the option's words",
       [](int lines, bool last) {
         const auto more = [&](bool here) { return here ? lines_of(lines, "      ", "") : std::string(); };
         return " Do you want to proceed?\n \u276F 1. Yes\n   2. Yes, and always allow access to\n" + more(!last) +
                "   3. No, and tell Claude what to do\n" + more(last) + "\n tab to amend \u00B7 esc to cancel";
       },
       "Do you want to proceed?", "Yes"},
      {"in a box, under its number",
       [](int lines, bool last) {
         const auto more = [&](bool here) { return here ? lines_of(lines, "\u2502   ", " \u2502") : std::string(); };
         return "\u2502 Do you want to run this command? \u2502\n\u2502 \u276F 1. Yes \u2502\n"
                "\u2502   2. Yes, and don't ask again for \u2502\n" +
                more(!last) + "\u2502   3. No, and tell Copilot what to do (Esc to stop) \u2502\n" + more(last) +
                "\u2502 \u2502\n\u2502 \u2191/\u2193 to navigate \u00B7 enter to select \u00B7 esc to cancel \u2502\n"
                "\u2570\u2500\u2500\u2500\u256F";
       },
       "Do you want to run this command?", "Yes"},
      {"the footer right under the last option",
       [](int lines, bool last) {
         const auto more = [&](bool here) { return here ? lines_of(lines, "     ", "") : std::string(); };
         return "  Would you like to run the following command?\n\n  $ touch a\n\n\u203A 1. Yes, proceed (y)\n"
                "  2. Yes, and don't ask again for\n" +
                more(!last) + "  3. No, and tell Codex what to do differently (esc)\n" + more(last) +
                "  Press enter to confirm or esc to cancel";
       },
       "Would you like to run the following command?", "Yes, proceed (y)"},
  };
  for (const auto& style : styles) {
    for (const bool last : {false, true}) {
      for (int lines = 1; lines <= 8; ++lines) {
        const std::string screen = style.draw(lines, last);
        const std::string what = std::string(style.name) + (last ? ", the last option" : ", the second option") +
                                 " on " + std::to_string(lines) + " lines";
        const auto prompt = choice_prompt(screen);
        ASSERT_TRUE(prompt) << what;
        EXPECT_EQ(prompt->question, style.question) << what;
        EXPECT_EQ(prompt->state, State::NeedsApproval) << what;
        const ChoiceList list = choice_options(screen);
        ASSERT_EQ(list.options.size(), 3u) << what;
        EXPECT_TRUE(list.options[0].marked) << what;
        EXPECT_FALSE(list.options[1].marked || list.options[2].marked) << what;
        EXPECT_EQ(list.first_number, 1) << what;
        EXPECT_FALSE(list.cut) << what;
        const Answers answers = pick_answers(screen);
        EXPECT_EQ(answers.approve, (AnswerPick{0, 0, style.approves})) << what;
        EXPECT_EQ(answers.deny, (AnswerPick{.option = "Esc", .key = "\x1b"})) << what;
      }
    }
  }
}

TEST(AttentionScreenRules, HookReviewLooksAtTheLast20Lines) {
  const std::string dialog = "Hooks need review\nsome hook\n\u2502 \u276F Trust all and continue \u2502";
  EXPECT_TRUE(hook_review(dialog));
  EXPECT_TRUE(hook_review("2 hooks need review before they can run\n\nt trust all \u00B7 esc skip"));
  EXPECT_FALSE(hook_review("hooks need review\nTrust all and continue"));  // case-sensitive

  std::string below = dialog;
  for (int i = 0; i < 17; ++i) below += "\nline " + std::to_string(i) + "\n";
  EXPECT_TRUE(hook_review(below));  // the title is the 20th non-empty line from the bottom
  EXPECT_FALSE(hook_review(below + "\none more"));
}

TEST(AttentionScreenRules, LimitNotice) {
  EXPECT_EQ(limit_notice("work\n  You've hit your usage limit. Try again at 5pm.  \n\n"),
            "You've hit your usage limit. Try again at 5pm.");
  EXPECT_EQ(limit_notice("Quota exceeded for quota metric 'requests'"), "Quota exceeded for quota metric 'requests'");
  EXPECT_EQ(limit_notice("the limit is 3"), std::nullopt);
  std::string eleven;
  for (int i = 1; i <= 11; ++i) eleven += "\n\n" + std::to_string(i);
  EXPECT_EQ(limit_notice("Limit reached" + eleven), "Limit reached");
  EXPECT_EQ(limit_notice("Limit reached" + eleven + "\n\n12"), std::nullopt);  // 13th from the bottom
  // Wrapped in a narrow terminal: the lines it runs on to, up to the rule
  // above the composer; the line before only when this one goes on its
  // sentence; an address it cut reads whole.
  EXPECT_EQ(
      limit_notice("Earlier work.\n\u25A0 You\u2019ve hit your usage limit. Upgrade to Pro (https://\nchatgpt.com/"
                   "explore/pro), visit\nsettings/usage or try again later.\n\u2500\u2500\u2500\n\u203A Ask Codex\n"
                   "\u2500\u2500\u2500\n  GPT-5.5 default\n  ? for shortcuts"),
      "\u25A0 You\u2019ve hit your usage limit. Upgrade to Pro (https://chatgpt.com/explore/pro), visit "
      "settings/usage or try again later.");
  EXPECT_EQ(limit_notice("You have reached your usage\nlimit; it resets at 5pm."),
            "You have reached your usage limit; it resets at 5pm.");
  EXPECT_EQ(limit_notice("The rate limit is set\nin config.toml.\n\nTry again later."), std::nullopt);
  // The lowest limit line wins; the notice is cut to 200 characters.
  std::string wide = "limit reached ";
  for (int i = 0; i < 250; ++i) wide += "\u00E9";
  const auto notice = limit_notice("Usage limit reached, resets 3pm\n\n" + wide);
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->size(), 14u + 186u * 2u);
}

// Interrupted at its prompt: the program's own mark near the bottom, no sign
// of work, and no answer of a later turn below the mark.
TEST(AttentionScreenRules, Interrupted) {
  const std::string prompt =
      "\n\u2500\u2500\u2500\n\u276F \n\u2500\u2500\u2500\n  \u23F8 manual mode on \u00B7 ? for shortcuts";
  EXPECT_TRUE(interrupted("  \u23BF \u00A0Interrupted \u00B7 What should Claude do instead?" + prompt));
  EXPECT_TRUE(interrupted("\u25A0 Conversation interrupted - use /feedback\n\u203A Ask Codex to do anything"));
  EXPECT_TRUE(interrupted(" \u25CF Operation cancelled by user\n ~/project\n\u276F"));
  EXPECT_FALSE(interrupted("  \u23BF  Interrupted\n\n\u273B Hashing\u2026 (esc to interrupt)" + prompt))
      << "working again";
  EXPECT_FALSE(interrupted("  \u23BF  Interrupted\n\u276F next prompt\n\u25CF The answer." + prompt)) << "a later turn";
  EXPECT_FALSE(interrupted("Interrupted by the weather." + prompt));
  std::string far = "  \u23BF  Interrupted";
  for (int i = 0; i < 10; ++i) far += "\nline";
  EXPECT_FALSE(interrupted(far)) << "above the lines a person reads at the prompt";
}

}  // namespace
}  // namespace attention
