/*
 * Pins down, mostly through tables of literal screens and exact time boundaries, when a submitted
 * prompt is watched and when Enter may be pressed again. The helpers build a screen and the
 * submitted bytes, and the arm wrappers stamp each watch at 777 ms, so a test can follow a watch
 * from arming through ends_watch, check_watch and may_resubmit to after_enter. The screen strings
 * must keep their exact leading spaces and rule characters, since the parsers walk up from the
 * bottom line and tell marker, continuation and footer apart by them. Apart from the Gemini turn
 * test, which feeds a Tracker, the cases call the functions directly with made-up times, so no
 * real clock is involved.
 */
#include "attention/submit_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace attention {
namespace {

// Read from the bottom, the footer passes because it is indented by two spaces, the blank line is
// skipped, and the marker line yields the placeholder, which is what arm takes as an empty Codex
// composer.
const std::string kEmptyComposer = "\u2022 Ready.\n\n\u203A Ask Codex to do anything\n\n  100% context left";

// Gemini CLI's composer as it draws it: a half-block rule above and below,
// its marker line, and the footer.
std::string gemini_screen(
    std::string_view composer_lines,
    std::string_view footer = " workspace (/directory)    branch\n ~/project                 main") {
  const std::string above(30, ' ');
  std::string rule_above;
  std::string rule_below;
  // rule_of accepts two or more repeats of one character, so 30 is just a plausible width.
  for (int i = 0; i < 30; ++i) {
    rule_above += "\u2584";
    rule_below += "\u2580";
  }
  // The default footer has two lines, within the three gemini_composer allows. The accept-edits
  // line sits over the upper rule, so it ends up in GeminiComposer::above and not in the text.
  return std::string(" Shift+Tab to accept edits\n\n") + rule_above + "\n" + std::string(composer_lines) + "\n" +
         rule_below + "\n" + std::string(footer);
}
// One space, the marker and another space make this a marker line; the extra padding before the
// placeholder is trimmed away, so the text still starts with "Type your message".
const std::string kGeminiEmpty = gemini_screen(" >   Type your message or @path/to/file");

// A string_view's iterators do not convert to uint8_t, so the braces pick the vector's range
// constructor and not a two-element list.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<SubmitWatch> arm(std::string_view prompt, std::string_view screen = kEmptyComposer) {
  // Leaves the composer argument at its default, Codex. The temporary vector lives until the call
  // returns, and arm copies the bytes into a string, so the span does not outlive its data.
  return SubmitWatch::arm(bytes_of(prompt), screen, 777);
}

std::optional<SubmitWatch> arm_gemini(std::string_view prompt, std::string_view screen = kGeminiEmpty) {
  return SubmitWatch::arm(bytes_of(prompt), screen, 777, Composer::Gemini);
}

// A bracketed paste of `text`, its line ends carriage returns, as the
// terminal pastes a task.
std::string pasted(std::string_view text) {
  // The carriage returns matter in two places: strip_escapes turns them into line feeds so the
  // head can be found by line, and gemini_placeholder counts each as a line end.
  std::string out = "\x1b[200~";
  for (const char c : text) out.push_back(c == '\n' ? '\r' : c);
  return out + "\x1b[201~";
}

// The task text the bridge types in: six lines.
constexpr std::string_view kTask =
    "[korvale] Task t-1 from Desk:\n\nrun: expr 40 + 2 > made.txt\n\nWhen finished, report back with: korvale "
    "result t-1 <summary>\nOnly `korvale result` completes this task.";

TEST(AttentionSubmitWatch, StripEscapes) {
  // The "unterminated" row loses its "u" because that letter lies in the @ to ~ range and so
  // closes the control sequence. The "7keep" literal is split because a hex escape would otherwise
  // swallow the 7 as another digit. In the last row U+0085 falls in the dropped range 127 to 159,
  // while U+00A0 is 160 and stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\tb\r\nc", "a b\n\nc"},
      {"\x1b[200~pasted\x1b[201~", "pasted"},
      {"\x1b[1;31mred\x1b[0m", "red"},
      {"\x1b]0;title\x07x", "x"},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"\x1b]0;t\x1bZy", "Zy"},  // an escape ends the command; the next character is text
      {"\x1b"
       "7keep",
       "keep"},
      {"\x1b[12;3", ""},  // a control sequence with no final character
      {"\x1b[unterminated", "nterminated"},
      {"\x1b]no end", ""},
      {"end\x1b", "end"},
      {"\x01\x7f\u0085\u00A0ok", "\u00A0ok"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(strip_escapes(text), expected) << text;
}

