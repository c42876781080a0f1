// What the programs show when their service turns them away, as the rules
// read it: the usage-limit notice with how far up it stands, and the line
// of a call they retry with its words.
#include "attention/service_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attention/lines.h"

namespace attention {
namespace {

// A screen of the given rows, top to bottom.
std::string screen(std::initializer_list<std::string_view> rows) { return join_lines(rows); }

// Each row goes through the whole of find_limit_notice: the upward scan, the joining of wrapped
// lines, the cut to a whole clause and the count of lines below. The three checks after the loop
// call notice_words directly, since the notice text keeps its leading mark.
TEST(AttentionLimitNotice, TheNoticeAndHowManyLinesStandUnderIt) {
  struct Case {
    const char* what;
    std::string text;
    // Empty means that no notice may be found, as for the row with "limit" and none of the words
    // that must come with it.
    std::optional<std::string> notice;
    // Blank and drawn lines don't count: in the first row the prompt and the footer make 2, though
    // five lines stand under the notice. The row that expects no notice leaves it at 0, which the
    // loop never compares.
    std::size_t below = 0;
  };
  const Case cases[] = {
      {"at the bottom, over the composer",
       screen({"\u2022 Ran cargo test", "", "\u25A0 You've hit your usage limit. Try again at 5pm.", "",
               "\u2500\u2500\u2500\u2500", "\u203A Ask Codex to do anything", "\u2500\u2500\u2500\u2500",
               "  GPT-5.5 default \u00B7 ~/project"}),
       "\u25A0 You've hit your usage limit. Try again at 5pm.", 2},
      {"a turn below it",
       screen({"\u25A0 You've hit your usage limit. Try again at 5pm.", "", "\u203A hello", "", "\u2022 Hello there.",
               "", "\u203A Ask Codex to do anything"}),
       "\u25A0 You've hit your usage limit. Try again at 5pm.", 3},
      // A narrow terminal wraps it, its addresses too, which read whole; a
      // small one leaves only its last lines, which still say what it is,
      // from their first whole clause after an ellipsis for the words cut.
      {"wrapped",
       screen({"\u25A0 You've hit your usage limit. Upgrade to Pro (https://", "chatgpt.com/explore/pro), visit", "",
               "\u203A Ask Codex to do anything"}),
       "\u25A0 You've hit your usage limit. Upgrade to Pro (https://chatgpt.com/explore/pro), visit", 1},
      {"an address cut anywhere",
       screen({"Rate limit reached: see https://geminicli.com/docs/resourc", "es/quotas/ for more", "",
               "\u203A Ask Codex to do anything"}),
       "Rate limit reached: see https://geminicli.com/docs/resources/quotas/ for more", 1},
      {"its first line above the top",
       screen({"pro), visit https://chatgpt.com/", "settings/usage to purchase more credits", "or try again later.", "",
               "\u203A Ask Codex to do anything"}),
       "\u2026visit https://chatgpt.com/settings/usage to purchase more credits or try again later.", 1},
      {"its first lines above the top, a bracket first",
       screen({"(https://chatgpt.com/explore/pro), visit https://", "chatgpt.com/settings/usage to purchase more",
               "credits or try again later.", "", "\u203A Ask Codex to do anything"}),
       "\u2026visit https://chatgpt.com/settings/usage to purchase more credits or try again later.", 1},
      {"an address at a line's end, a word after it",
       screen({"Usage limit reached. Details at https://example.com/", "Try again at 5pm.", "", "\u203A"}),
       "Usage limit reached. Details at https://example.com/ Try again at 5pm.", 1},
      {"\"limit\" alone", screen({"Set a memory limit for the build.", "\u203A"}), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = find_limit_notice(c.text);
    // ASSERT, not EXPECT: past this line a found notice implies an expected one, so reading
    // *c.notice is valid. A mismatch ends the test, and later rows don't run.
    ASSERT_EQ(found.has_value(), c.notice.has_value()) << c.what;
    if (!found) continue;
    EXPECT_EQ(found->text, *c.notice) << c.what;
    EXPECT_EQ(found->below, c.below) << c.what;
  }
  // The square is one character of three bytes, so the blank at byte 3 passes the test for a
  // leading mark. The final full stop is no separator and stays.
  EXPECT_EQ(notice_words("\u25A0 You've hit your usage limit."), "You've hit your usage limit.");
  // Two blanks follow the mark: the cut is at the first, the trim takes the second. A separator
  // inside the text stays, as only the end is stripped.
  EXPECT_EQ(notice_words("\u23BF  5-hour limit reached \u2219 resets 3pm"), "5-hour limit reached \u2219 resets 3pm");
  // The first blank is at byte 5, past the four bytes one character can take, so the first word
  // isn't taken for a mark.
  EXPECT_EQ(notice_words("Usage limit reached"), "Usage limit reached");
}

// The rows cover the ways retry_notice finds what failed: before the countdown on the same line,
// on the line above, or in the detail below when only a bullet precedes the retry word.
TEST(AttentionRetryNotice, TheWordsOfWhatFailsWithoutTheCountdown) {
  struct Case {
    const char* what;
    std::string text;
    // Empty where no retry may be reported: the line has no retry word, or more than five lines
    // with words stand under it. In "retries that ended" the error's four lines and the project
    // and mode lines already make six.
    std::optional<std::string> words;
    // Judged from the extracted words alone: "Rate limited" contains "rate limit", while the
    // echoed "usage limit" prompt above it plays no part. Rows for other failures keep false, and
    // the loop checks that too.
    bool limit = false;
  };
  const Case cases[] = {
      {"Claude Code, its endpoint refusing",
       screen({"\u276F hello", "", "\u273B Connection refused \u2014 a firewall or proxy may be blocking",
               "  it (ECONNREFUSED) \u00B7 retrying in 12s \u00B7 attempt 7/10", "", "\u2500\u2500\u2500\u2500",
               "\u276F", "\u2500\u2500\u2500\u2500", "  \u23F5\u23F5 auto mode on \u00B7 esc to interrupt"}),
       "Connection refused \u2014 a firewall or proxy may be blocking it (ECONNREFUSED)"},
      {"Claude Code over its limit",
       screen({"\u276F usage limit", "", "\u273B Rate limited \u00B7 retrying in 16s \u00B7 attempt 6/10", "",
               "\u2500\u2500\u2500\u2500", "\u276F"}),
       "Rate limited", true},
      {"Gemini CLI over its quota, cut at the right",
       screen({" \u2826 Rate limit reached. Cooling down... Retrying in 2s (Atte", "", " Shift+Tab to accept edits", "",
               "\u2584\u2584\u2584\u2584", " >   Type your message or @path/to/file", "\u2580\u2580\u2580\u2580",
               " ~/project  main"}),
       "Rate limit reached. Cooling down...", true},
      {"Copilot CLI, its \"Retrying...\" on a line of its own",
       screen({" \u25CF Response was interrupted due to a server error.   \u2503", "   Retrying...   \u2503",
               "   \u2503", " ~/project [\u2387 main]", "\u2500\u2500\u2500\u2500", "\u276F",
               "\u2500\u2500\u2500\u2500", " Interactive \u00B7 Manual Approval"}),
       "Response was interrupted due to a server error."},
      {"Codex reconnecting, what failed under it",
       screen({"\u2022 Reconnecting... waiting for network (9s \u2022 esc to interru\u2026",
               "  \u2514 Connection failed: error sending request", "", "\u2500\u2500\u2500\u2500",
               "\u203A Ask Codex to do anything", "\u2500\u2500\u2500\u2500", "  GPT-5.5 default \u00B7 ~/project",
               "  \u2190 for agents \u00B7 ? for shortcuts"}),
       "Connection failed: error sending request"},
      // Retried, then given up: lines came under it.
      {"retries that ended",
       screen({" \u25CF Response was interrupted due to a server error.", "   Retrying...", "",
               " \u2717 Could not connect to local model provider at", "   http://127.0.0.1:9/v1.",
               "     Check that the service is running and the port is", "   correct.", "", " ~/project [\u2387 main]",
               "\u2500\u2500\u2500\u2500", "\u276F", "\u2500\u2500\u2500\u2500",
               " Interactive \u00B7 Manual Approval"}),
       std::nullopt},
      {"work", screen({"\u273B Pondering\u2026 (12s \u00B7 esc to interrupt)", "\u276F"}), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = retry_notice(c.text);
    // Has to stop the test on a mismatch, because *c.words below is read without another check.
    ASSERT_EQ(found.has_value(), c.words.has_value()) << c.what;
    if (!found) continue;
    EXPECT_EQ(found->words, *c.words) << c.what;
    EXPECT_EQ(found->limit, c.limit) << c.what;
  }
}

}  // namespace
}  // namespace attention
