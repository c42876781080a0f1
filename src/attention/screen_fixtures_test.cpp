// Whole screens of the agents that run in canvas terminals, as they look
// when working, done, asking for input, asking for approval and stopped by
// an error, and what the rules make of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attention/lines.h"
#include "attention/screen_rules.h"
#include "attention/tracker.h"

namespace attention {
namespace {

// A screen of the given rows, top to bottom.
std::string screen(std::initializer_list<std::string_view> rows) { return join_lines(rows); }

// Only Working changes how a tracker is fed below. The other four take the same path and say what
// a person would make of the screen, which can differ from the tracker's state: the Error screens
// are expected to settle in State::NeedsInput.
enum class Situation {
  Working,
  Done,
  NeedsInput,
  NeedsApproval,
  Error,
};

// The entries in fixtures() fill these fields by position, so a field added or moved here must be
// added or moved in each entry too.
struct Fixture {
  const char* name;
  Situation situation;
  // Frames, indents, empty rows and trailing blanks stay as drawn, because the rules strip or skip
  // them themselves; a tidied screen would no longer test that.
  std::string text;
  // What asks_now() must return for the text alone. It is false for a usage limit though the
  // tracker then shows NeedsInput, since that state goes with the limit notice and not with a
  // question.
  bool asks;
  // What a tracker of an agent read from its screen shows 10 s after its
  // output; a working agent keeps redrawing its timer meanwhile.
  State settles_to;
  // The words without frame, indent or leading sign: "│ Do you want to proceed? │" gives "Do you
  // want to proceed?". A limit gets "usage limit: " in front. Running and Idle expect no reason at
  // all.
  std::optional<std::string> reason;
  // What limit_notice() must return: the notice's row without its indent but with its sign, so "⎿"
  // stays here while the reason above drops it.
  std::optional<std::string> limit;
};

// Both tests walk this list, so a new entry must hold for the exit test too. Some entries guard
// against a false match: "• Ran chmod go-w permission.txt" contains the approval word
// "permission", but codex_transcript_line() takes the row out before classify() sees the tail.
std::vector<Fixture> fixtures() {
  return {
      // Claude Code
      {"claude code working", Situation::Working,
       screen({"> fix the flaky test", "", "\u25CF I'll look at the test first.", "",
               "\u273B Pondering\u2026 (12s \u00B7 \u2191 1.2k tokens \u00B7 esc to interrupt)", "",
               "\u256D\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256E", "\u2502 >       \u2502",
               "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256F", "  ? for shortcuts"}),
       false, State::Running, std::nullopt, std::nullopt},
      {"claude code done", Situation::Done,
       screen({"\u25CF The test is fixed: it waited on a timer.", "",
               "\u256D\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256E", "\u2502 >       \u2502",
               "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256F", "  ? for shortcuts"}),
       false, State::Idle, std::nullopt, std::nullopt},
      {"claude code asks for approval", Situation::NeedsApproval,
       screen({"\u256D\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256E", "\u2502 Bash command \u2502",
               "\u2502   rm -rf build \u2502", "\u2502 Do you want to proceed? \u2502", "\u2502 \u276F 1. Yes \u2502",
               "\u2502   2. Yes, and don't ask again for rm commands \u2502",
               "\u2502   3. No, and tell Claude what to do differently (esc) \u2502",
               "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256F"}),
       true, State::NeedsApproval, "Do you want to proceed?", std::nullopt},
      {"claude code asks for input", Situation::NeedsInput,
       screen({"\u25CF Which database should the tests use?", "", "\u2502 Waiting for your input \u2502",
               "  esc to cancel \u00B7 enter to send \u00B7 tab to cycle"}),
       true, State::NeedsInput, "Waiting for your input", std::nullopt},
      {"claude code at its usage limit", Situation::Error,
       screen({"\u25CF I'll run the suite again.", "", "  \u23BF  5-hour limit reached \u2219 resets 3pm", "",
               "  /upgrade to increase your usage limit."}),
       false, State::NeedsInput, "usage limit: 5-hour limit reached \u2219 resets 3pm",
       "\u23BF  5-hour limit reached \u2219 resets 3pm"},
      {"claude code asks to trust its hooks", Situation::NeedsInput,
       screen({"Hooks need review", "", "  PreToolUse  ./scripts/check.sh", "", "\u276F Trust all and continue",
               "  Exit"}),
       true, State::NeedsInput, "Hooks need review", std::nullopt},

      // Codex
      {"codex working", Situation::Working,
       screen({"\u2022 Ran cargo build", "  \u2514 Compiling korvale v0.1.0", "",
               "\u2022 Working (14s \u2022 esc to interrupt)", "", "\u203A Ask Codex to do anything", "",
               "  100% context left \u00B7 ? for shortcuts"}),
       false, State::Running, std::nullopt, std::nullopt},
      {"codex done", Situation::Done,
       screen({"\u2022 Ran cargo test", "  \u2514 test result: ok. 41 passed", "", "\u2022 All tests pass now.", "",
               "\u203A Ask Codex to do anything", "", "  98% context left \u00B7 ? for shortcuts"}),
       false, State::Idle, std::nullopt, std::nullopt},
      {"codex asks for approval", Situation::NeedsApproval,
       screen({"  Would you like to run the following command?", "", "  $ cargo clean", "", "\u203A 1. Yes, proceed",
               "  2. Yes, and don't ask again for this command", "  3. No, and tell Codex what to do differently (esc)",
               "", "  Press enter to confirm or esc to cancel"}),
       true, State::NeedsApproval, "Would you like to run the following command?", std::nullopt},
      {"codex asks for input", Situation::NeedsInput,
       screen({"  \u2728 Update available! 0.40.0 -> 0.41.0", "", "  Press enter to continue"}), true,
       State::NeedsInput, "Press enter to continue", std::nullopt},
      {"codex history that only mentions permissions", Situation::Done,
       screen({"\u2022 Ran chmod go-w permission.txt", "", "\u203A Ask Codex to do anything"}), false, State::Idle,
       std::nullopt, std::nullopt},
      {"codex at its usage limit", Situation::Error,
       screen({"\u2022 Ran cargo test", "",
               "\u25A0 You've hit your usage limit. Upgrade to Pro or try again in 4 hours.", "",
               "\u203A Ask Codex to do anything"}),
       false, State::NeedsInput, "usage limit: You've hit your usage limit. Upgrade to Pro or try again in 4 hours.",
       "\u25A0 You've hit your usage limit. Upgrade to Pro or try again in 4 hours."},

      // Gemini CLI
      {"gemini cli working", Situation::Working,
       screen({"\u2726 I will read the failing test.", "", "\u283C Reading files (esc to cancel, 4s)", "",
               "\u256D\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256E",
               "\u2502 >   Type your message or @path/to/file \u2502",
               "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256F", "~/work (main*)   no sandbox"}),
       false, State::Running, std::nullopt, std::nullopt},
      {"gemini cli asks for approval", Situation::NeedsApproval,
       screen({"\u256D\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256E", "\u2502 ?  Shell rm -rf dist \u2502",
               "\u2502 Allow execution of: 'rm'? \u2502", "\u2502 \u25CF 1. Yes, allow once \u2502",
               "\u2502   2. Yes, allow always ... \u2502", "\u2502   3. No, suggest changes (esc) \u2502",
               "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256F"}),
       true, State::NeedsApproval, "Allow execution of: 'rm'?", std::nullopt},
      {"gemini cli out of quota", Situation::Error,
       screen({"\u2715 [API Error: Quota exceeded for quota metric 'Generate Content API requests per minute']", "",
               "\u2502 >   Type your message or @path/to/file \u2502"}),
       false, State::NeedsInput,
       "usage limit: [API Error: Quota exceeded for quota metric 'Generate Content API requests per minute']",
       "\u2715 [API Error: Quota exceeded for quota metric 'Generate Content API requests per minute']"},

      // Any agent waiting on a plain prompt
      {"yes or no prompt", Situation::NeedsApproval, screen({"Overwrite config.toml? (y/n) "}), true,
       State::NeedsApproval, "Overwrite config.toml? (y/n)", std::nullopt},
  };
}

// Checks each screen twice, first against the rules alone and then through a tracker. When only
// the tracker's checks fail, the rules named here still read the screen as expected.
TEST(AttentionScreenFixtures, EachScreenReadsAsItsSituation) {
  // Times are in milliseconds, and those below are offsets from this start.
  constexpr std::uint64_t t0 = 1'700'000'000'000;
  for (const auto& f : fixtures()) {
    EXPECT_EQ(asks_now(f.text), f.asks) << f.name;
    EXPECT_EQ(limit_notice(f.text), f.limit) << f.name;

    // A new tracker for each screen, so that no state or reason carries over from the one before.
    Tracker tracker(Kind::Agent, t0);
    tracker.observe(t0, observe::Output{3'000});
    // The burst of output must make the tracker want a screen 2 s later. An ASSERT leaves the
    // whole test, so a failure here also skips the remaining fixtures, while the EXPECT lines go
    // on to the next check.
    ASSERT_TRUE(tracker.wants_screen(t0 + 2'000)) << f.name;
    tracker.observe(t0 + 2'000, observe::Screen{f.text});
    if (f.situation == Situation::Working) {
      // A timer that ticks: small output, below the gate, but not quiet.
      for (std::uint64_t at = 2'500; at <= 10'000; at += 500) {
        // Output comes before the tick of the same moment, so each tick finds output that is 0 ms
        // old; the other way round it would be 500 ms old or more. From 2'500 to 10'000 this makes
        // 16 rounds, the last at the same time as the single tick of the other branch.
        tracker.observe(t0 + at, observe::Output{40});
        tracker.observe(t0 + at, observe::Tick{});
      }
    } else {
      // Nothing has happened for 8 s since the screen and 10 s since the output. status() is given
      // no time, so this tick is what tells the tracker that the time has passed.
      tracker.observe(t0 + 10'000, observe::Tick{});
    }
    EXPECT_EQ(tracker.status().state, f.settles_to) << f.name;
    // Both sides are optional, so an expected nullopt fails on a reason left standing, not only on
    // a wrong one.
    EXPECT_EQ(tracker.status().reason, f.reason) << f.name;
  }
}

// An exit outranks whatever the screen showed: a working, idle or asking agent ends in the same
// state, and the exit's reason replaces one such as "Do you want to proceed?".
TEST(AttentionScreenFixtures, AnExitEndsInFailedOrExited) {
  for (const auto& f : fixtures()) {
    Tracker tracker(Kind::Agent, 0);
    tracker.observe(0, observe::Output{3'000});
    // The screen is handed over without asking wants_screen() first, which the test above covers.
    tracker.observe(2'000, observe::Screen{f.text});
    // The exit follows 500 ms after the screen with no tick before or after it, so the exit alone
    // must change the state.
    tracker.observe(2'500, observe::Exit{false, 1});
    EXPECT_EQ(tracker.status().state, State::Failed) << f.name;
    // An empty reason fails here too, since an optional without a value equals no string.
    EXPECT_EQ(tracker.status().reason, "exited with code 1") << f.name;
  }
}

}  // namespace
}  // namespace attention