TEST(AttentionSubmitWatch, ComposerBlock) {
  // The walk goes upwards and gives up at the first line that is neither the marker line, blank, a
  // line rule nor indented by two spaces. So "status bar flush left" hides the composer above it,
  // and the final ">" row fails before its marker is reached. The lone marker passes the size test
  // because it is three bytes in UTF-8.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {kEmptyComposer, "Ask Codex to do anything"},
      {"\u203A fix it \n  \n  ? for shortcuts\n\n", "fix it"},
      {"\u203A fix it\nstatus bar flush left", std::nullopt},
      {"just text", std::nullopt},
      {"", std::nullopt},
      {"\u203A", ""},  // the marker alone: an empty composer text
      {"\u203A\n  x\n>", std::nullopt},
      // Codex 0.177: line rules above and below it.
      {"\u2500\u2500\u2500\n\u203A fix it\n\u2500\u2500\u2500\n  GPT-5.5 default \u00B7 ~/project\n", "fix it"},
      {"\u203A fix it\n\u2570\u2500\u2500\u256F\n  footer", std::nullopt},  // a box's edge is no rule
  };
  for (const auto& [screen, expected] : cases) EXPECT_EQ(composer_block(screen), expected) << screen;
}

TEST(AttentionSubmitWatch, ArmsOnlyIntoAnEmptyComposer) {
  const auto watch = arm("fix the flaky test in ci.yml!");  // 29 characters
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->head, "fix the flaky test in ci.yml!");
  EXPECT_EQ(watch->armed_ms, 777u);
  EXPECT_FALSE(watch->long_prompt);
  EXPECT_EQ(watch->composer, Composer::Codex);
  EXPECT_EQ(watch->enters_left, 1);
  // after_enter returns nothing once enters_left is 1, which is what Codex starts with.
  EXPECT_FALSE(watch->after_enter(900));     // one Enter at most
  // Gemini's last footer line has one leading space, not two, so composer_block stops there and
  // finds no composer.
  EXPECT_FALSE(arm("hello", kGeminiEmpty));  // not Codex's composer

  EXPECT_EQ(arm(std::string(50, 'x'))->head, std::string(40, 'x'));
  // The paste markers go first, then the blank lines are skipped and the first real line is
  // trimmed.
  EXPECT_EQ(arm("\x1b[200~\n\n  pasted prompt  \nmore\x1b[201~")->head, "pasted prompt");
  EXPECT_FALSE(arm("hello", "\u203A other text\n"));
  EXPECT_FALSE(arm("hello", "no composer here"));
  EXPECT_FALSE(arm(" \n\t\n "));  // nothing typed

  // One character over the limit makes a long prompt. An empty head is allowed here because
  // codex_keeps looks for the pasted marker and ignores the head.
  const auto long_one = arm(std::string(1'001, ' '));
  ASSERT_TRUE(long_one);
  EXPECT_TRUE(long_one->long_prompt);
  EXPECT_EQ(long_one->head, "");
  // Exactly 1,000 is still short, and a short prompt needs a head to be recognised by, so blank
  // text arms nothing.
  EXPECT_FALSE(arm(std::string(1'000, ' ')));
  // The raw bytes come to 999 + 6 + 6 = 1,011, but the length is taken after strip_escapes, which
  // leaves 999.
  EXPECT_EQ(arm("\x1b[200~" + std::string(999, 'y') + "\x1b[201~")->long_prompt, false);  // markers not counted
}

TEST(AttentionSubmitWatch, WhatEndsAWatch) {
  // The remaining members keep their defaults, Codex and one Enter.
  const SubmitWatch watch{"fix", 1'000, false};
  // The last argument becomes the status's since_ms, which ends_watch compares with armed_ms.
  const auto changed = [](State state, Source source, std::uint64_t since) {
    return Event{event::StatusChanged{Status{state, std::nullopt, source, 60, since}}};
  };
  EXPECT_TRUE(ends_watch(watch, event::Prompt{std::nullopt}));
  // A status that began in the same millisecond as the watch counts, since just the strictly
  // earlier ones are ignored.
  EXPECT_TRUE(ends_watch(watch, changed(State::TurnDone, Source::Heuristic, 1'000)));
  EXPECT_TRUE(ends_watch(watch, changed(State::NeedsApproval, Source::Heuristic, 2'000)));
  EXPECT_TRUE(ends_watch(watch, changed(State::Running, Source::Hook, 1'500)));
  // A heuristic Running is a guess from the terminal, so it must not cancel the watch;
  // may_resubmit settles the matter by reading the screen.
  EXPECT_FALSE(ends_watch(watch, changed(State::Running, Source::Heuristic, 1'500)));
  EXPECT_FALSE(ends_watch(watch, changed(State::TurnDone, Source::Hook, 999)));  // older than the watch
  // Events other than Prompt and StatusChanged leave the watch alone.
  EXPECT_FALSE(ends_watch(watch, event::Bell{}));
  EXPECT_FALSE(ends_watch(watch, event::Session{"s"}));
}

TEST(AttentionSubmitWatch, MayResubmit) {
  // A heuristic Running does not block a resubmit, so a refusal in the rows using this status
  // comes from the quiet flag or the screen.
  const Status running{State::Running, std::nullopt, Source::Heuristic, 60, 0};
  const std::string kept = "\u2022 Ready.\n\n\u203A fix the flaky test\n\n  100% context left";
  struct Case {
    const char* name;
    std::string screen;
    Status status;
    std::string head;
    bool long_prompt;
    bool quiet;
    bool expected;
  };
  // "Composer empty again" uses the head "Ask" on purpose: the placeholder starts with it, so the
  // head test passes and the separate placeholder check has to refuse. In "codex asks" the
  // composer does hold the prompt and no sign of work is shown, so the refusal rests on asks_now.
  // The long prompt rows have an empty head, which every text would match, and so depend on the
  // pasted marker.
  const Case cases[] = {
      {"kept in the composer", kept, running, "fix the flaky", false, true, true},
      {"not quiet", kept, running, "fix the flaky", false, false, false},
      {"needs approval", kept, {State::NeedsApproval, "x", Source::Heuristic, 60, 0}, "fix", false, true, false},
      {"running by hook", kept, {State::Running, std::nullopt, Source::Hook, 95, 0}, "fix", false, true, false},
      {"composer holds other text", kept, running, "refactor", false, true, false},
      {"head longer than the composer", kept, running, "fix the flaky test and more", false, true, false},
      {"composer empty again", kEmptyComposer, running, "Ask", false, true, false},
      {"codex at work", "\u2022 Working (3s \u2022 esc to interrupt)\n\n\u203A fix the flaky test", running, "fix",
       false, true, false},
      {"codex asks", "Do you want to proceed?\n\u203A fix the flaky test", running, "fix", false, true, false},
      {"long prompt shown as pasted", "\u203A [Pasted Content 1204 chars]", running, "", true, true, true},
      {"long prompt not shown as pasted", "\u203A something", running, "", true, true, false},
  };
  for (const auto& c : cases) {
    // may_resubmit reads neither armed_ms nor enters_left; keeping to the time and the number of
    // Enters is up to the caller.
    const SubmitWatch watch{c.head, 0, c.long_prompt, Composer::Codex, 1};
    EXPECT_EQ(may_resubmit(c.screen, c.status, watch, c.quiet), c.expected) << c.name;
  }
}

TEST(AttentionSubmitWatch, WhenTheTickLooks) {
  const SubmitWatch watch{"fix", 10'000, false};
  // Age 7,999 is one short of kConfirmWaitMs, so the watch waits although the screen has long been
  // quiet.
  EXPECT_EQ(check_watch(watch, 17'999, 0), WatchStep::Wait);
  // Both limits are met exactly: the age is 8,000 and the last output was 3,000 ms ago.
  EXPECT_EQ(check_watch(watch, 18'000, 15'000), WatchStep::Decide);
  EXPECT_EQ(check_watch(watch, 18'000, 15'001), WatchStep::Wait);  // output under 3 s ago
  EXPECT_EQ(check_watch(watch, 29'999, 29'000), WatchStep::Wait);
  // At age 20,000 (8,000 + 12,000) with output 1,000 ms ago the watch is dropped; one millisecond
  // earlier it still waits.
  EXPECT_EQ(check_watch(watch, 30'000, 29'000), WatchStep::GiveUp);
  // since() clamps to 0 here. A plain unsigned subtraction would wrap to a huge age, and with
  // output 5 ms ago the step would be GiveUp.
  EXPECT_EQ(check_watch(watch, 5, 0), WatchStep::Wait);  // clock behind the watch
}

TEST(AttentionSubmitWatch, TheProgramsWithAWatch) {
  // Names are matched whole, so "gemini" is not taken for "gemini_cli".
  const std::pair<std::string_view, std::optional<Composer>> cases[] = {
      {"codex", Composer::Codex},    {"gemini_cli", Composer::Gemini}, {"claude_code", std::nullopt},
      {"copilot_cli", std::nullopt}, {"gemini", std::nullopt},         {"", std::nullopt},
  };
  for (const auto& [agent, expected] : cases) EXPECT_EQ(composer_of(agent), expected) << agent;
}

TEST(AttentionSubmitWatch, GeminiComposer) {
  const std::string kept_paste = gemini_screen(" > [Pasted Text: 6 lines]\n");
  // Continuation lines need at least three leading spaces; with fewer, gemini_composer takes the
  // line for something else and returns nothing.
  const std::string kept_text = gemini_screen(
      " > Please look at the flaky test in\n   ci.yml and fix what makes it flaky\n   run: expr 40 + 2\n");
  std::string plain_rule;
  for (int i = 0; i < 30; ++i) plain_rule += "\u2500";
  std::string half_rule;
  for (int i = 0; i < 30; ++i) half_rule += "\u2580";
  // The bottom edge starts with a corner, so rule_of rejects it although it is mostly line
  // characters, and drawn() then ends the search for a footer.
  const std::string box_below = "\u2502 Allow execution of [Shell]?  \u2502\n\u2570" + plain_rule + "\u256F";
  // Blank lines do not count towards the three footer lines, so the spaced-out footer passes while
  // "one" to "four" fails at the fourth. With the marker out of view, the walk ends at the rule
  // above or at the top of the screen, and either way gives nothing. Codex's screen has just three
  // lines with text, so it stays within the footer limit but runs out without a rule.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {kGeminiEmpty, "Type your message or @path/to/file"},
      // The Enter taken for a new line leaves an empty line under the text.
      {kept_paste, "[Pasted Text: 6 lines]"},
      {kept_text, "Please look at the flaky test in\nci.yml and fix what makes it flaky\nrun: expr 40 + 2"},
      {gemini_screen(" >\n   the second line"), "the second line"},  // the first line empty
      {gemini_screen(" !   Type your shell command"), "Type your shell command"},
      {gemini_screen(" * fix it"), "fix it"},      // YOLO mode
      {gemini_screen(" > fix it", ""), "fix it"},  // no footer
      {gemini_screen(" > fix it", " ? for shortcuts\n\n workspace\n ~/project\n\n"), "fix it"},
      // Its plain look: line rules.
      {plain_rule + "\n > fix it\n" + plain_rule + "\n ~/project", "fix it"},
      // No rule above: the smallest node's top row.
      {" > fix it\n   and more\n" + half_rule + "\n ~/project", "fix it\nand more"},
      // More than a footer below the rule.
      {gemini_screen(" > fix it", " one\n two\n three\n four"), std::nullopt},
      // A box below: the prompt in the history, above a question.
      {gemini_screen(" > fix it", box_below), std::nullopt},
      // The line with the marker out of view.
      {"   makes it flaky\n   run: expr 40 + 2\n" + half_rule + "\n ~/project", std::nullopt},
      {gemini_screen("   makes it flaky\n   run: expr 40 + 2"), std::nullopt},
      {gemini_screen(" > fix it\nflush left"), std::nullopt},
      {gemini_screen("> fix it"), std::nullopt},  // not Gemini's padding
      {kEmptyComposer, std::nullopt},
      {"just text", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [screen, expected] : cases) {
    const auto composer = gemini_composer(screen);
    EXPECT_EQ(composer ? std::optional(composer->text) : std::nullopt, expected) << screen;
  }
  // What is above it, for the sign of work a tall composer pushes up.
  const std::string working = " \u2838 Thinking... (esc to cancel, 1s)\n" + kept_paste;
  // above is a view into working, so that string has to outlive composer; text is a copy.
  const auto composer = gemini_composer(working);
  ASSERT_TRUE(composer);
  std::string rule_above;
  for (int i = 0; i < 30; ++i) rule_above += "\u2584";
  // The view stops where the marker line begins, so it still includes the upper rule and its line
  // feed.
  EXPECT_EQ(composer->above,
            " \u2838 Thinking... (esc to cancel, 1s)\n Shift+Tab to accept edits\n\n" + rule_above + "\n");
}

TEST(AttentionSubmitWatch, WhenGeminiShowsAPasteAsAPlaceholder) {
  std::string six_lines = "1\n2\n3\n4\n5\n6";
  std::string emoji;
  // 250 emoji make exactly 500 units, which is not over the limit; the added "x" makes 501.
  for (int i = 0; i < 250; ++i) emoji += "\U0001F600";  // two UTF-16 units each
  std::string accented;
  // 1,000 bytes but 500 units, so a count of bytes would wrongly give a placeholder.
  for (int i = 0; i < 500; ++i) accented += "\u00E9";  // two bytes, one unit
  // Counting starts at one line, so five line ends make six lines even with nothing after the
  // last. The CR LF row has four line ends and thus five lines; counting CR and LF apart would
  // give nine.
  const std::pair<std::string, bool> cases[] = {
      {"1\n2\n3\n4\n5", false},
      {six_lines, true},
      {"1\r2\r3\r4\r5\r6", true},
      {"1\r\n2\r\n3\r\n4\r\n5", false},  // CR LF is one line end
      {"1\n2\n3\n4\n5\n", true},         // a line end at the end starts a sixth line
      {std::string(500, 'x'), false},
      {std::string(501, 'x'), true},
      {std::string(499, 'x') + "\r\n", false},  // 500 units
      {emoji, false},
      {emoji + "x", true},
      {accented, false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(gemini_placeholder(text), expected) << text;
}

TEST(AttentionSubmitWatch, ArmsOnlyIntoGeminisEmptyComposer) {
  // The task has five line ends, so six lines, one over the limit; its length plays no part.
  const auto task = arm_gemini(pasted(kTask));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->composer, Composer::Gemini);
  EXPECT_TRUE(task->long_prompt);
  EXPECT_EQ(task->head, "[korvale] Task t-1 from Desk:");
  EXPECT_EQ(task->armed_ms, 777u);
  EXPECT_EQ(task->enters_left, 2);

  // The leading line end makes the first line blank, so the head comes from the second.
  const auto short_paste = arm_gemini(pasted("\nfix the flaky test\nin ci.yml"));
  ASSERT_TRUE(short_paste);
  EXPECT_FALSE(short_paste->long_prompt);
  EXPECT_EQ(short_paste->head, "fix the flaky test");
  EXPECT_TRUE(arm_gemini(pasted(std::string(501, 'x')))->long_prompt);
  // The end marker is cut off before counting; left in, its six characters would push this paste
  // over 500.
  EXPECT_FALSE(arm_gemini(pasted(std::string(500, 'x')))->long_prompt);
  // Typed, not pasted: shown as typed, however long.
  EXPECT_FALSE(arm_gemini(std::string(2'000, 'x'))->long_prompt);
  // Seven lines, but without the paste start marker gemini_placeholder is not consulted, and the
  // watch relies on the head.
  EXPECT_FALSE(arm_gemini("fix it\n1\n2\n3\n4\n5\n6")->long_prompt);

  EXPECT_FALSE(arm_gemini(pasted(kTask), gemini_screen(" > a draft of my own")));
  EXPECT_FALSE(arm_gemini(pasted(kTask), kEmptyComposer));  // not Gemini's composer
  EXPECT_FALSE(arm_gemini(pasted(kTask), "no composer here"));
  EXPECT_FALSE(arm_gemini(pasted(" \n\t\n ")));  // nothing typed
  EXPECT_FALSE(arm_gemini(""));

  // Two Enters at most: the first starts the watch anew from when it was sent.
  const auto second = task->after_enter(9'000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->armed_ms, 9'000u);
  EXPECT_EQ(second->enters_left, 1);
  EXPECT_EQ(second->head, task->head);
  EXPECT_TRUE(second->long_prompt);
  EXPECT_FALSE(second->after_enter(20'000));
}

// Gemini CLI's hooks (its Korvale extension) end the watch as its turn
// starts, and a question for approval read from its screen does too; its
// screen's work, which is a guess, does not, and may_resubmit reads it.
TEST(AttentionSubmitWatch, GeminisTurnEndsItsWatch) {
  constexpr std::uint64_t t0 = 1'700'000'000'000;
  const auto watch = arm_gemini(pasted(kTask));
  ASSERT_TRUE(watch);
  // arm_gemini stamps 777, so the watch is rebuilt with a time between the session start at t0 and
  // the events at t0 + 2,000; otherwise ends_watch's age test would have nothing to tell apart.
  const SubmitWatch armed{watch->head, t0 + 1'000, watch->long_prompt, watch->composer, watch->enters_left};
  const auto ends = [&](const std::vector<Event>& events) {
    return std::ranges::any_of(events, [&](const Event& e) { return ends_watch(armed, e); });
  };
  {
    Tracker tracker(Kind::AgentHooks, t0);
    tracker.observe(t0, observe::Hook{"SessionStart", R"({"sessionId":"g-1"})"});
    EXPECT_TRUE(
        ends(tracker.observe(t0 + 2'000, observe::Hook{"BeforeAgent", R"({"sessionId":"g-1","prompt":"hi"})"})));
    EXPECT_FALSE(ends(tracker.observe(t0 + 3'000, observe::Hook{"AfterTool", "{}"})));  // already running
  }
  {
    // The same turn start without a prompt in the payload must still yield an event that ends the
    // watch.
    Tracker tracker(Kind::AgentHooks, t0);
    tracker.observe(t0, observe::Hook{"SessionStart", R"({"sessionId":"g-1"})"});
    EXPECT_TRUE(ends(tracker.observe(t0 + 2'000, observe::Hook{"BeforeAgent", R"({"sessionId":"g-1"})"})));
  }
  {
    Tracker tracker(Kind::AgentHooks, t0);
    tracker.observe(t0 + 2'000, observe::Output{3'000});
    const std::string asks =
        "\u2502 Allow execution of [Shell]?  \u2502\n\u2502 \u25CF 1. Allow once  \u2502\n\u2502   2. Allow for this "
        "session  \u2502\n\u2502   3. No, suggest changes (esc)  \u2502";
    bool ended = false;
    // Plays the terminal's tick for two seconds, handing over the screen when the tracker asks for
    // it, because the approval may take several ticks to be recognised.
    for (std::uint64_t now = t0 + 2'000; now <= t0 + 4'000 && !ended; now += kTickMs) {
      if (tracker.wants_screen(now)) ended = ends(tracker.observe(now, observe::Screen{asks}));
      ended = ended || ends(tracker.observe(now, observe::Tick{}));
    }
    EXPECT_TRUE(ended) << static_cast<int>(tracker.status().state);
  }
}

TEST(AttentionSubmitWatch, MayResubmitIntoGemini) {
  const Status running{State::Running, std::nullopt, Source::Heuristic, 60, 0};
  // Idle is not among the states that block a resubmit: a prompt can be stuck after an earlier
  // turn has finished.
  const Status idle{State::Idle, std::nullopt, Source::Heuristic, 60, 0};
  const std::string kept_paste = gemini_screen(" > [Pasted Text: 6 lines]\n");
  const std::string kept_text = gemini_screen(
      " > Please look at the flaky test in\n   ci.yml and fix what makes it flaky\n   run: expr 40 + 2\n");
  const std::string thinking = " \u2838 Thinking... (esc to cancel, 1s)\n";
  // With its 13 rows of text the composer puts the "Thinking" line far from the bottom, which is
  // why gemini_keeps also runs shows_work on the part above the composer.
  std::string tall = " > fix the flaky test\n";
  for (int i = 0; i < 12; ++i) tall += "   line " + std::to_string(i) + "\n";
  std::string rule;
  for (int i = 0; i < 30; ++i) rule += "\u2500";
  const std::string approval = gemini_screen(" > [Pasted Text: 6 lines]") + "\n\u256D" + rule +
                               "\u256E\n\u2502 Allow execution of [Shell]?  \u2502\n\u2502 \u25CF 1. Allow once  "
                               "\u2502\n\u2502   2. No, suggest changes (esc)  \u2502\n\u2570" +
                               rule + "\u256F";
  // The head plays no part when long_prompt is set; gemini_keeps then looks for "[Pasted Text: "
  // at the start of the composer.
  const SubmitWatch long_watch{"[korvale] Task t-1 from Desk:", 0, true, Composer::Gemini, 2};
  const auto head_watch = [](std::string head) { return SubmitWatch{std::move(head), 0, false, Composer::Gemini, 2}; };
  struct Case {
    const char* name;
    std::string screen;
    Status status;
    SubmitWatch watch;
    bool quiet;
    bool expected;
  };
  // In the wrapped row the head is 40 characters with a trailing space, and the composer breaks
  // the line after "in"; both sides are compared without white space, so they still match. The
  // head "Type" would match the placeholder itself, so the placeholder check has to come first. In
  // "first line out of view" the visible text matches the head, yet without a marker line there is
  // no composer to compare.
  const Case cases[] = {
      {"a paste kept as its placeholder", kept_paste, running, long_watch, true, true},
      {"kept, the turn before done", kept_paste, idle, long_watch, true, true},
      {"kept as a count of characters", gemini_screen(" > [Pasted Text: 742 chars]\n"), running, long_watch, true,
       true},
      {"a short task kept, wrapped", kept_text, running, head_watch("Please look at the flaky test in ci.yml "), true,
       true},
      {"a one-line task kept", gemini_screen(" > fix the flaky test\n"), running, head_watch("fix the flaky test"),
       true, true},
      {"not quiet", kept_paste, running, long_watch, false, false},
      {"composer empty again", kGeminiEmpty, running, long_watch, true, false},
      {"composer empty again, short task", kGeminiEmpty, running, head_watch("Type"), true, false},
      {"composer holds other text", gemini_screen(" > refactor the parser"), running, head_watch("fix"), true, false},
      {"head longer than the composer", gemini_screen(" > fix the"), running, head_watch("fix the flaky test"), true,
       false},
      {"a long paste shown as text", gemini_screen(" > [korvale] Task t-1"), running, long_watch, true, false},
      {"a short task shown as a placeholder", kept_paste, running, head_watch("[korvale] Task t-1 from Desk:"), true,
       false},
      {"gemini at work", thinking + kept_paste, running, long_watch, true, false},
      {"at work above a tall composer", thinking + gemini_screen(tall), running, head_watch("fix the flaky test"), true,
       false},
      {"a tall composer kept", gemini_screen(tall), running, head_watch("fix the flaky test"), true, true},
      {"needs approval", kept_paste, {State::NeedsApproval, "x", Source::Heuristic, 60, 0}, long_watch, true, false},
      {"needs input", kept_paste, {State::NeedsInput, "x", Source::Hook, 95, 0}, long_watch, true, false},
      {"running by hook", kept_paste, {State::Running, std::nullopt, Source::Hook, 95, 0}, long_watch, true, false},
      {"asks below the prompt", approval, running, long_watch, true, false},
      {"first line out of view", gemini_screen("   run: expr 40 + 2\n"), running, head_watch("run: expr"), true, false},
      {"codex's composer", "\u203A [Pasted Content 1204 chars]", running, long_watch, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_resubmit(c.screen, c.status, c.watch, c.quiet), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace attention
